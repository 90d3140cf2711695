#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace orvel::test {

// Walks a page's keyboard order as a person with only a keyboard does: Tab from the first
// stop round to it again, then Shift+Tab back. It lists the controls on screen that no Tab
// reached (a button, field, switch or clickable row that takes no keyboard focus) and the stops
// that showed no focus (no ring around them, no cursor in a field), and whether Shift+Tab
// walked the same stops back.
class TabWalker
{
public:
    struct Walk
    {
        // Rows of a list that scrolls while Tab moves through it may go meanwhile.
        QList<QPointer<QQuickItem>> stops;
        QStringList unreached;  // controls on screen that Tab never reached
        QStringList unmarked;   // stops that showed no focus
        bool backMatches = true; // Shift+Tab retraced the stops
        QString trappedAt;       // the stop Tab could not leave, if any
        QStringList hidden;      // stops outside the page that the user cannot see
        QString report() const
        {
            QStringList lines;
            if (!unreached.isEmpty())
                lines << QStringLiteral("unreached: ") + unreached.join(QStringLiteral(", "));
            if (!unmarked.isEmpty())
                lines << QStringLiteral("no focus shown: ") + unmarked.join(QStringLiteral(", "));
            if (!backMatches)
                lines << QStringLiteral("Shift+Tab does not retrace Tab");
            if (!trappedAt.isEmpty())
                lines << QStringLiteral("Tab is trapped at ") + trappedAt;
            if (!hidden.isEmpty())
                lines << QStringLiteral("Tab lands on what is not shown: ") + hidden.join(QStringLiteral(", "));
            if (!lines.isEmpty()) {
                QStringList names;
                for (QQuickItem *stop : stops)
                    names << nameOf(stop);
                lines << QStringLiteral("stops: ") + names.join(QStringLiteral(", "));
            }
            return lines.join(u'\n');
        }
        bool clean() const
        {
            return unreached.isEmpty() && unmarked.isEmpty() && backMatches && trappedAt.isEmpty() &&
                   hidden.isEmpty();
        }
    };

    explicit TabWalker(QQuickWindow *window) : m_window(window) {}

    // Walks the stops inside `scope` (a page, or a popup's item), at most `maxStops`.
    Walk walk(QQuickItem *scope, int maxStops = 120)
    {
        Walk out;
        QList<QPointer<QQuickItem>> controls;
        for (QQuickItem *control : controlsIn(scope))
            controls << control;
        QQuickItem *previous = nullptr;
        int still = 0;
        for (int i = 0; i < maxStops; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QTest::qWait(30);
            QQuickItem *focused = m_window->activeFocusItem();
            // A stop that keeps the focus over several Tabs holds the keyboard there.
            still = focused == previous ? still + 1 : 0;
            previous = focused;
            if (focused && still >= 3) {
                out.trappedAt = nameOf(focused);
                break;
            }
            if (!focused || !scope->isAncestorOf(focused)) {
                // The window's own strip or a popup outside the page; not something hidden.
                if (focused && !onScreen(focused) && !out.hidden.contains(nameOf(focused)))
                    out.hidden << nameOf(focused);
                continue;
            }
            // Round to a stop already reached: the walk has come full circle.
            if (out.stops.contains(focused))
                break;
            out.stops << focused;
            if (!focusShown(focused))
                out.unmarked << nameOf(focused);
        }
        out.stops.removeAll(nullptr);
        for (QQuickItem *control : std::as_const(controls)) {
            if (!control)
                continue; // a row the list let go while it scrolled
            const bool reached = std::any_of(out.stops.cbegin(), out.stops.cend(),
                                             [control](QQuickItem *stop) {
                                                 return stop == control ||
                                                        control->isAncestorOf(stop) ||
                                                        stop->isAncestorOf(control);
                                             });
            if (!reached)
                out.unreached << nameOf(control);
        }
        // Back over the last few stops: each Shift+Tab lands on the stop before.
        const int back = std::min<int>(int(out.stops.size()) - 1, 4);
        QQuickItem *at = m_window->activeFocusItem();
        int index = int(out.stops.indexOf(at));
        for (int i = 0; i < back && index >= 0; ++i) {
            QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::qWait(30);
            QQuickItem *now = m_window->activeFocusItem();
            const int expected = (index - 1 + int(out.stops.size())) % int(out.stops.size());
            if (now != out.stops.value(expected)) {
                out.backMatches = false;
                break;
            }
            index = expected;
        }
        return out;
    }

    static QString nameOf(QQuickItem *item)
    {
        QStringList path;
        for (QQuickItem *i = item; i && path.size() < 3; i = i->parentItem()) {
            if (!i->objectName().isEmpty()) {
                path.prepend(i->objectName());
                continue;
            }
            if (path.isEmpty())
                path.prepend(QString::fromLatin1(i->metaObject()->className()) +
                             (i->property("text").isValid()
                                  ? u'"' + i->property("text").toString() + u'"'
                                  : QString()));
        }
        return path.join(u'/');
    }

private:
    // Shown to the user: visible up to the window, inside it and inside every clipping view.
    bool onScreen(QQuickItem *item) const
    {
        for (QQuickItem *i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() < 0.05)
                return false;
        QRectF rect = item->mapRectToScene(item->boundingRect());
        if (rect.width() < 2 || rect.height() < 2)
            return false;
        QRectF visible(QPointF(0, 0), QSizeF(m_window->size()));
        for (QQuickItem *i = item->parentItem(); i; i = i->parentItem())
            if (i->clip())
                visible &= i->mapRectToScene(i->boundingRect());
        return visible.contains(rect.center());
    }

    static bool isControl(QQuickItem *item)
    {
        if (!item->isEnabled())
            return false;
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
            item->inherits("QQuickSlider") || item->inherits("QQuickSpinBox"))
            return true;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return !item->property("readOnly").toBool();
        // A row or icon made clickable: a pointing hand over it.
        for (QObject *child : item->children()) {
            if (child->inherits("QQuickHoverHandler") &&
                child->property("cursorShape").toInt() == Qt::PointingHandCursor &&
                child->property("enabled").toBool())
                return true;
        }
        return item->inherits("QQuickMouseArea") && item->property("enabled").toBool() &&
               item->property("cursorShape").toInt() == Qt::PointingHandCursor;
    }

    QList<QQuickItem *> controlsIn(QQuickItem *scope) const
    {
        QList<QQuickItem *> out;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (isControl(item) && onScreen(item)) {
                // A clickable area inside a control is that control.
                out << (item->inherits("QQuickMouseArea") && item->parentItem()
                            ? item->parentItem()
                            : item);
                return;
            }
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(scope);
        return out;
    }

    // A field shows its cursor; anything else the window's focus ring around it.
    bool focusShown(QQuickItem *item) const
    {
        if (item->property("cursorVisible").isValid())
            return item->property("cursorVisible").toBool();
        QQuickItem *ring = nullptr;
        const std::function<void(QQuickItem *)> find = [&](QQuickItem *i) {
            if (ring)
                return;
            if (i->objectName() == u"focusRing") {
                ring = i;
                return;
            }
            for (QQuickItem *c : i->childItems())
                find(c);
        };
        find(m_window->contentItem());
        if (!ring || !ring->isVisible())
            return false;
        const QRectF around = ring->mapRectToScene(ring->boundingRect());
        // The ring stays inside the window around a stop wider than it.
        const QRectF target = item->mapRectToScene(item->boundingRect()) &
                              QRectF(QPointF(0, 0), QSizeF(m_window->size()));
        if (!around.adjusted(-1, -1, 1, 1).contains(target))
            return false;
        return ringDrawn(ring, around);
    }

    // The ring as drawn: its colour in the middle of its edges on the window's image (an item
    // stacked over it would hide it while it still counts as visible).
    bool ringDrawn(QQuickItem *ring, const QRectF &around) const
    {
        auto *border = ring->property("border").value<QObject *>();
        const QColor colour = border ? border->property("color").value<QColor>() : QColor();
        const QImage image = m_window->grabWindow();
        const qreal scale = image.width() / qMax(1.0, qreal(m_window->width()));
        const auto near = [&](QPointF p) {
            const QPoint at = (p * scale).toPoint();
            if (!image.rect().contains(at))
                return false;
            const QColor seen = image.pixelColor(at);
            return std::abs(seen.red() - colour.red()) < 48 && std::abs(seen.green() - colour.green()) < 48 &&
                   std::abs(seen.blue() - colour.blue()) < 48;
        };
        const QPointF c = around.center();
        const QPointF edges[] = {{c.x(), around.top() + 1}, {c.x(), around.bottom() - 1},
                                 {around.left() + 1, c.y()}, {around.right() - 1, c.y()}};
        return std::count_if(std::begin(edges), std::end(edges), near) >= 3;
    }

    QQuickWindow *m_window;
};

} // namespace orvel::test

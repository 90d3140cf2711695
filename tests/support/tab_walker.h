#pragma once

#include "support/contrast_check.h"

#include <QGuiApplication>
#include <QImage>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace orvel::test {

// Walks a page's keyboard order as a person with only a keyboard does: Tab from the first
// stop round to it again, then Shift+Tab back. It lists the controls on screen that no Tab
// reached (anything that takes a click: a button, field, switch, delegate, tap handler or mouse
// area with a click handler), the stops that showed no focus (no ring around them, no cursor in
// a field) or a ring too faint to see, whether Shift+Tab walked the same stops back, and the
// scrolling lists the keys do not move.
//
// A group that moves its focus with the arrow keys (a grid of days: one Tab stop, arrows
// inside) says so with a property `arrowKeys: true`; the walker then walks it with the arrows
// and counts what they reach.
class TabWalker
{
public:
    struct Walk
    {
        // Rows of a list that scrolls while Tab moves through it may go meanwhile.
        QList<QPointer<QQuickItem>> stops;
        QList<QPointer<QQuickItem>> arrowed; // reached with the arrow keys inside a group
        QStringList unreached;  // controls on screen that Tab never reached
        QStringList unmarked;   // stops that showed no focus
        QStringList faint;      // stops whose ring is below 3:1 against the control or around it
        QStringList unscrolled; // lists that End, Home or PageDown do not move once focused
        bool backMatches = true; // Shift+Tab retraced the stops
        QString trappedAt;       // the stop Tab could not leave, if any
        QStringList hidden;      // stops outside the page that the user cannot see
        QString report() const
        {
            QStringList lines;
            const auto add = [&lines](const char *what, const QStringList &names) {
                if (!names.isEmpty())
                    lines << QString::fromLatin1(what) + names.join(QStringLiteral(", "));
            };
            add("unreached: ", unreached);
            add("no focus shown: ", unmarked);
            add("focus ring below 3:1: ", faint);
            add("not moved by End, Home or PageDown: ", unscrolled);
            if (!backMatches)
                lines << QStringLiteral("Shift+Tab does not retrace Tab");
            if (!trappedAt.isEmpty())
                lines << QStringLiteral("Tab is trapped at ") + trappedAt;
            add("Tab lands on what is not shown: ", hidden);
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
            return unreached.isEmpty() && unmarked.isEmpty() && faint.isEmpty() &&
                   unscrolled.isEmpty() && backMatches && trappedAt.isEmpty() && hidden.isEmpty();
        }
    };

    explicit TabWalker(QQuickWindow *window) : m_window(window) {}

    // Walks the stops inside `scope` (a page, or a popup's item), at most `maxStops`.
    Walk walk(QQuickItem *scope, int maxStops = 160)
    {
        Walk out;
        QList<QPointer<QQuickItem>> controls;
        for (QQuickItem *control : controlsIn(scope))
            controls << control;
        QList<QPointer<QQuickItem>> lists;
        for (QQuickItem *list : scrollingListsIn(scope))
            lists << list;
        QList<QQuickItem *> walkedGroups;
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
            if (out.stops.contains(focused) || out.arrowed.contains(focused))
                break;
            out.stops << focused;
            judge(focused, out);
            QQuickItem *group = groupOf(focused, scope);
            if (group && !walkedGroups.contains(group)) {
                walkedGroups << group;
                walkGroup(group, focused, out);
                previous = m_window->activeFocusItem();
            }
        }
        out.stops.removeAll(nullptr);
        out.arrowed.removeAll(nullptr);
        QList<QQuickItem *> reachedItems;
        for (QQuickItem *stop : std::as_const(out.stops))
            reachedItems << stop;
        for (QQuickItem *cell : std::as_const(out.arrowed))
            reachedItems << cell;
        for (QQuickItem *control : std::as_const(controls)) {
            if (!control)
                continue; // a row the list let go while it scrolled
            const bool reached = std::any_of(
                reachedItems.cbegin(), reachedItems.cend(), [control](QQuickItem *stop) {
                    return stop == control || stop->isAncestorOf(control) ||
                           (holdsItsEditor(control) && control->isAncestorOf(stop));
                });
            if (!reached)
                out.unreached << nameOf(control);
        }
        // Back over the last few stops: each Shift+Tab lands on the stop before (in a group,
        // on the group's current cell).
        const int back = std::min<int>(int(out.stops.size()) - 1, 4);
        int index = indexOfStop(out.stops, m_window->activeFocusItem(), scope);
        for (int i = 0; i < back && index >= 0; ++i) {
            // Stops outside the page (the window's strip, the shell's bar) come between.
            for (int skip = 0; skip < 40; ++skip) {
                QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
                QTest::qWait(30);
                QQuickItem *now = m_window->activeFocusItem();
                if (now && scope->isAncestorOf(now))
                    break;
            }
            const int expected = (index - 1 + int(out.stops.size())) % int(out.stops.size());
            if (indexOfStop(out.stops, m_window->activeFocusItem(), scope) != expected) {
                out.backMatches = false;
                break;
            }
            index = expected;
        }
        for (QQuickItem *list : std::as_const(lists))
            if (list && !movesByKeys(list, reachedItems))
                out.unscrolled << nameOf(list);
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

    // The ring's two bands against what lies on either side of it: the better band reaches
    // 3:1 against the control inside and against the surroundings outside, on most edges.
    // Public for the tests of single controls.
    bool ringVisible() const
    {
        QQuickItem *ring = findRing();
        if (!ring || !ring->isVisible())
            return false;
        const QImage image = m_window->grabWindow();
        const qreal scale = image.width() / qMax(1.0, qreal(m_window->width()));
        const QRectF around = ring->mapRectToScene(ring->boundingRect());
        const QPointF c = around.center();
        // Each edge: a step inward from the ring's outside (negative: outside the ring).
        struct Edge
        {
            QPointF at;
            QPointF inward;
        };
        const Edge edges[] = {{{c.x(), around.top()}, {0, 1}},
                              {{c.x(), around.bottom()}, {0, -1}},
                              {{around.left(), c.y()}, {1, 0}},
                              {{around.right(), c.y()}, {-1, 0}}};
        int measured = 0;
        int passed = 0;
        for (const Edge &e : edges) {
            const auto pixel = [&](qreal depth, QColor *out) {
                const QPoint at = ((e.at + e.inward * depth) * scale).toPoint();
                if (!image.rect().contains(at))
                    return false;
                *out = image.pixelColor(at);
                return true;
            };
            QColor outer, inner, outside, control;
            if (!pixel(1, &outer) || !pixel(3, &inner) || !pixel(-2, &outside) ||
                !pixel(6, &control))
                continue;
            ++measured;
            const auto best = [&](const QColor &against) {
                return std::max(ContrastCheck::ratio(outer, against),
                                ContrastCheck::ratio(inner, against));
            };
            if (best(outside) >= 3.0 && best(control) >= 3.0)
                ++passed;
        }
        return measured > 0 && passed * 2 >= measured;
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

    // Whether QML or C++ listens to one of the named signals of `object`: a mouse area or tap
    // handler without a listener takes no click (it shields what lies under it, or only hovers).
    static bool listened(const QObject *object, std::initializer_list<const char *> names)
    {
        struct Peek : QObject
        {
            bool connected(const QMetaMethod &m) const { return isSignalConnected(m); }
        };
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            for (const char *name : names)
                if (m.name() == name &&
                    static_cast<const Peek *>(object)->connected(m))
                    return true;
        }
        return false;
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
        for (QObject *child : item->children()) {
            if (!child->property("enabled").toBool())
                continue;
            // A row or icon made clickable: a pointing hand over it, or a tap handler.
            if (child->inherits("QQuickHoverHandler") &&
                child->property("cursorShape").toInt() == Qt::PointingHandCursor)
                return true;
            // A tap that only takes the focus off a field (FocusRelease) needs no stop.
            if (child->inherits("QQuickTapHandler") &&
                !QByteArray(child->metaObject()->className()).startsWith("FocusRelease") &&
                listened(child, {"tapped", "singleTapped", "doubleTapped", "longPressed",
                                 "pressedChanged"}) &&
                !movesWindow(item, child))
                return true;
        }
        if (!item->inherits("QQuickMouseArea") || !item->property("enabled").toBool())
            return false;
        if (!(item->property("acceptedButtons").toInt() & Qt::LeftButton))
            return false;
        return item->property("cursorShape").toInt() == Qt::PointingHandCursor ||
               listened(item, {"clicked", "pressed", "released", "doubleClicked", "pressAndHold",
                               "pressedChanged"});
    }

    // A strip that drags the window (a drag handler with no target) and whose double click
    // maximises it: the maximise button beside it is what the keyboard reaches.
    static bool movesWindow(QQuickItem *item, QObject *tap)
    {
        const bool dragsWindow = std::any_of(
            item->children().cbegin(), item->children().cend(), [](QObject *child) {
                return child->inherits("QQuickDragHandler") &&
                       !child->property("target").value<QObject *>();
            });
        return dragsWindow && !listened(tap, {"tapped", "singleTapped", "longPressed"});
    }

    // A control whose keyboard focus lies in the editor inside it.
    static bool holdsItsEditor(QQuickItem *control)
    {
        return control->inherits("QQuickComboBox") || control->inherits("QQuickSpinBox");
    }

    QList<QQuickItem *> controlsIn(QQuickItem *scope) const
    {
        QList<QQuickItem *> out;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (isControl(item) && onScreen(item)) {
                out << item;
                // The parts of a control are that control (a field's own mouse handling).
                return;
            }
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(scope);
        return out;
    }

    // Lists on screen with more than a screenful to scroll through.
    QList<QQuickItem *> scrollingListsIn(QQuickItem *scope) const
    {
        QList<QQuickItem *> out;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->inherits("QQuickFlickable") && item->property("interactive").toBool() &&
                item->property("flickableDirection").toInt() != 1 /* horizontal only */ &&
                item->property("contentHeight").toReal() > item->height() + 8 &&
                onScreen(item) && !item->inherits("QQuickTextEdit"))
                out << item;
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(scope);
        return out;
    }

    // A list the keyboard reaches (a stop in it, or the list itself) and, once focused there,
    // End takes to its end, Home back to its start and PageDown moves.
    bool movesByKeys(QQuickItem *list, const QList<QQuickItem *> &reached) const
    {
        QQuickItem *stop = nullptr;
        for (QQuickItem *s : reached)
            if (s == list || list->isAncestorOf(s)) {
                stop = s;
                break;
            }
        if (!stop || textEditing(stop))
            return stop != nullptr; // a field keeps its own keys
        stop->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(30);
        const auto press = [this](Qt::Key key) {
            QTest::keyClick(m_window, key);
            QTest::qWait(60);
        };
        press(Qt::Key_End);
        const bool atEnd = list->property("atYEnd").toBool();
        press(Qt::Key_Home);
        const bool atStart = list->property("atYBeginning").toBool();
        press(Qt::Key_PageDown);
        const bool paged = !list->property("atYBeginning").toBool();
        press(Qt::Key_Home);
        return atEnd && atStart && paged;
    }
    static bool textEditing(const QQuickItem *item)
    {
        return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
    }

    // The group around `item` inside `scope` that moves its focus with the arrow keys.
    static QQuickItem *groupOf(QQuickItem *item, QQuickItem *scope)
    {
        for (QQuickItem *i = item; i && i != scope; i = i->parentItem())
            if (i->property("arrowKeys").toBool())
                return i;
        return nullptr;
    }
    int indexOfStop(const QList<QPointer<QQuickItem>> &stops, QQuickItem *item,
                    QQuickItem *scope) const
    {
        const int at = int(stops.indexOf(item));
        if (at >= 0 || !item)
            return at;
        QQuickItem *group = groupOf(item, scope);
        for (int i = 0; group && i < stops.size(); ++i)
            if (stops.at(i) && group->isAncestorOf(stops.at(i)))
                return i;
        return -1;
    }

    // Right, then Down, until the focus stays: each cell reached is judged like a stop.
    void walkGroup(QQuickItem *group, QQuickItem *first, Walk &out)
    {
        QList<QQuickItem *> seen{first};
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down}) {
            for (int i = 0; i < 60; ++i) {
                QQuickItem *before = m_window->activeFocusItem();
                QTest::keyClick(m_window, key);
                QTest::qWait(30);
                QQuickItem *now = m_window->activeFocusItem();
                if (now == before || !now || !group->isAncestorOf(now) || seen.contains(now))
                    break;
                seen << now;
                out.arrowed << now;
                judge(now, out);
            }
        }
    }

    void judge(QQuickItem *stop, Walk &out) const
    {
        if (!focusShown(stop))
            out.unmarked << nameOf(stop);
        else if (!textEditing(stop) && !ringVisible())
            out.faint << nameOf(stop);
    }

    QQuickItem *findRing() const
    {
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
        return ring;
    }

    // A field shows its cursor; anything else the window's focus ring around it.
    bool focusShown(QQuickItem *item) const
    {
        if (item->property("cursorVisible").isValid())
            return item->property("cursorVisible").toBool();
        QQuickItem *ring = findRing();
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

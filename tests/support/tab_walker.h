#pragma once

#include "support/contrast_check.h"
#include "support/quick_find.h"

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
        QStringList stopIds;                 // the stops' identities, in Tab order
        QStringList stopNames;               // and their names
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
            if (!lines.isEmpty())
                lines << QStringLiteral("stops: ") + stopNames.join(QStringLiteral(", "));
            return lines.join(u'\n');
        }
        bool clean() const
        {
            return unreached.isEmpty() && unmarked.isEmpty() && faint.isEmpty() &&
                   unscrolled.isEmpty() && backMatches && trappedAt.isEmpty() && hidden.isEmpty();
        }
    };

    explicit TabWalker(QQuickWindow *window) : m_window(window) {}

    // What a walk looks at: all of it, or only how each stop shows its focus (what Tab reaches
    // and how lists move is the same in every theme).
    enum class Depth { Full, Rings };

    // Walks the stops inside `scope` (a page, or a popup's item), at most `maxStops`.
    Walk walk(QQuickItem *scope, Depth depth = Depth::Full, int maxStops = 160)
    {
        Walk out;
        const bool full = depth == Depth::Full;
        QList<QPointer<QQuickItem>> controls;
        QList<QPointer<QQuickItem>> menus; // what only a long press or a right click opens
        QList<QPointer<QQuickItem>> lists;
        if (full) {
            for (const auto &[control, kind] : controlsIn(scope))
                (kind == Kind::Menu ? menus : controls) << control;
            for (QQuickItem *list : scrollingListsIn(scope))
                lists << list;
        }
        QList<QQuickItem *> walkedGroups;
        QStringList seen; // identities of the stops and cells reached
        QQuickItem *previous = nullptr;
        int still = 0;
        for (int i = 0; i < maxStops; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            frameDrawn(m_window);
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
            // A named row a list made again counts as the same (unnamed ones may share a place).
            if (out.stops.contains(focused) || out.arrowed.contains(focused) ||
                (!focused->objectName().isEmpty() && seen.contains(identityOf(focused))))
                break;
            out.stops << focused;
            out.stopIds << identityOf(focused);
            out.stopNames << nameOf(focused);
            seen << identityOf(focused);
            judge(focused, out);
            QQuickItem *group = groupOf(focused, scope);
            if (group && !walkedGroups.contains(group)) {
                walkedGroups << group;
                walkGroup(group, focused, out);
                for (QQuickItem *cell : std::as_const(out.arrowed))
                    if (cell)
                        seen << identityOf(cell);
                previous = m_window->activeFocusItem();
            }
        }
        out.arrowed.removeAll(nullptr);
        QList<QQuickItem *> reachedItems;
        for (QQuickItem *stop : std::as_const(out.stops))
            if (stop)
                reachedItems << stop;
        for (QQuickItem *cell : std::as_const(out.arrowed))
            reachedItems << cell;
        // A stop reaches a control it is or holds; a field does not act for what lies on it
        // (an eye that shows the password). A menu by long press or right click is reached by
        // the menu key of a stop inside it.
        const auto reaches = [](QQuickItem *stop, QQuickItem *control, bool menu) {
            return stop == control || (!textEditing(stop) && stop->isAncestorOf(control)) ||
                   ((menu || holdsItsEditor(control)) && control->isAncestorOf(stop));
        };
        for (const bool menu : {false, true}) {
            for (QQuickItem *control : std::as_const(menu ? menus : controls)) {
                if (!control)
                    continue; // a row the list let go while it scrolled
                const bool reached = std::any_of(
                    reachedItems.cbegin(), reachedItems.cend(),
                    [&](QQuickItem *stop) { return reaches(stop, control, menu); });
                if (!reached)
                    out.unreached << nameOf(control);
            }
        }
        if (!full)
            return out;
        // Back from the last stop over the few before it: each Shift+Tab lands on the stop
        // before (in a group, on the group's current cell). From the last, not round from the
        // first: a long list has let its far rows go by then.
        for (auto i = out.stops.crbegin(); i != out.stops.crend(); ++i) {
            if (*i) {
                (*i)->forceActiveFocus(Qt::TabFocusReason);
                frameDrawn(m_window);
                break;
            }
        }
        int index = indexOfStop(out, m_window->activeFocusItem(), scope);
        const int back = std::min(index, 4);
        for (int i = 0; i < back && index >= 0; ++i) {
            // Stops outside the page (the window's strip, the shell's bar) come between.
            for (int skip = 0; skip < 40; ++skip) {
                QTest::keyClick(m_window, Qt::Key_Backtab, Qt::ShiftModifier);
                frameDrawn(m_window);
                QQuickItem *now = m_window->activeFocusItem();
                if (now && scope->isAncestorOf(now))
                    break;
            }
            const int expected = index - 1;
            // A row a long list let go is not there to land on: Qt's Tab order has only the
            // rows that exist.
            if (!out.stops.at(expected))
                break;
            if (indexOfStop(out, m_window->activeFocusItem(), scope) != expected) {
                out.backMatches = false;
                break;
            }
            index = expected;
        }
        // Keys may have made a list let rows go: only guarded pointers from here on.
        const QList<QPointer<QQuickItem>> reachedNow = out.stops + out.arrowed;
        for (QQuickItem *list : std::as_const(lists))
            if (list && !movesByKeys(list, reachedNow))
                out.unscrolled << nameOf(list);
        return out;
    }

    // The item's place from the window's root: names, else type and index among siblings. Rows
    // a list let go and made again keep it (by name), so a walk knows them again.
    static QString identityOf(QQuickItem *item)
    {
        QStringList path;
        for (QQuickItem *i = item; i; i = i->parentItem()) {
            if (!i->objectName().isEmpty()) {
                path.prepend(i->objectName());
                continue;
            }
            const int index = i->parentItem() ? int(i->parentItem()->childItems().indexOf(i)) : 0;
            path.prepend(QString::fromLatin1(i->metaObject()->className()) + u'#' +
                         QString::number(index));
        }
        return path.join(u'/');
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
    // The ring's two bands against what lies on either side of it: the better band reaches
    // 3:1 against the control inside and against the surroundings outside, on most edges.
    bool ringStandsOut(QQuickItem *ring, const QImage &image) const
    {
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
        // QObject::isSignalConnected is protected. A class derived from QObject may name it,
        // and the pointer it gets is a pointer to QObject's member, which may be called on any
        // QObject (casting the object to that class instead was undefined: it is not one).
        struct Peek : QObject
        {
            static auto connected() { return &Peek::isSignalConnected; }
        };
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            for (const char *name : names)
                if (m.name() == name && (object->*Peek::connected())(m))
                    return true;
        }
        return false;
    }

    enum class Kind { None, Click, Menu };

    static Kind kindOf(QQuickItem *item)
    {
        if (!item->isEnabled())
            return Kind::None;
        bool menu = false;
        if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
            item->inherits("QQuickSlider") || item->inherits("QQuickSpinBox"))
            return Kind::Click;
        if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return item->property("readOnly").toBool() ? Kind::None : Kind::Click;
        for (QObject *child : item->children()) {
            if (!child->property("enabled").toBool())
                continue;
            // A row or icon made clickable: a pointing hand over it, or a tap handler.
            if (child->inherits("QQuickHoverHandler") &&
                child->property("cursorShape").toInt() == Qt::PointingHandCursor)
                return Kind::Click;
            // A tap that only takes the focus off a field (FocusRelease) needs no stop.
            if (!child->inherits("QQuickTapHandler") ||
                QByteArray(child->metaObject()->className()).startsWith("FocusRelease") ||
                movesWindow(item, child))
                continue;
            const bool left = child->property("acceptedButtons").toInt() & Qt::LeftButton;
            if (left && listened(child, {"tapped", "singleTapped", "doubleTapped",
                                         "pressedChanged"}))
                return Kind::Click;
            menu = menu || listened(child, {"tapped", "longPressed"});
        }
        if (menu)
            return Kind::Menu;
        if (!item->inherits("QQuickMouseArea") || !item->property("enabled").toBool())
            return Kind::None;
        if (!(item->property("acceptedButtons").toInt() & Qt::LeftButton))
            return Kind::None;
        return item->property("cursorShape").toInt() == Qt::PointingHandCursor ||
                       listened(item, {"clicked", "pressed", "released", "doubleClicked",
                                       "pressAndHold", "pressedChanged"})
                   ? Kind::Click
                   : Kind::None;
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

    QList<std::pair<QQuickItem *, Kind>> controlsIn(QQuickItem *scope) const
    {
        QList<std::pair<QQuickItem *, Kind>> out;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            const Kind kind = kindOf(item);
            if (kind == Kind::Click && onScreen(item)) {
                out << std::pair{item, kind};
                // The parts of a control are that control (a field's own mouse handling) --
                // but for a field, whose eye or clear button is a control of its own.
                if (!textEditing(item))
                    return;
            } else if (kind == Kind::Menu && onScreen(item)) {
                out << std::pair{item, kind}; // a menu's row holds controls of its own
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
    bool movesByKeys(QQuickItem *list, const QList<QPointer<QQuickItem>> &reached) const
    {
        // From a stop that leaves these keys to the list (not a field, box or slider).
        QPointer<QQuickItem> stop;
        bool any = false;
        for (QQuickItem *s : reached) {
            if (!s || (s != list && !list->isAncestorOf(s)))
                continue;
            any = true;
            if (!keepsListKeys(s)) {
                stop = s;
                break;
            }
        }
        if (!stop)
            return any;
        stop->forceActiveFocus(Qt::TabFocusReason);
        frameDrawn(m_window);
        const auto press = [this](Qt::Key key) {
            QTest::keyClick(m_window, key);
            frameDrawn(m_window);
        };
        // A list that loads more at its end grows instead of staying there.
        const qreal extent = list->property("contentHeight").toReal();
        press(Qt::Key_End);
        const bool atEnd = list->property("atYEnd").toBool() ||
                           list->property("contentHeight").toReal() > extent + 1;
        press(Qt::Key_Home);
        const bool atStart = list->property("atYBeginning").toBool();
        press(Qt::Key_PageDown);
        const bool paged = !list->property("atYBeginning").toBool();
        press(Qt::Key_Home);
        return atEnd && atStart && paged;
    }
    static bool keepsListKeys(const QQuickItem *item)
    {
        for (const char *type : {"QQuickTextInput", "QQuickTextEdit", "QQuickComboBox",
                                 "QQuickSpinBox", "QQuickSlider", "QQuickRangeSlider"})
            if (item->inherits(type))
                return true;
        return false;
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
    // Where the item stands in the Tab order (in a group, the group's stop).
    static int indexOfStop(const Walk &walk, QQuickItem *item, QQuickItem *scope)
    {
        if (!item)
            return -1;
        for (int i = 0; i < walk.stops.size(); ++i)
            if (walk.stops.at(i) == item)
                return i;
        // A row the list made again.
        const int at = item->objectName().isEmpty() ? -1
                                                     : int(walk.stopIds.indexOf(identityOf(item)));
        if (at >= 0)
            return at;
        QQuickItem *group = groupOf(item, scope);
        for (int i = 0; group && i < walk.stops.size(); ++i)
            if (walk.stops.at(i) && group->isAncestorOf(walk.stops.at(i)))
                return i;
        return -1;
    }

    // Each arrow in turn until the focus stays (to one end and back to the other): each cell
    // reached is judged like a stop.
    void walkGroup(QQuickItem *group, QQuickItem *first, Walk &out)
    {
        QList<QQuickItem *> seen{first};
        for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
            for (int i = 0; i < 60; ++i) {
                QQuickItem *before = m_window->activeFocusItem();
                QTest::keyClick(m_window, key);
                frameDrawn(m_window);
                QQuickItem *now = m_window->activeFocusItem();
                if (now == before || !now || !group->isAncestorOf(now))
                    break;
                if (seen.contains(now))
                    continue;
                seen << now;
                out.arrowed << now;
                judge(now, out);
            }
        }
    }

    void judge(QQuickItem *stop, Walk &out) const
    {
        if (stop->property("cursorVisible").isValid()) {
            // A field shows its cursor.
            if (!stop->property("cursorVisible").toBool())
                out.unmarked << nameOf(stop);
            return;
        }
        // Anything else the window's focus ring around it, standing out.
        QQuickItem *ring = findRing();
        const QImage image = settledPicture(ring ? ring : stop);
        if (!ring || !ringAround(ring, stop, image))
            out.unmarked << nameOf(stop);
        else if (!ringStandsOut(ring, image))
            out.faint << nameOf(stop);
    }

    // The window's picture once it holds still around `item`: a control answers the focus with
    // an animation (a ripple that spreads and fades), and what counts is how the ring stands out
    // once that is over. Animations run on the clock, so they end however slow the machine; the
    // bound only keeps something that never stops moving from holding the walk.
    QImage settledPicture(QQuickItem *item) const
    {
        QImage image = m_window->grabWindow();
        const qreal scale = image.width() / qMax(1.0, qreal(m_window->width()));
        const QRect around =
            QRectF(QRectF(item->mapRectToScene(item->boundingRect()).adjusted(-24, -24, 24, 24))
                       .topLeft() * scale,
                   item->mapRectToScene(item->boundingRect()).adjusted(-24, -24, 24, 24).size() *
                       scale)
                .toAlignedRect() &
            image.rect();
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            frameDrawn(m_window);
            QImage next = m_window->grabWindow();
            const bool still = next.copy(around) == image.copy(around);
            image = std::move(next);
            if (still)
                break;
        }
        return image;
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

    // The ring shown around the item (it stays inside the window around a stop wider than it)
    // and drawn: its colour in the middle of its edges on the window's image (an item stacked
    // over it would hide it while it still counts as visible).
    bool ringAround(QQuickItem *ring, QQuickItem *item, const QImage &image) const
    {
        if (!ring->isVisible())
            return false;
        const QRectF around = ring->mapRectToScene(ring->boundingRect());
        const QRectF target = item->mapRectToScene(item->boundingRect()) &
                              QRectF(QPointF(0, 0), QSizeF(m_window->size()));
        if (!around.adjusted(-1, -1, 1, 1).contains(target))
            return false;
        auto *border = ring->property("border").value<QObject *>();
        const QColor colour = border ? border->property("color").value<QColor>() : QColor();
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

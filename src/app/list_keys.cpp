#include "list_keys.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace orvel {

namespace {

enum class Move { None, Up, Down, PageUp, PageDown, Home, End };

Move moveFor(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return Move::Up;
    case Qt::Key_Down:
        return Move::Down;
    case Qt::Key_PageUp:
        return Move::PageUp;
    case Qt::Key_PageDown:
        return Move::PageDown;
    case Qt::Key_Home:
        return Move::Home;
    case Qt::Key_End:
        return Move::End;
    default:
        return Move::None;
    }
}

// Controls that give these keys a meaning of their own even when they let one pass (a text
// area at its last line, a slider at its end): the list leaves them alone. A one-line field
// lets Up and Down past its ends and has no use for the page keys: those move on.
bool isField(const QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

bool keepsListKey(const QQuickItem *item, Move move)
{
    if (item->inherits("QQuickTextInput"))
        return move == Move::Home || move == Move::End;
    for (const char *type : {"QQuickTextEdit", "QQuickComboBox", "QQuickSpinBox",
                             "QQuickSlider", "QQuickRangeSlider", "QQuickDial", "QQuickTumbler",
                             "QQuickScrollBar"})
        if (item->inherits(type))
            return true;
    return false;
}

// The Tab stops inside the list in Qt's focus chain (a list view's rows that exist now): the
// order in which the view made its rows, not where they stand once it has scrolled.
QList<QQuickItem *> chainIn(QQuickItem *list)
{
    QList<QQuickItem *> out;
    QQuickItem *item = list;
    for (int guard = 0; guard < 5000; ++guard) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == list || !list->isAncestorOf(item) || out.contains(item))
            break;
        out << item;
    }
    return out;
}

// The same stops in reading order: by the place of the row holding each (a child of the
// list's content item), top to bottom, then along the line; within one row as Tab goes. Rows
// made while scrolling up, or in a list laid out from the bottom, come last in the chain.
QList<QQuickItem *> stopsIn(QQuickItem *list)
{
    QList<QQuickItem *> out = chainIn(list);
    const auto *content = list->property("contentItem").value<QQuickItem *>();
    const bool rightToLeft = list->property("effectiveLayoutDirection").toInt() == Qt::RightToLeft;
    const auto place = [&](QQuickItem *stop) {
        for (QQuickItem *at = stop; at; at = at->parentItem())
            if (at->parentItem() == content)
                return std::pair(at->y(), rightToLeft ? -at->x() : at->x());
        // Not in the content (a scroll bar): after the rows.
        const qreal last = std::numeric_limits<qreal>::max();
        return std::pair(last, last);
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](QQuickItem *a, QQuickItem *b) { return place(a) < place(b); });
    return out;
}

// The stop that is the focused item, else the innermost one holding it (a row holds its
// buttons, each a stop of its own).
int stopHolding(const QList<QQuickItem *> &stops, QQuickItem *focused)
{
    int holder = -1;
    for (int i = 0; i < stops.size(); ++i) {
        if (stops.at(i) == focused)
            return i;
        if (stops.at(i)->isAncestorOf(focused))
            holder = i;
    }
    return holder;
}

bool fullyShown(QQuickItem *list, QQuickItem *item)
{
    const QRectF at = item->mapRectToItem(list, item->boundingRect());
    return at.top() >= -0.5 && at.bottom() <= list->height() + 0.5;
}

qreal number(const QQuickItem *item, const char *name)
{
    return item->property(name).toReal();
}

// Scrolls by `delta` within the content, or to one end (delta ±infinity).
void scrollBy(QQuickItem *list, qreal delta)
{
    // A list view knows its far rows' heights only once it made them: it goes there first,
    // then the margins are taken in as for any view.
    if (std::isinf(delta) && list->inherits("QQuickListView"))
        QMetaObject::invokeMethod(list, delta < 0 ? "positionViewAtBeginning"
                                                  : "positionViewAtEnd");
    const qreal top = number(list, "originY") - number(list, "topMargin");
    const qreal bottom = std::max(top, number(list, "originY") + number(list, "contentHeight") +
                                           number(list, "bottomMargin") - list->height());
    const qreal to = std::isinf(delta) ? (delta < 0 ? top : bottom)
                                       : number(list, "contentY") + delta;
    list->setProperty("contentY", std::clamp(to, top, bottom));
}

// Menus and drop-down lists (not interactive while they fit) move their own highlight; a row
// of chips scrolls sideways.
bool scrollsDown(QQuickItem *list)
{
    return list->property("interactive").toBool() &&
           list->property("flickableDirection").toInt() != 1 /* horizontal */ &&
           !(list->property("orientation").isValid() && list->property("orientation").toInt() == 1);
}

void focusOn(QQuickItem *item, bool forward)
{
    item->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

} // namespace

bool ListKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *item = qobject_cast<QQuickItem *>(watched);
    QQuickWindow *window = item ? item->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused)
        return false;
    const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier);
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ShiftModifier);
    // A stop takes Tab itself (to the next in the chain), so the list never sees it: caught on
    // its way to the stop. A text area keeps Tab as it gives it.
    if (tab || backtab) {
        if (item != focused || focused->inherits("QQuickTextEdit"))
            return false;
        for (QQuickItem *list = focused->parentItem(); list; list = list->parentItem())
            if (list->inherits("QQuickFlickable") && scrollsDown(list))
                return tabIn(list, focused, tab);
        // A page that holds the keys itself (a page just opened, a viewer): Tab goes into it,
        // at its first control (Shift+Tab at its last), not past it to the window's buttons.
        if (!focused->activeFocusOnTab() && !focused->inherits("QQuickFlickable") &&
            !focused->inherits("QQuickPopupItem") && focused->window() &&
            focused != focused->window()->contentItem()) {
            const QList<QQuickItem *> inside = chainIn(focused);
            if (!inside.isEmpty()) {
                QQuickItem *to = tab ? inside.first() : inside.last();
                focusOn(landing(to, focused, tab), tab);
                return true;
            }
        }
        QQuickItem *next = focused->nextItemInFocusChain(tab);
        QQuickItem *to = next ? landing(next, focused, tab) : nullptr;
        if (!to || to == next)
            return false;
        focusOn(to, tab);
        return true;
    }
    if (!(key->modifiers() & ~Qt::KeypadModifier)) {
        if (QQuickItem *menu = menuAt(item, focused))
            return moveInMenu(menu, focused, key->key());
    }
    const Move move = moveFor(key->key());
    if (move == Move::None || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (item->inherits("QQuickFlickable"))
        return moveIn(item, focused, int(move));
    // A control inside a field (a picker over a read-only field, a password's eye) is not the
    // field: the keys it leaves go on to the list around the field, past the field's cursor.
    if (isField(item) && focused != item && item->isAncestorOf(focused)) {
        for (QQuickItem *list = item->parentItem(); list; list = list->parentItem())
            if (list->inherits("QQuickFlickable"))
                return moveIn(list, focused, int(move));
    }
    return false;
}

QQuickItem *ListKeys::entryOf(QQuickItem *list, bool forward)
{
    const QList<QQuickItem *> stops = stopsIn(list);
    if (stops.isEmpty())
        return nullptr;
    return forward ? stops.first() : stops.last();
}

QQuickItem *ListKeys::landing(QQuickItem *to, QQuickItem *from, bool forward)
{
    // Into a list from outside: at its first row (its last, going back) as they stand, not at
    // the row the view happened to make first.
    for (QQuickItem *list = to->parentItem(); list && !list->isAncestorOf(from);
         list = list->parentItem()) {
        if (list->inherits("QQuickFlickable") && scrollsDown(list)) {
            QQuickItem *entry = entryOf(list, forward);
            return entry ? entry : to;
        }
    }
    return to;
}

bool ListKeys::tabIn(QQuickItem *list, QQuickItem *focused, bool forward)
{
    if (!scrollsDown(list) || !list->isAncestorOf(focused))
        return false;
    const QList<QQuickItem *> stops = stopsIn(list);
    const int at = stopHolding(stops, focused);
    if (at < 0) {
        // From the list itself (a stop while no row is in view) on into its rows.
        QQuickItem *to = forward && focused == list ? entryOf(list, true) : nullptr;
        if (to)
            focusOn(to, true);
        return to != nullptr;
    }
    const int next = at + (forward ? 1 : -1);
    if (next >= 0 && next < stops.size()) {
        focusOn(landing(stops.at(next), focused, forward), forward);
        return true;
    }
    // Out of the list: on from its last stop in the chain, or back from its first (to the list
    // itself when that is a stop).
    const QList<QQuickItem *> chain = chainIn(list);
    QQuickItem *out = forward ? chain.last()->nextItemInFocusChain(true)
                              : chain.first()->nextItemInFocusChain(false);
    if (!out || out == focused)
        return false;
    focusOn(landing(out, focused, forward), forward);
    return true;
}

QQuickItem *ListKeys::menuAt(QQuickItem *item, QQuickItem *focused)
{
    if (item->property("menuKeys").toBool())
        return item == focused || item->isAncestorOf(focused) ? item : nullptr;
    // The sheet itself holds the focus (it starts there when Enter must not act at once): the
    // first key goes into its menu.
    if (item != focused || !item->inherits("QQuickPopupItem"))
        return nullptr;
    const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *at) -> QQuickItem * {
        for (QQuickItem *child : at->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->property("menuKeys").toBool())
                return child;
            if (QQuickItem *inner = find(child))
                return inner;
        }
        return nullptr;
    };
    return find(item);
}

bool ListKeys::moveInMenu(QQuickItem *menu, QQuickItem *focused, int key)
{
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool end = key == Qt::Key_Home || key == Qt::Key_End;
    if (!vertical && !horizontal && !end)
        return false;
    // In the order Tab takes them: reading order, mirrored with the layout.
    const QList<QQuickItem *> stops = chainIn(menu);
    if (stops.isEmpty())
        return false;
    const bool onward = key == Qt::Key_Down || key == Qt::Key_End || key == Qt::Key_Right;
    const int at = stopHolding(stops, focused);
    const auto go = [](QQuickItem *stop) {
        stop->forceActiveFocus(Qt::TabFocusReason);
        return true;
    };
    if (end)
        return go(onward ? stops.last() : stops.first());
    // From the sheet itself (opened by the mouse): Down goes in at the first entry, Up at the
    // last (Down went to the last, which in a sheet of two is the second).
    if (at < 0)
        return go(onward ? stops.first() : stops.last());

    const auto rectOf = [menu](QQuickItem *stop) {
        return stop->mapRectToItem(menu, stop->boundingRect());
    };
    const QRectF here = rectOf(stops.at(at));
    const auto sameLine = [&](const QRectF &r) {
        return r.top() < here.bottom() - 1 && r.bottom() > here.top() + 1;
    };
    if (horizontal) {
        // The nearest entry on this line that way; past the line's end the key goes on.
        QQuickItem *to = nullptr;
        qreal nearest = std::numeric_limits<qreal>::max();
        for (QQuickItem *stop : stops) {
            const QRectF r = rectOf(stop);
            const qreal gap = key == Qt::Key_Right ? r.center().x() - here.center().x()
                                                   : here.center().x() - r.center().x();
            if (stop != stops.at(at) && sameLine(r) && gap > 0.5 && gap < nearest) {
                nearest = gap;
                to = stop;
            }
        }
        return to ? go(to) : false;
    }
    // The next line that way: on it, the first entry (in Tab order) under or over this one,
    // else the nearest.
    qreal line = std::numeric_limits<qreal>::quiet_NaN();
    for (QQuickItem *stop : stops) {
        const QRectF r = rectOf(stop);
        if (sameLine(r))
            continue;
        const bool beyond = onward ? r.top() >= here.center().y() : r.bottom() <= here.center().y();
        if (beyond && (std::isnan(line) || (onward ? r.top() < line : r.bottom() > line)))
            line = onward ? r.top() : r.bottom();
    }
    if (std::isnan(line)) {
        // A menu of one line: Up and Down go along it; at its ends the focus stays.
        const int next = at + (onward ? 1 : -1);
        if (next >= 0 && next < stops.size())
            go(stops.at(next));
        return true;
    }
    QQuickItem *under = nullptr;
    QQuickItem *nearest = nullptr;
    qreal distance = std::numeric_limits<qreal>::max();
    for (QQuickItem *stop : stops) {
        const QRectF r = rectOf(stop);
        if (std::abs((onward ? r.top() : r.bottom()) - line) > 1)
            continue;
        if (!under && r.left() < here.right() && r.right() > here.left())
            under = stop;
        const qreal d = std::abs(r.center().x() - here.center().x());
        if (d < distance) {
            distance = d;
            nearest = stop;
        }
    }
    return go(under ? under : nearest);
}

bool ListKeys::moveIn(QQuickItem *list, QQuickItem *focused, int moveKey)
{
    const auto move = Move(moveKey);
    if (!scrollsDown(list))
        return false;
    if ((focused != list && !list->isAncestorOf(focused)) || keepsListKey(focused, move))
        return false;

    const qreal line = 48;
    const qreal page = std::max(line, list->height() - line);
    const QList<QQuickItem *> before = stopsIn(list);
    const int at = stopHolding(before, focused);

    // A row in view; after a page or an end, not a control that keeps these keys (a field,
    // where Home and End edit the text; a box or a slider), lest the next key stay there.
    const auto settles = [](QQuickItem *stop) { return !keepsListKey(stop, Move::Home); };
    const auto firstShown = [&](const QList<QQuickItem *> &stops, bool any) -> QQuickItem * {
        for (QQuickItem *stop : stops)
            if (fullyShown(list, stop) && (any || settles(stop)))
                return stop;
        return nullptr;
    };
    const auto lastShown = [&](const QList<QQuickItem *> &stops, bool any) -> QQuickItem * {
        for (auto i = stops.crbegin(); i != stops.crend(); ++i)
            if (fullyShown(list, *i) && (any || settles(*i)))
                return *i;
        return nullptr;
    };
    const qreal inf = std::numeric_limits<qreal>::infinity();

    if (move == Move::Up || move == Move::Down) {
        const bool down = move == Move::Down;
        const int next = at + (down ? 1 : -1);
        if (before.isEmpty()) {
            scrollBy(list, down ? line : -line);
        } else if (at < 0) {
            // From the list itself to its first (or last) row in view.
            QQuickItem *to = down ? firstShown(before, true) : lastShown(before, true);
            focusOn(to ? to : before.value(down ? 0 : int(before.size()) - 1), down);
        } else if (next >= 0 && next < before.size()) {
            focusOn(before.at(next), down);
        } else {
            // Past the last row: what follows it in the list (a footer, the end) comes into view.
            scrollBy(list, down ? inf : -inf);
        }
        return true;
    }

    const bool forward = move == Move::PageDown || move == Move::End;
    const bool toEnd = move == Move::Home || move == Move::End;
    scrollBy(list, toEnd ? (forward ? inf : -inf) : (forward ? page : -page));
    // The row now nearest the side the view moved to, among those fully in view; with none in
    // view, the list itself holds the focus, so that the view stays where it went.
    const QList<QQuickItem *> after = stopsIn(list);
    QQuickItem *to = forward ? lastShown(after, false) : firstShown(after, false);
    const int from = stopHolding(after, focused);
    if (!toEnd && to && from >= 0) {
        // A page moves at least one row on.
        const int target = int(after.indexOf(to));
        QQuickItem *next = after.value(from + (forward ? 1 : -1), to);
        if ((forward ? target <= from : target >= from) && settles(next))
            to = next;
    }
    focusOn(to ? to : list, forward);
    return true;
}

} // namespace orvel

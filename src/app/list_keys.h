#pragma once

#include <QObject>

class QQuickItem;

namespace orvel {

// A sheet of entries (a menu: the message actions, the attach sheet) that says so with a
// property `menuKeys: true` on the item holding them moves with the arrows, Home and End, from
// the entry focused or from the sheet itself; Enter picks (the entries are controls).
//
// Up, Down, PageUp, PageDown, Home and End move through a scrolling list once the keyboard
// focus is in it: from row to row (a row being any Tab stop inside the list), a page at a time,
// or to either end, scrolling as they go; in a list without stops they scroll it. Qt Quick's
// lists move an invisible current index instead, and a plain Flickable ignores the keys.
// Installed on the application, as the keys rise from the focused row to its list: a row, a
// field or any other control that takes such a key itself keeps it. Tab follows the rows as they
// stand.
class ListKeys : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tab and Shift+Tab from a stop in `list` go to the next stop in reading order, as Qt's
    // focus chain follows the order in which the view made its rows.
    static bool tabIn(QQuickItem *list, QQuickItem *focused, bool forward);
    // Where Tab (or Shift+Tab) enters `list`: its first (last) stop in reading order.
    static QQuickItem *entryOf(QQuickItem *list, bool forward);
    // The stop Tab lands on when the chain gives `to`: the entry of a list that `to` lies in
    // and `from` does not, else `to`.
    static QQuickItem *landing(QQuickItem *to, QQuickItem *from, bool forward);
    // Moves in `list` for the key (a Move); false when the list leaves the key alone.
    static bool moveIn(QQuickItem *list, QQuickItem *focused, int moveKey);
    // The menu (`menuKeys: true`) the key reaches at `item`, with the focus in it or on the
    // popup around it.
    static QQuickItem *menuAt(QQuickItem *item, QQuickItem *focused);
    // Moves between the entries of `menu` for the key: Up and Down by line (along the entries
    // of a menu of one line), Left and Right along a line, Home and End to either end.
    static bool moveInMenu(QQuickItem *menu, QQuickItem *focused, int key);
};

} // namespace orvel

#pragma once

#include <QObject>

class QQuickItem;

namespace orvel {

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
};

} // namespace orvel

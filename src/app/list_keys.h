#pragma once

#include <QObject>

class QQuickItem;

namespace orvel {

// Up, Down, PageUp, PageDown, Home and End move through a scrolling list once the keyboard
// focus is in it: from row to row (a row being any Tab stop inside the list), a page at a time,
// or to either end, scrolling as they go; in a list without stops they scroll it. Qt Quick's
// lists move an invisible current index instead, and a plain Flickable ignores the keys.
// Installed on the application, as the keys rise from the focused row to its list: a row, a
// field or any other control that takes such a key itself keeps it.
class ListKeys : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves in `list` for the key (a Move); false when the list leaves the key alone.
    static bool moveIn(QQuickItem *list, QQuickItem *focused, int moveKey);
};

} // namespace orvel

#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

// What the views ask about the keyboard focus: whether a focused item shows it as a keyboard
// user's (the window's ring), where Tab starts inside a sheet, and placing the focus there.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The last focus a person could see showed as a keyboard user's: what opens now (a sheet
    // opened from a closing one included) was opened from the keyboard. Kept by the window's
    // focus keeper.
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboardChanged)
public:
    static KeyboardFocus &instance();
    static KeyboardFocus *create(QQmlEngine *, QJSEngine *);

    bool keyboard() const { return m_keyboard; }
    void setKeyboard(bool keyboard);

    // The item's focus is drawn as a keyboard focus: a control that Tab (not a click) focused,
    // a plain item that only Tab reaches (a row made clickable), a list the keys hold.
    Q_INVOKABLE static bool shows(const QQuickItem *item);
    // A Tab stop: what Tab lands on (a control, a field, a row made clickable).
    static bool isStop(const QQuickItem *item);
    // The first Tab stop inside `scope` in Qt's Tab order, or null.
    Q_INVOKABLE static QQuickItem *firstStopIn(QQuickItem *scope);
    // The popup's own item that holds `item` (a sheet, dialog or menu), or null.
    static QQuickItem *popupOf(const QQuickItem *item);
    // Puts the keyboard inside the popup that holds `inside` once it has opened: on `preferred`
    // when that is shown, else (opened from the keyboard, `ring`) on its first stop, showing
    // the ring when `ring`. A focus the popup placed itself (a field, the current row) stays.
    // Done after the turn, so that the popup's own handlers of `opened` come first.
    Q_INVOKABLE static void enter(QQuickItem *inside, QQuickItem *preferred, bool ring);
    // Gives the item the keyboard, showing the ring when `ring`; an item that holds it already
    // (given back by its focus scope as the popup opened) takes it again, so that it shows how
    // it came.
    Q_INVOKABLE static void give(QQuickItem *item, bool ring);
    // Once the popup that holds `inside` has closed: no control inside it keeps the focus within
    // it, so that it opens again on itself, not on the control it closed on (without the ring).
    Q_INVOKABLE static void forget(QQuickItem *inside);
    // The popup that holds `inside` starts to open: the keys it takes itself until it is up
    // (what is typed while it slides in) are kept, and go in order to the field the keyboard
    // goes to inside it (its first field, once it has opened); with no field there they are
    // dropped, so that no press typed ahead acts on a control nobody has seen. Escape and Tab
    // act at once.
    Q_INVOKABLE static void holdKeys(QQuickItem *inside);
    // The item is on screen and takes the focus: shown up to the window, enabled, and in no
    // popup that has closed.
    static bool takesFocus(const QQuickItem *item);
    // The popup of that item is open (or opening), not closed or closing.
    static bool isOpen(const QQuickItem *popupItem);

signals:
    void keyboardChanged();

private:
    KeyboardFocus() = default;
    static void enterNow(QQuickItem *inside, QQuickItem *preferred, bool ring, QQuickItem *given);
    // The keys held for the popup go to its focused field (see holdKeys).
    static void releaseKeys(QQuickItem *popup);

    bool m_keyboard = false;
};

} // namespace orvel

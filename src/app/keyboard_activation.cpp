#include "keyboard_activation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvel {

bool KeyboardActivation::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    // The rows of Qt's file dialog answer Enter themselves (a file is chosen, a folder opens)
    // and ignore Space.
    if (!focused || !focused->inherits("QQuickAbstractButton") ||
        focused->inherits("QQuickFileDialogDelegate"))
        return false;
    // The same press and release with Space, which the control turns into its click.
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(focused, &space);
    return true;
}

} // namespace orvel

/*
 * Relays window commands and state between QML and a WindowManager held through a weak pointer.
 * follow() swaps the manager and forwards its two change signals as this object's own. While the
 * pointer is null the getters answer false and the commands do nothing.
 */
#include "core/desktop/desktop_window_controls.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace orvel {

DesktopWindowControls::DesktopWindowControls(QObject *parent) : QObject(parent) {}

DesktopWindowControls *DesktopWindowControls::create(QQmlEngine *, QJSEngine *)
{
    DesktopWindowControls *controls = &instance();
    // The instance is a function-local static, so the QML engine must not take ownership: it would
    // delete an object that was never allocated with new.
    QJSEngine::setObjectOwnership(controls, QJSEngine::CppOwnership);
    return controls;
}

DesktopWindowControls &DesktopWindowControls::instance()
{
    static DesktopWindowControls controls;
    return controls;
}

void DesktopWindowControls::follow(WindowManager *manager)
{
    if (manager == m_followed)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = manager;
    if (manager) {
        connect(manager, &WindowManager::maximizedChanged, this,
                &DesktopWindowControls::maximizedChanged);
        connect(manager, &WindowManager::focusedChanged, this,
                &DesktopWindowControls::focusedChanged);
    }
    // The new manager may already differ from the old one without signalling it, so bindings are
    // told to read both values again, also when manager is null.
    emit maximizedChanged();
    emit focusedChanged();
}

bool DesktopWindowControls::isMaximized() const
{
    return m_followed && m_followed->isMaximized();
}

bool DesktopWindowControls::isFocused() const
{
    return m_followed && m_followed->isFocused();
}

void DesktopWindowControls::minimize()
{
    if (WindowManager *m = manager())
        m->minimize();
}

void DesktopWindowControls::toggleMaximize()
{
    if (WindowManager *m = manager())
        m->isMaximized() ? m->unmaximize() : m->maximize();
}

void DesktopWindowControls::close()
{
    if (WindowManager *m = manager())
        m->requestClose();
}

void DesktopWindowControls::startDragging()
{
    if (WindowManager *m = manager())
        m->startDragging();
}

void DesktopWindowControls::startResizing(int edges)
{
    if (WindowManager *m = manager())
        m->startResizing(Qt::Edges(edges));
}

} // namespace orvel

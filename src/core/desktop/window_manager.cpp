/*
 * Keeps the current manager in a weak static pointer, so current() returns null once that manager
 * is destroyed; setCurrent() also points the QML controls at it.
 */
#include "core/desktop/window_manager.h"

#include "core/desktop/desktop_window_controls.h"

namespace orvel {

QPointer<WindowManager> WindowManager::s_current;

WindowManager::~WindowManager() = default;

void WindowManager::showAndFocus()
{
    if (isMinimized())
        restore();
    show();
    focus();
}

WindowManager *WindowManager::current()
{
    return s_current.data();
}

void WindowManager::setCurrent(WindowManager *manager)
{
    s_current = manager;
    DesktopWindowControls::instance().follow(manager);
}

} // namespace orvel

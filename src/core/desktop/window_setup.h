#pragma once

#include "core/desktop/window_state_persistence.h"
#include "core/storage/store_write.h"

#include <QObject>
#include <QSizeF>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace orvel {

class BoxStore;
class Clock;
class ClockTimer;
class WindowEffectService;
class WindowManager;

// Creates the main window at start-up with the placement the user left it in, keeps that
// placement on disk while the window is moved or resized, and decides what closing does:
// hide to the tray when the tray is up, otherwise end the application.
class WindowSetup : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Orvel ID";
    static constexpr QSizeF kMinimumSize{800, 600};
    static constexpr QSizeF kDefaultSize{1280, 800};
    // A restored left or top edge further out than this brings the window back to the centre.
    static constexpr double kOffScreenLimit = -100;
    static constexpr int kSaveDelayMs = 500;

    struct Deps
    {
        std::unique_ptr<WindowManager> manager;
        std::unique_ptr<WindowEffectService> effects;
        BoxStore &boxes;
        Clock &clock;
        // The tray's availability flag, read on every close request.
        std::function<bool()> trayAvailable;
    };

    explicit WindowSetup(Deps deps, QObject *parent = nullptr);
    ~WindowSetup() override;

    // Creates, places and shows the window. Throws when the window or its box cannot be
    // made; a missing backdrop is only logged.
    QCoro::Task<> initialize();
    // From now on moves, resizes and (un)maximising save the placement, and close requests
    // come here.
    void attachStateSaver();

    WindowManager &windowManager() const { return *m_manager; }
    QQuickWindow *window() const;
    // The persistence made by initialize; null before.
    WindowStatePersistence *persistence() const { return m_persistence.get(); }

    // Listener operations (public for the window-management service and tests).
    void onWindowMoved() { scheduleSave(); }
    void onWindowResized() { scheduleSave(); }
    void onWindowMaximizedChanged() { scheduleSave(); }
    void onWindowClose();

private:
    void applyBackdrop();
    void scheduleSave();
    void saveCurrent();

    std::unique_ptr<WindowManager> m_manager;
    std::unique_ptr<WindowEffectService> m_effects;
    BoxStore &m_boxes;
    Clock &m_clock;
    std::function<bool()> m_trayAvailable;
    std::unique_ptr<WindowStatePersistence> m_persistence;
    std::unique_ptr<ClockTimer> m_saveTimer;
    StoreWriteGuard m_stateWrites{QStringLiteral("window state")};
    bool m_attached = false;
};

} // namespace orvel

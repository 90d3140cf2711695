#include "core/desktop/window_setup.h"

#include "core/desktop/window_effect_service.h"
#include "core/desktop/window_manager.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"

#include <exception>

namespace orvel {

WindowSetup::WindowSetup(Deps deps, QObject *parent)
    : QObject(parent), m_manager(std::move(deps.manager)), m_effects(std::move(deps.effects)),
      m_boxes(deps.boxes), m_clock(deps.clock), m_trayAvailable(std::move(deps.trayAvailable))
{
    m_saveTimer = std::make_unique<ClockTimer>(m_clock);
    m_saveTimer->setSingleShot(true);
    connect(m_saveTimer.get(), &ClockTimer::timeout, this, &WindowSetup::saveCurrent);
}

WindowSetup::~WindowSetup()
{
    if (WindowManager::current() == m_manager.get())
        WindowManager::setCurrent(nullptr);
}

QQuickWindow *WindowSetup::window() const
{
    return m_manager->window();
}

QCoro::Task<> WindowSetup::initialize()
{
    // 1: the window exists (hidden) from here on.
    m_manager->ensureInitialized();
    WindowManager::setCurrent(m_manager.get());

    // 2: the backdrop is a nicety; without it the window is opaque.
    applyBackdrop();

    // 3: the saved placement.
    auto persistence = std::make_unique<WindowStatePersistence>(m_boxes);
    persistence->initialize();
    const std::optional<WindowState> saved = persistence->load();
    m_persistence = std::move(persistence);

    // 4: only the lower bound applies; a window larger than the screen is the user's choice.
    const QSizeF size = saved ? QSizeF(qMax(saved->width, kMinimumSize.width()),
                                       qMax(saved->height, kMinimumSize.height()))
                              : kDefaultSize;

    // 5: prepared before it is shown.
    WindowManager &w = *m_manager;
    w.setTitleBarHidden(true);
    if (w.isFullScreen())
        w.setFullScreen(false);
    if (w.isMaximized())
        w.unmaximize();
    if (w.isMinimized())
        w.restore();
    w.setSize(size);
    if (!saved)
        w.center();
    w.setMinimumSize(kMinimumSize);
    w.setTitle(QString::fromLatin1(kTitle));

    // 6: shown, focused, and closing goes through onWindowClose from now on.
    w.show();
    w.focus();
    w.setPreventClose(true);

    // 7: back where it was, unless that is too far off the desktop.
    if (saved) {
        w.setPosition(QPointF(saved->x, saved->y));
        const QRectF bounds = w.bounds();
        if (bounds.left() < kOffScreenLimit || bounds.top() < kOffScreenLimit)
            w.center();
        if (saved->isMaximized)
            w.maximize();
    }
    co_return;
}

void WindowSetup::applyBackdrop()
{
    try {
        m_effects->initialize();
        m_effects->setEffect(WindowEffectService::Effect::Mica, QColor(0, 0, 0, 0), true);
        qCInfo(lcWindowSetup).noquote() << "[WindowSetup] Windows Mica backdrop applied";
    } catch (const std::exception &e) {
        qCInfo(lcWindowSetup).noquote()
            << "[WindowSetup] Mica init failed (downgrade to opaque): " +
                   QString::fromUtf8(e.what());
    }
}

void WindowSetup::attachStateSaver()
{
    if (m_attached)
        return;
    m_attached = true;
    connect(m_manager.get(), &WindowManager::moved, this, &WindowSetup::onWindowMoved);
    connect(m_manager.get(), &WindowManager::resized, this, &WindowSetup::onWindowResized);
    connect(m_manager.get(), &WindowManager::maximizedChanged, this,
            &WindowSetup::onWindowMaximizedChanged);
    connect(m_manager.get(), &WindowManager::closeRequested, this, &WindowSetup::onWindowClose);
}

void WindowSetup::scheduleSave()
{
    m_saveTimer->start(kSaveDelayMs);
}

void WindowSetup::saveCurrent()
{
    if (!m_persistence)
        return;
    // The bounds at the time of the save, not those of the event that started the timer.
    const QRectF bounds = m_manager->bounds();
    const bool maximized = m_manager->isMaximized();
    // A refused write keeps the previous placement; nothing the user needs to hear about.
    m_stateWrites.run([&] {
        m_persistence->save(bounds.width(), bounds.height(), bounds.left(), bounds.top(),
                            maximized);
    });
}

void WindowSetup::onWindowClose()
{
    const bool trayUp = m_trayAvailable && m_trayAvailable();
    if (m_manager->isPreventClose() && trayUp) {
        m_manager->hide();
        return;
    }
    m_manager->destroy();
}

} // namespace orvel

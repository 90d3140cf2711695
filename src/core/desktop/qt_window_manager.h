#pragma once

#include "core/desktop/window_manager.h"

#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <memory>

class QQmlEngine;

namespace orvel {

class WindowResizeGrips;

// The main window: one frameless QQuickWindow (an ApplicationWindow, so the views get the
// Material look), hidden and shown again but never recreated. Close requests come in through
// the window's `closing` signal; a close that is let through ends the application, since the
// application keeps running when its last window goes (for the tray).
class QtWindowManager final : public WindowManager
{
    Q_OBJECT
public:
    // `quit` ends the application (QCoreApplication::quit unless a test gives another).
    explicit QtWindowManager(QQmlEngine &engine, std::function<void()> quit = {},
                             QObject *parent = nullptr);
    ~QtWindowManager() override;

    void ensureInitialized() override;

    void setTitleBarHidden(bool hidden) override;
    void setTitle(const QString &title) override;
    void setSize(QSizeF size) override;
    void setMinimumSize(QSizeF size) override;
    void setPosition(QPointF topLeft) override;
    QRectF bounds() const override;
    void center() override;

    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    bool isMinimized() const override;
    void minimize() override;
    void restore() override;

    bool isVisible() const override;
    bool isFocused() const override;
    void show() override;
    void focus() override;
    void hide() override;
    void destroy() override;

    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    bool isPreventClose() const override { return m_preventClose; }
    void requestClose() override;

    void startDragging() override;
    void startResizing(Qt::Edges edges) override;

    QQuickWindow *window() const override { return m_window; }
    WindowResizeGrips *resizeGrips() const { return m_grips.get(); }

    // Whether windows can be placed at all (not under Wayland).
    static bool canPlaceWindows();

    // Called by the window's `closing` handler: whether the close may go ahead.
    Q_INVOKABLE bool allowClose();

private:
    void onStatesChanged();
    QQuickWindow &win() const;

    QQmlEngine &m_engine;
    std::function<void()> m_quit;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<WindowResizeGrips> m_grips;
    bool m_preventClose = false;
    bool m_wasMaximized = false;
};

} // namespace orvel

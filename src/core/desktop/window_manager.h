#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QQuickWindow;

namespace orvel {

// The operations the client needs from the desktop's window management, over the one main
// window. Sizes and positions are logical pixels of the outer (frameless) window. Where the
// platform cannot place windows (Wayland) positions read as 0 and moves do nothing.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    explicit WindowManager(QObject *parent = nullptr) : QObject(parent) {}
    ~WindowManager() override;

    // Creates the window (hidden) when it does not exist yet; throws when it cannot.
    virtual void ensureInitialized() = 0;

    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setSize(QSizeF size) = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    virtual void setPosition(QPointF topLeft) = 0;
    virtual QRectF bounds() const = 0;
    // Centres the window on the display under the pointer, within its work area.
    virtual void center() = 0;

    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void minimize() = 0;
    // Back from minimised, to the state it had before.
    virtual void restore() = 0;

    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    // Takes the window away for good, which ends the application.
    virtual void destroy() = 0;

    // While on, a close request reaches closeRequested() instead of closing the window.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    // An ordinary close request, as the system's close would send it.
    virtual void requestClose() = 0;

    // Hands the pointer to the system to move or resize the window (frameless windows have
    // no borders of their own).
    virtual void startDragging() = 0;
    virtual void startResizing(Qt::Edges edges) = 0;

    // The window itself, when there is a real one.
    virtual QQuickWindow *window() const { return nullptr; }

    // Shows the window (restoring it when minimised or hidden to the tray) and focuses it.
    void showAndFocus();

    // The manager of the main window, for the views (none until one is installed).
    static WindowManager *current();
    static void setCurrent(WindowManager *manager);

signals:
    void moved();
    void resized();
    void maximizedChanged();
    void focusedChanged();
    // A close request while close interception is on.
    void closeRequested();

private:
    static QPointer<WindowManager> s_current;
};

} // namespace orvel

#pragma once

#include "core/desktop/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvel {

// The main window's operations for the views (title bar, window buttons, drag area):
// `DesktopWindow.minimize()`, `.toggleMaximize()`, `.close()`, `.startDragging()`,
// `.startResizing(Qt.LeftEdge | Qt.TopEdge)`. It follows whichever window manager is
// current and does nothing while there is none (views shown on their own in tests).
class DesktopWindowControls : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopWindow)
    QML_SINGLETON
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool focused READ isFocused NOTIFY focusedChanged)
public:
    // The one instance (QML takes it through create(); Qt 6.4 would construct its own if
    // the constructor were public).
    static DesktopWindowControls *create(QQmlEngine *, QJSEngine *);
    static DesktopWindowControls &instance();

    bool isMaximized() const;
    bool isFocused() const;

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    // An ordinary close request: hides to the tray or ends the application.
    Q_INVOKABLE void close();
    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void startResizing(int edges);

    // Called when the current window manager changes.
    void follow(WindowManager *manager);

signals:
    void maximizedChanged();
    void focusedChanged();

private:
    explicit DesktopWindowControls(QObject *parent = nullptr);
    WindowManager *manager() const { return m_followed; }
    QPointer<WindowManager> m_followed;
};

} // namespace orvel

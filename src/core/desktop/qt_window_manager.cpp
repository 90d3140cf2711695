/*
 * Runs the main window as a QQuickWindow built from inline QML. ensureInitialized() has to come
 * first: most operations reach the window through win(), which throws std::logic_error until it
 * exists. Window signals are forwarded as WindowManager signals, with state changes filtered
 * through onStatesChanged(). A close travels from the window's closing handler to allowClose(),
 * which either reports closeRequested() or lets it pass and schedules m_quit.
 */
#include "core/desktop/qt_window_manager.h"

#include "core/desktop/resize_grips.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

namespace orvel {

namespace {

// The closing handler calls allowClose() on closeGuard by name at run time, so that method must
// stay invokable and keep its name. With a null guard every close is accepted.
const char *const kWindowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    objectName: "mainWindow"
    title: "Orvel ID"
    width: 1280
    height: 800
    visible: false
    property bool darkTheme: true
    // The theme's colours, for what the window holds outside the root view: popups on the
    // overlay take their accent and text colours from here.
    property color accentColor: "#167EF2"
    property color backgroundColor: "#0A1628"
    property color foregroundColor: "#E2E8F0"
    property color surfaceColor: "#111D33"
    property color secondaryTextColor: "#94A3B8"
    property color borderColor: "#1E293B"
    property QtObject closeGuard: null
    Material.theme: darkTheme ? Material.Dark : Material.Light
    Material.primary: accentColor
    Material.accent: accentColor
    Material.background: backgroundColor
    Material.foreground: foregroundColor
    // Qt's own dialogs (the file dialog) draw with the palette, not the style's theme:
    // without it they keep a light body, with light text on it, in the dark theme.
    palette.window: backgroundColor
    palette.windowText: foregroundColor
    palette.base: surfaceColor
    palette.alternateBase: backgroundColor
    palette.text: foregroundColor
    palette.button: surfaceColor
    palette.buttonText: foregroundColor
    palette.light: surfaceColor
    palette.midlight: Qt.tint(surfaceColor, Qt.rgba(foregroundColor.r, foregroundColor.g, foregroundColor.b, 0.08))
    palette.mid: borderColor
    palette.dark: borderColor
    palette.highlight: accentColor
    palette.highlightedText: "white"
    palette.placeholderText: secondaryTextColor
    palette.toolTipBase: surfaceColor
    palette.toolTipText: foregroundColor
    // Labels are shown as written (the style would upper-case every button).
    font.capitalization: Font.MixedCase
    onClosing: function (close) {
        close.accepted = closeGuard ? closeGuard.allowClose() : true
    }
}
)";

// The largest size a window takes (Qt's own limit).
constexpr int kMaxWindowSize = (1 << 24) - 1;

// Saved sizes and positions come from disk: keep them inside what a window can take.
int toPixels(qreal value, int low, int high)
{
    // NaN is the one value unequal to itself, and clamping cannot give it a sensible place, so it
    // becomes low. Everything else is clamped before rounding, which keeps the result inside int:
    // with low 1, -5 gives 1 and 2.6 gives 3.
    if (!(value == value)) // NaN
        return low;
    return qRound(qBound(qreal(low), value, qreal(high)));
}

} // namespace

QtWindowManager::QtWindowManager(QQmlEngine &engine, std::function<void()> quit, QObject *parent)
    : WindowManager(parent), m_engine(engine), m_quit(std::move(quit))
{
    // Calling an empty std::function throws std::bad_function_call, so m_quit is given a target
    // here and is called elsewhere without a check.
    if (!m_quit)
        m_quit = [] { QCoreApplication::quit(); };
}

QtWindowManager::~QtWindowManager()
{
    // The grips are items inside the window, so they go first. The window has no parent and is
    // deleted here; the weak pointer makes that harmless when it was never created or is already
    // gone.
    m_grips.reset();
    delete m_window.data();
}

bool QtWindowManager::canPlaceWindows()
{
    // A prefix match, so variants such as wayland-egl count as well.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void QtWindowManager::ensureInitialized()
{
    if (m_window)
        return;
    QQmlComponent component(&m_engine);
    component.setData(kWindowQml, QUrl(QStringLiteral("qrc:/orvel/MainWindow.qml")));
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("closeGuard"), QVariant::fromValue<QObject *>(this)}});
    // The cast gives null both when creation failed and when the root object is not a window;
    // deleting made covers the two cases, since deleting null does nothing.
    auto *window = qobject_cast<QQuickWindow *>(made);
    if (!window) {
        delete made;
        throw std::runtime_error(
            ("cannot create the main window: " + component.errorString()).toStdString());
    }
    // Must be set before isMaximized() is called, because that goes through win() and would throw.
    // m_wasMaximized then holds the starting state that onStatesChanged() compares with.
    m_window = window;
    m_wasMaximized = isMaximized();
    connect(window, &QWindow::xChanged, this, &WindowManager::moved);
    connect(window, &QWindow::yChanged, this, &WindowManager::moved);
    connect(window, &QWindow::widthChanged, this, &WindowManager::resized);
    connect(window, &QWindow::heightChanged, this, &WindowManager::resized);
    connect(window, &QWindow::windowStateChanged, this, &QtWindowManager::onStatesChanged);
    connect(window, &QWindow::activeChanged, this, &WindowManager::focusedChanged);
    // The handler captures this, which is sound because the grips are owned by this object and are
    // destroyed before the window.
    m_grips = std::make_unique<WindowResizeGrips>(
        *window, [this](Qt::Edges edges) { startResizing(edges); });
}

QQuickWindow &QtWindowManager::win() const
{
    if (!m_window)
        throw std::logic_error("the main window does not exist");
    return *m_window;
}

void QtWindowManager::onStatesChanged()
{
    // Runs for every state change, while maximizedChanged() is emitted only when the maximised
    // flag itself flips. Minimising a maximised window through minimize() keeps that flag, so
    // listeners hear nothing.
    const Qt::WindowStates states = win().windowStates();
    if (m_grips)
        m_grips->setEnabled(!(states & (Qt::WindowMaximized | Qt::WindowFullScreen)));
    const bool maximized = states & Qt::WindowMaximized;
    if (maximized != m_wasMaximized) {
        m_wasMaximized = maximized;
        emit maximizedChanged();
    }
}

void QtWindowManager::setTitleBarHidden(bool hidden)
{
    win().setFlag(Qt::FramelessWindowHint, hidden);
}

void QtWindowManager::setTitle(const QString &title)
{
    win().setTitle(title);
}

void QtWindowManager::setSize(QSizeF size)
{
    // A window is kept at least 1 pixel wide and high, whereas a minimum size may be 0, meaning no
    // lower bound.
    win().resize(toPixels(size.width(), 1, kMaxWindowSize),
                 toPixels(size.height(), 1, kMaxWindowSize));
}

void QtWindowManager::setMinimumSize(QSizeF size)
{
    win().setMinimumSize(QSize(toPixels(size.width(), 0, kMaxWindowSize),
                               toPixels(size.height(), 0, kMaxWindowSize)));
}

void QtWindowManager::setPosition(QPointF topLeft)
{
    if (!canPlaceWindows())
        return;
    // Far enough to cover any desktop, small enough that x + width cannot overflow.
    constexpr int kLimit = 1 << 24;
    // At the extremes 16777216 + 16777215 = 33554431, well within a 32-bit int.
    win().setFramePosition(
        QPoint(toPixels(topLeft.x(), -kLimit, kLimit), toPixels(topLeft.y(), -kLimit, kLimit)));
}

QRectF QtWindowManager::bounds() const
{
    const QRect frame = win().frameGeometry();
    if (!canPlaceWindows())
        return QRectF(QPointF(0, 0), QSizeF(frame.size()));
    return QRectF(frame);
}

void QtWindowManager::center()
{
    if (!canPlaceWindows())
        return;
    QQuickWindow &w = win();
    // screenAt() gives null when the pointer is on no screen; the window's own screen is tried
    // next, then the primary one. With no screen at all the window stays where it is.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = w.frameGeometry().size();
    // The area's origin is added because screens share one coordinate space. A 1280x800 frame in a
    // 1920x1040 area starting at (1920, 0) lands at (1920 + 320, 0 + 120) = (2240, 120).
    w.setFramePosition(QPoint(area.x() + (area.width() - size.width()) / 2,
                              area.y() + (area.height() - size.height()) / 2));
}

bool QtWindowManager::isFullScreen() const
{
    return win().windowStates() & Qt::WindowFullScreen;
}

void QtWindowManager::setFullScreen(bool fullScreen)
{
    QQuickWindow &w = win();
    // Only the full-screen flag changes, so a window that was maximised before is maximised again
    // on leaving full screen.
    w.setWindowStates(fullScreen ? (w.windowStates() | Qt::WindowFullScreen)
                                 : (w.windowStates() & ~Qt::WindowFullScreen));
}

bool QtWindowManager::isMaximized() const
{
    return win().windowStates() & Qt::WindowMaximized;
}

void QtWindowManager::maximize()
{
    QQuickWindow &w = win();
    // The minimised flag is cleared too, since it takes precedence over the others and would keep
    // the window out of sight.
    w.setWindowStates((w.windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowManager::unmaximize()
{
    QQuickWindow &w = win();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const
{
    return win().windowStates() & Qt::WindowMinimized;
}

void QtWindowManager::minimize()
{
    QQuickWindow &w = win();
    w.setWindowStates(w.windowStates() | Qt::WindowMinimized);
}

void QtWindowManager::restore()
{
    QQuickWindow &w = win();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
}

bool QtWindowManager::isVisible() const
{
    // Unlike the state getters that use win(), this and isFocused() may be called before the
    // window exists and answer false.
    return m_window && m_window->isVisible();
}

bool QtWindowManager::isFocused() const
{
    return m_window && m_window->isActive();
}

void QtWindowManager::show()
{
    win().show();
}

void QtWindowManager::focus()
{
    QQuickWindow &w = win();
    w.raise();
    w.requestActivate();
}

void QtWindowManager::hide()
{
    win().hide();
}

void QtWindowManager::destroy()
{
    // Interception is switched off first, so a close that arrives while the application is
    // quitting is let through. The window is only hidden here; the destructor deletes it.
    m_preventClose = false;
    if (m_window)
        m_window->hide();
    m_quit();
}

void QtWindowManager::requestClose()
{
    // Through the window, so this takes the same way as the system's close.
    if (m_window)
        m_window->close();
}

void QtWindowManager::startDragging()
{
    // The system takes over the pointer from here, so this is meant to be called while a mouse
    // button is held down.
    win().startSystemMove();
}

void QtWindowManager::startResizing(Qt::Edges edges)
{
    win().startSystemResize(edges);
}

bool QtWindowManager::allowClose()
{
    // Runs inside the closing handler, and the result becomes close.accepted. Both outcomes act
    // from a zero timer, after the handler has returned; with this as context, neither callback
    // runs once the manager is destroyed.
    if (m_preventClose) {
        // Outside the close event: the listener may hide or end the window.
        QTimer::singleShot(0, this, [this] { emit closeRequested(); });
        return false;
    }
    // Nothing else keeps the application running once its only window is closed.
    QTimer::singleShot(0, this, [this] { m_quit(); });
    return true;
}

} // namespace orvel

/*
 * Stands in for the desktop services in tests: window, tray, notifications and read states. Each
 * fake keeps its state in public members, which a test sets beforehand to script behaviour and
 * reads afterwards to see what was asked. Failures are scripted through strings: an empty one
 * means success, and a matching or non-empty one makes the operation throw before it changes
 * anything. The asynchronous fakes are coroutines, and finishValue() runs such a task from an
 * ordinary test function by spinning the event loop until it has a value or an error.
 */
#pragma once

#include "core/desktop/window_manager.h"
#include "core/desktop_tray/tray_facility.h"
#include "core/notifications/notification_facility.h"
#include "core/notifications/notification_service.h"
#include "support/run_task.h"

#include <QStringList>
#include <QTest>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace orvel::test {

// Waits for a task and returns its value. A failure inside the task is thrown again as
// std::runtime_error with the same text, so the original exception type is lost; a task still
// pending after timeoutMs throws too.
template <typename T> T finishValue(QCoro::Task<T> task, int timeoutMs = 5000)
{
    // An optional tells "no value yet" from any real value and spares T a default constructor.
    std::optional<T> out;
    QString error;
    // Takes everything as parameters because these are copied into the coroutine's frame, whereas
    // captures would stay in the lambda object.
    auto wrap = [](QCoro::Task<T> t, std::optional<T> *o, QString *e) -> QCoro::Task<> {
        try {
            *o = co_await std::move(t);
        } catch (const std::exception &ex) {
            *e = QString::fromUtf8(ex.what());
        }
    };
    // The wrapper starts running at once. A task that never suspends has filled in the result
    // before the wait below begins.
    wrap(std::move(task), &out, &error);
    if (!QTest::qWaitFor([&] { return out.has_value() || !error.isEmpty(); }, timeoutMs))
        throw std::runtime_error("task did not finish");
    // The wait ended without a value, so an error text must be what ended it.
    if (!out)
        throw std::runtime_error(error.toStdString());
    return *out;
}

// A window manager that records what it is asked, on a 1920x1080 screen whose work area
// ends above a 40 px panel.
class FakeWindowManager final : public WindowManager
{
    Q_OBJECT
public:
    // One text per request, in the order they came, so a test can compare a whole sequence, for
    // example "size 800x600" followed by "center".
    QStringList calls;
    QRectF rect{0, 0, 640, 480};
    QRectF workArea{0, 0, 1920, 1040};
    bool fullScreen = false;
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool focused = false;
    bool preventClose = false;
    int destroyed = 0;

    void ensureInitialized() override { calls << QStringLiteral("init"); }
    void setTitleBarHidden(bool hidden) override
    {
        calls << (hidden ? QStringLiteral("frameless") : QStringLiteral("framed"));
    }
    void setTitle(const QString &title) override { calls << QStringLiteral("title ") + title; }
    // Keeps the top left corner and changes only the extent of rect.
    void setSize(QSizeF size) override
    {
        rect.setSize(size);
        calls << QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
    }
    // Recorded only: rect is not enlarged when it is smaller than the minimum.
    void setMinimumSize(QSizeF size) override
    {
        calls << QStringLiteral("minimum %1x%2").arg(size.width()).arg(size.height());
    }
    void setPosition(QPointF p) override
    {
        rect.moveTopLeft(p);
        calls << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y());
    }
    QRectF bounds() const override { return rect; }
    void center() override
    {
        // Centres within the work area, not the screen. The initial 640x480 window ends up with
        // its top left corner at 640,280, since the centre of 1920x1040 is 960,520.
        rect.moveCenter(workArea.center());
        calls << QStringLiteral("center");
    }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override
    {
        fullScreen = on;
        calls << (on ? QStringLiteral("fullscreen") : QStringLiteral("leave fullscreen"));
    }
    bool isMaximized() const override { return maximized; }
    void maximize() override
    {
        maximized = true;
        calls << QStringLiteral("maximize");
    }
    void unmaximize() override
    {
        maximized = false;
        calls << QStringLiteral("unmaximize");
    }
    bool isMinimized() const override { return minimized; }
    void minimize() override
    {
        minimized = true;
        calls << QStringLiteral("minimize");
    }
    void restore() override
    {
        minimized = false;
        calls << QStringLiteral("restore");
    }
    bool isVisible() const override { return visible; }
    bool isFocused() const override { return focused; }
    // Showing does not give focus or undo minimizing; those need their own calls.
    void show() override
    {
        visible = true;
        calls << QStringLiteral("show");
    }
    void focus() override
    {
        focused = true;
        calls << QStringLiteral("focus");
    }
    // A hidden window cannot keep the focus, so both flags are cleared.
    void hide() override
    {
        visible = false;
        focused = false;
        calls << QStringLiteral("hide");
    }
    void destroy() override
    {
        visible = false;
        // Counted, so that a test can tell one destroy from a repeated one.
        ++destroyed;
        calls << QStringLiteral("destroy");
    }
    void setPreventClose(bool on) override
    {
        preventClose = on;
        calls << (on ? QStringLiteral("prevent close") : QStringLiteral("allow close"));
    }
    bool isPreventClose() const override { return preventClose; }
    // Asks as a user closing the window would. closeRequested is emitted only while closing is
    // prevented; otherwise the request is just recorded, and visible stays as it was.
    void requestClose() override
    {
        calls << QStringLiteral("request close");
        if (preventClose)
            emit closeRequested();
    }
    void startDragging() override { calls << QStringLiteral("drag"); }
    void startResizing(Qt::Edges edges) override
    {
        // The edges are written as their combined flag value: top (1) with left (2) gives "resize
        // 3".
        calls << QStringLiteral("resize %1").arg(int(edges));
    }
};

// A tray that records what it shows; `failOn` names an operation that throws.
class FakeTrayFacility final : public TrayFacility
{
    Q_OBJECT
public:
    QString icon;
    QString toolTip;
    QList<TrayMenuItem> menu;
    bool shown = false;
    int destroyed = 0;
    // Takes "icon", "tooltip" or "menu". destroy() does not look at it and so cannot be made to
    // fail.
    QString failOn;

    void setIcon(const QString &assetPath) override
    {
        // Checked before any change, so a failed call leaves the earlier icon and the shown flag
        // as they were.
        failIf(QStringLiteral("icon"));
        icon = assetPath;
        // Setting an icon is what makes this tray count as shown; a tooltip or menu alone does
        // not.
        shown = true;
    }
    void setToolTip(const QString &text) override
    {
        failIf(QStringLiteral("tooltip"));
        toolTip = text;
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        failIf(QStringLiteral("menu"));
        menu = items;
    }
    void destroy() override
    {
        ++destroyed;
        shown = false;
    }

private:
    void failIf(const QString &what)
    {
        if (failOn == what)
            throw std::runtime_error(("cannot set the " + what).toStdString());
    }
};

// A notification facility that records shows and cancels.
class FakeNotificationFacility final : public NotificationFacility
{
    Q_OBJECT
public:
    struct Shown
    {
        int id;
        QString title;
        QString body;
        QString payload;
    };
    int initialized = 0;
    QString actionName;
    QList<Shown> shown;
    QList<int> cancelled;
    // This text and the two below are each the message their operation throws with; empty lets it
    // succeed.
    QString failInit;
    QString failShow;
    QString failCancel;

    // A throw inside the coroutine is kept in the task and reaches the caller when it awaits, not
    // at the call itself. Failed attempts are not counted in initialized.
    QCoro::Task<> initialize(QString defaultActionName) override
    {
        if (!failInit.isEmpty())
            throw std::runtime_error(failInit.toStdString());
        ++initialized;
        actionName = defaultActionName;
        co_return;
    }
    QCoro::Task<> show(int id, QString title, QString body, QString payload) override
    {
        if (!failShow.isEmpty())
            throw std::runtime_error(failShow.toStdString());
        shown.append(Shown{id, title, body, payload});
        co_return;
    }
    QCoro::Task<> cancel(int id) override
    {
        if (!failCancel.isEmpty())
            throw std::runtime_error(failCancel.toStdString());
        cancelled.append(id);
        co_return;
    }
};

// Read states that are answered when the test releases them (or at once).
class FakeReadStateSource final : public QObject, public ReadStateSource
{
    Q_OBJECT
public:
    QList<ConversationUnread> states;
    QString failWith;
    // When set, a fetch stays suspended until released() is emitted, which lets a test act while
    // the request is still under way.
    bool holdUntilReleased = false;

    QCoro::Task<QList<ConversationUnread>> fetchReadState() override
    {
        // The failure text and the states are read only after the release, so a test can still
        // change them during the wait. The signal must be emitted after the fetch has begun, since
        // an earlier emission is not remembered.
        if (holdUntilReleased)
            co_await qCoro(this, &FakeReadStateSource::released);
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
        co_return states;
    }

signals:
    void released();
};

} // namespace orvel::test

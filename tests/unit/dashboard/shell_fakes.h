/*
 * Stands in for the messenger state, the socket and the call sheets so that a real
 * DesktopShellController can be driven by hand. A test changes a fake's fields or emits its
 * signals, advances the fake clock, then reads what was recorded: events, ended calls, locations
 * and sheets. Plain field writes emit nothing, so the controller hears of a change only through
 * setInvite(), drop(), refuse() or comeBack(). The harness wires all this together and owns the
 * controller and the sheets.
 */
#pragma once

#include "features/dashboard/presentation/desktop_shell_controller.h"
#include "features/dashboard/presentation/shell_messenger.h"
#include "support/fake_clock.h"

#include <QStringList>
#include <memory>

namespace orvel::test {

// A messenger state holder whose state the test sets; it records the events it gets.
class FakeShellMessenger final : public ShellMessengerState
{
    Q_OBJECT
public:
    bool connected = false;
    std::optional<QString> currentUser;
    std::optional<QVariantMap> invite;
    QStringList events; // "ConnectMessenger(token,user)", "DismissCallInvite"

    bool isConnected() const override { return connected; }
    std::optional<QString> currentUserId() const override { return currentUser; }
    std::optional<QVariantMap> pendingCallInvite() const override { return invite; }
    // Only records the call: connected and currentUser stay as the test left them. Without a user
    // the entry ends in a dash, as in "ConnectMessenger(tok,-)".
    void connectMessenger(const QString &token, const std::optional<QString> &userId) override
    {
        events << QStringLiteral("ConnectMessenger(%1,%2)")
                      .arg(token, userId.value_or(QStringLiteral("-")));
    }
    void dismissCallInvite() override
    {
        events << QStringLiteral("DismissCallInvite");
        // The state holder clears the invitation, as the real one does.
        setInvite(std::nullopt);
    }

    void setInvite(std::optional<QVariantMap> next)
    {
        // Stored before the signal, so a slot that reads pendingCallInvite() gets the new value.
        invite = std::move(next);
        emit stateChanged();
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

class FakeShellRealtime final : public ShellRealtime
{
    Q_OBJECT
public:
    bool connected = false;
    bool failSend = false;
    QStringList callEnded; // "conversation|room"

    bool isConnected() const override { return connected; }
    void sendCallEnded(const QString &conversationId, const QString &roomName) override
    {
        // Throws before recording, so callEnded holds only the sends that succeeded.
        if (failSend)
            throw std::runtime_error("socket gone");
        callEnded << conversationId + u'|' + roomName;
    }
    // Leaves the connected flag alone; a test that wants isConnected() to be false sets it itself.
    void drop() { emit disconnected(); }
    void refuse()
    {
        connected = false;
        emit refused();
    }
    void comeBack()
    {
        connected = true;
        // Qualified because the bool member of the same name hides the base class's signal.
        emit ShellRealtime::connected();
    }
};

// A sheet view like a Popup: open(), close() and closed() (here at once).
class FakeSheet final : public QObject
{
    Q_OBJECT
public:
    explicit FakeSheet(QVariantMap call) : shown(std::move(call)) {}
    QVariantMap shown;
    bool isOpen = false;
    Q_INVOKABLE void open() { isOpen = true; }
    Q_INVOKABLE void close()
    {
        if (!isOpen)
            return;
        // Cleared before the signal, so a close() made from a slot returns early and closed()
        // comes once per opening.
        isOpen = false;
        emit closed();
    }
signals:
    void closed();
};

struct Pushed
{
    QString location;
    QVariantMap extra;
};

// A controller over fakes, with a stored token "tok" and user "u1" unless changed.
struct ShellHarness
{
    FakeShellMessenger messenger;
    FakeShellRealtime realtime;
    FakeClock clock;
    std::optional<QString> token = QStringLiteral("tok");
    std::optional<QString> userId = QStringLiteral("u1");
    bool storeFails = false;
    double random = 1.0; // the retries' jitter: 1 waits the whole delay, 0 half of it
    QStringList went;
    QList<Pushed> pushed;
    // Each pointer turns null if its sheet is deleted elsewhere, so the destructor cannot delete
    // it twice.
    QList<QPointer<FakeSheet>> sheets;
    std::unique_ptr<DesktopShellController> controller;

    ShellHarness()
    {
        DesktopShellController::Deps deps;
        deps.messenger = &messenger;
        deps.realtime = &realtime;
        deps.clock = &clock;
        // The callbacks read the harness's fields at each call, so a test may change token,
        // storeFails or random after construction.
        deps.accessToken = [this] {
            if (storeFails)
                throw std::runtime_error("store locked");
            return token;
        };
        deps.userId = [this] { return userId; };
        deps.go = [this](const QString &l) { went << l; };
        deps.push = [this](const QString &l, const QVariantMap &e) { pushed << Pushed{l, e}; };
        deps.unknownCallerName = [] { return QStringLiteral("User"); };
        deps.random = [this] { return random; };
        controller = std::make_unique<DesktopShellController>(std::move(deps));
        controller->setSheetFactory([this](const QVariantMap &call) -> QObject * {
            auto *sheet = new FakeSheet(call);
            sheets << sheet;
            return sheet;
        });
    }
    ~ShellHarness()
    {
        // The controller goes first, while the fakes and sheets it was given still exist.
        controller.reset();
        for (const QPointer<FakeSheet> &s : sheets)
            delete s.data();
    }

    int openSheets() const
    {
        int n = 0;
        for (const QPointer<FakeSheet> &s : sheets)
            n += s && s->isOpen ? 1 : 0;
        return n;
    }
};

} // namespace orvel::test

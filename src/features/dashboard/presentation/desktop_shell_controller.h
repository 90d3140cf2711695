#pragma once

#include "core/utils/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

namespace orvel {

class ShellMessengerState;
class ShellRealtime;

// One entry of the activity bar.
struct ActivityEntry
{
    QString icon; // Material icon name
    QString label;
    QString route;
};

// An incoming call as the sheet shows it and answers it.
struct IncomingCall
{
    QString callerName;
    std::optional<QString> callerAvatar;
    QString roomName;
    QString conversationId;
    std::optional<QString> e2eeKey;

    // `fallbackName` stands in for a missing "fromUserName".
    static IncomingCall fromInvite(const QVariantMap &invite, const QString &fallbackName);
    bool operator==(const IncomingCall &) const = default;
};

// The call screen's location for answering `call`, and what it carries in memory: the
// end-to-end key goes under "e2ee" in the extra value, never into the location (which is
// logged and kept in the navigation history).
struct CallRoute
{
    QString location;
    QVariantMap extra;
    static CallRoute answering(const IncomingCall &call);
    // A new outgoing call from a conversation, and joining its running group call. Every
    // value is percent-encoded whole, so a name cannot add query keys.
    static CallRoute outgoing(const QString &conversationId, const std::optional<QString> &callee,
                              const std::optional<QString> &calleeAvatar,
                              const std::optional<QString> &calleeId);
    static CallRoute joining(const QString &roomName, const QString &conversationId,
                             const std::optional<QString> &callee,
                             const std::optional<QString> &calleeAvatar,
                             const std::optional<QString> &calleeId);
};

// The logic of the desktop shell, one per shell instance: section titles and selection, the
// messenger's connection while the shell is shown, and the incoming-call sheet.
//
// A sheet's view comes from the sheet factory: any object with open() and close() methods and
// a closed() signal (a Popup). The shell's view installs one that makes the QML sheet over
// its window; the sheet outlives the shell's view.
class DesktopShellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for each shell by its route")
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QString title READ title NOTIFY locationChanged)
    Q_PROPERTY(QVariantList activityEntries READ activityEntriesForQml CONSTANT)
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    // The realtime connection is down (refused, or still lost after the reconnect check):
    // the shell says so and offers a retry.
    Q_PROPERTY(bool realtimeDown READ isRealtimeDown NOTIFY realtimeChanged)
    // A connect the shell started is under way.
    Q_PROPERTY(bool realtimeRetrying READ isRealtimeRetrying NOTIFY realtimeChanged)
public:
    struct Deps
    {
        ShellMessengerState *messenger = nullptr;
        ShellRealtime *realtime = nullptr;
        Clock *clock = nullptr;
        // The stored access token and user id; either may throw.
        std::function<std::optional<QString>()> accessToken;
        std::function<std::optional<QString>()> userId;
        // Replace the location / put a location with an extra value on top.
        std::function<void(const QString &location)> go;
        std::function<void(const QString &location, const QVariantMap &extra)> push;
        // The caller's name when the invitation has none (the localized "User").
        std::function<QString()> unknownCallerName;
        // Uniform in [0, 1), for the jitter of the retries; empty: the system's generator.
        std::function<double()> random;
    };

    static constexpr qint64 kReconnectCheckMs = 5000;
    // After a refusal the shell connects again after a growing delay: the n-th retry waits
    // between half and all of min(base × 2^n, max), so clients refused together spread out.
    static constexpr qint64 kRetryBaseMs = 2000;
    static constexpr qint64 kRetryMaxMs = 60000;
    // How long a retry counts as under way without an answer (the socket's connect time-out).
    static constexpr qint64 kRetryAttemptMs = 10000;
    // A retry the banner's button started counts as under way at least this long, however
    // fast the service refuses it: presses meanwhile start nothing.
    static constexpr qint64 kPressedRetryMs = kRetryBaseMs;
    // Makes the view of a sheet for an incoming call ("callerName", "callerAvatar" when
    // present, "roomName"); null for none.
    using SheetFactory = std::function<QObject *(const QVariantMap &call)>;

    explicit DesktopShellController(Deps deps, QObject *parent = nullptr);
    ~DesktopShellController() override;

    static const std::vector<ActivityEntry> &activityEntries();
    // The title bar's section name for a location (a path without query).
    static QString titleFor(const QString &location);
    // Whether the activity entry of `entryRoute` is selected at `location`.
    static bool isSelected(const QString &entryRoute, const QString &location);

    QString location() const { return m_location; }
    void setLocation(const QString &location);
    QString title() const { return titleFor(m_location); }
    Q_INVOKABLE bool selected(const QString &entryRoute) const
    {
        return isSelected(entryRoute, m_location);
    }
    // An activity entry was tapped: its route replaces the location.
    Q_INVOKABLE void openSection(const QString &route);

    // Whether the shell's view is on screen; hiding it for good ends the disconnect
    // subscription, and nothing is sent for it afterwards.
    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    // Connects the messenger and starts listening for dropped connections, once per shell.
    void start();
    // start() after the next frame of `item`'s window (at once without a window).
    Q_INVOKABLE void startAfterFirstFrame(QQuickItem *item);
    bool isStarted() const { return m_started; }

    bool isRealtimeDown() const { return m_realtimeDown; }
    bool isRealtimeRetrying() const { return m_retrying; }
    // Connects again now (the banner's button), in place of the attempt waited for; the delays
    // still grow. Nothing while an attempt is under way.
    Q_INVOKABLE void retryRealtime();
    // The delay before the retry after `attempt` earlier ones, jitter included.
    qint64 retryDelay(int attempt) const;

    // The incoming-call sheet.
    std::optional<QString> shownRoomName() const { return m_shownRoom; }
    void setSheetFactory(SheetFactory factory) { m_sheetFactory = std::move(factory); }
    // Sheets become IncomingCallSheet views over `item`'s window, made in its engine's root
    // context so they keep working when the shell's view goes.
    Q_INVOKABLE void showSheetsOver(QQuickItem *item);
    Q_INVOKABLE void accept(QObject *view);
    Q_INVOKABLE void decline(QObject *view);
    // Signing out: open sheets belong to the previous account and close, sending nothing.
    void signedOut();
    int openSheetCount() const { return int(m_sheets.size()); }

signals:
    void locationChanged();
    void shownChanged();
    void realtimeChanged();

private slots:
    void onViewClosed();

private:
    struct Sheet
    {
        quint64 id = 0;
        IncomingCall call;
        QObject *viewKey = nullptr; // identifies the view, also while it is being destroyed
        QPointer<QObject> view;
        bool closing = false;
    };

    QVariantList activityEntriesForQml() const;
    // `afterFailure`: the connection is known to be down, so a messenger state that still says
    // connected for this user does not stop it.
    void runConnect(bool afterFailure = false);
    void onDisconnected();
    void onRefused();
    void onConnected();
    void connectAgain();
    void armAttemptTimer();
    void setRealtime(bool down, bool retrying);
    void cancelRetry();
    void onMessengerState();
    void openSheet(const IncomingCall &call);
    void attachSheet(quint64 id, QObject *view);
    void closeSheet(quint64 id);
    void onSheetClosed(quint64 id);
    Sheet *sheetFor(QObject *view);

    Deps m_deps;
    QString m_location;
    bool m_shown = true;
    bool m_started = false;
    QMetaObject::Connection m_disconnects;
    QMetaObject::Connection m_refusals;
    QMetaObject::Connection m_connects;
    std::vector<Clock::TimerId> m_timers;
    bool m_realtimeDown = false;
    bool m_retrying = false;
    int m_retryAttempts = 0;
    Clock::TimerId m_retryTimer = 0;
    Clock::TimerId m_attemptTimer = 0;
    // The span of a pressed retry (kPressedRetryMs); a refusal within it is shown at its end.
    Clock::TimerId m_pressedTimer = 0;

    std::optional<QVariantMap> m_lastInvite;
    std::optional<QString> m_shownRoom;
    quint64 m_shownSheet = 0;
    quint64 m_nextSheet = 1;
    std::vector<Sheet> m_sheets;
    SheetFactory m_sheetFactory;
};

} // namespace orvel

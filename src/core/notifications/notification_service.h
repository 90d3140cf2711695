#pragma once

#include "core/platform/adapters/call_kit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class DesktopNotificationsService;
class DesktopTrayService;

// The unread count of one conversation, as GET "/messenger/read-state" answers it.
struct ConversationUnread
{
    QString conversationId;
    qint64 unread = 0;

    bool operator==(const ConversationUnread &) const = default;
};

// Where reconciliation reads the read state of every conversation (the messenger's REST
// data source). Throws on failure.
class ReadStateSource
{
public:
    virtual ~ReadStateSource() = default;
    virtual QCoro::Task<QList<ConversationUnread>> fetchReadState() = 0;
};

// The process-wide stream of the system's call-UI events.
class CallEventStream : public QObject
{
    Q_OBJECT
signals:
    void callKitEvent(const orvel::CallKitEvent &event);
};

// Keeps the messenger's notifications in step with the server's unread counts, and relays
// call-UI events. Holds no state: each caller makes its own.
class NotificationService
{
public:
    struct Deps
    {
        ReadStateSource *readState = nullptr;
        // The process-wide services when left empty.
        DesktopNotificationsService *desktop = nullptr;
        DesktopTrayService *tray = nullptr;
    };

    NotificationService() : NotificationService(Deps{}) {}
    explicit NotificationService(Deps deps);

    // Fetches the read state, withdraws the notifications of read conversations and shows
    // the unread total on the tray. Failures are logged and swallowed. Safe to start and not
    // wait for: it keeps nothing of this object across its waits.
    QCoro::Task<> reconcile() { return reconcileWith(m_deps); }
    // Withdraws the conversation's notifications; a failure is logged.
    QCoro::Task<> cancelForConversation(QString conversationId)
    {
        return cancelWith(m_deps, std::move(conversationId));
    }
    // The desktop's badge is the tray: its unread count, icon and tooltip.
    void setBadgeFromUnread(qint64 total);

    // "conv-" + the first 16 hexadecimal characters of the SHA-1 of the id's UTF-8 bytes.
    static QString notifKeyFor(const QString &conversationId);
    static int notifIntIdFor(const QString &conversationId);

    static CallEventStream &callEvents();
    void addCallEvent(const CallKitEvent &event) { emit callEvents().callKitEvent(event); }

private:
    static QCoro::Task<> reconcileWith(Deps deps);
    static QCoro::Task<> cancelWith(Deps deps, QString conversationId);

    Deps m_deps;
};

} // namespace orvel

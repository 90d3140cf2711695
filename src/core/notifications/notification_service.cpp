#include "core/notifications/notification_service.h"

#include "core/desktop_tray/desktop_tray_service.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/utils/logging.h"
#include "core/utils/text_hash.h"

#include <QCryptographicHash>
#include <algorithm>
#include <exception>
#include <limits>

namespace orvel {

NotificationService::NotificationService(Deps deps) : m_deps(deps)
{
    if (!m_deps.desktop)
        m_deps.desktop = &DesktopNotificationsService::instance();
    if (!m_deps.tray)
        m_deps.tray = &DesktopTrayService::instance();
}

QCoro::Task<> NotificationService::reconcileWith(Deps deps)
{
    try {
        if (!deps.readState)
            throw std::runtime_error("no read-state source");
        const QList<ConversationUnread> states = co_await deps.readState->fetchReadState();
        qint64 total = 0;
        for (const ConversationUnread &state : states) {
            // A negative count from the server means nothing unread.
            if (state.unread <= 0) {
                co_await cancelWith(deps, state.conversationId);
                continue;
            }
            total += state.unread;
        }
        NotificationService(deps).setBadgeFromUnread(total);
    } catch (const std::exception &e) {
        qCWarning(lcNotificationService).noquote()
            << "NotificationService.reconcile failed: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> NotificationService::cancelWith(Deps deps, QString conversationId)
{
    try {
        co_await deps.desktop->cancel(notifIntIdFor(conversationId));
        // Desktop notifications are shown under the payload's id, not the key's.
        const QString payload = QStringLiteral("chat:") + conversationId;
        co_await deps.desktop->cancelPayload(payload);
    } catch (const std::exception &e) {
        qCWarning(lcNotificationService).noquote()
            << "cancelForConversation: cancel failed for " + conversationId + ": " +
                   QString::fromUtf8(e.what());
    }
}

void NotificationService::setBadgeFromUnread(qint64 total)
{
    const qint64 clamped = std::clamp<qint64>(total, 0, std::numeric_limits<int>::max());
    m_deps.tray->setUnreadCount(int(clamped));
}

QString NotificationService::notifKeyFor(const QString &conversationId)
{
    const QByteArray digest =
        QCryptographicHash::hash(conversationId.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("conv-") + QString::fromLatin1(digest.left(16));
}

int NotificationService::notifIntIdFor(const QString &conversationId)
{
    return int(oneAtATimeHash(notifKeyFor(conversationId)) & 0x7fffffffu);
}

CallEventStream &NotificationService::callEvents()
{
    static CallEventStream stream;
    return stream;
}

} // namespace orvel

/*
 * Keeps a bounded queue of the notifications the platform publishes and passes each on, while
 * reads and replies go to the device through the same platform object. The permission service
 * beside it asks that platform for the access state and publishes changes of the answer. Both hold
 * the platform by reference, so it must outlive them and their pending calls.
 */
#include "core/notifications/captured/notification_store.h"

#include "core/notifications/captured/notification_platform.h"
#include "core/utils/logging.h"

#include <QPointer>
#include <algorithm>

namespace orvel::captured {

NotificationStore::NotificationStore(NotificationPlatform &platform, QObject *parent)
    : QObject(parent), m_platform(platform)
{
    connect(&platform, &NotificationPlatform::notificationCaptured, this,
            &NotificationStore::onCaptured);
    connect(&platform, &NotificationPlatform::streamError, this, [](const QString &error) {
        qCWarning(lcNotificationStore).noquote() << "NotificationStore: stream error: " + error;
    });
    // Opened after the connections above, so that an event or error emitted during listen()
    // already has its receiver.
    platform.listen();
}

NotificationStore::~NotificationStore() = default;

void NotificationStore::onCaptured(const CapturedNotification &notification)
{
    // Appended without looking for an equal key, so one key can occur twice. The queue is trimmed
    // before the signal: a receiver that calls queued() sees the new entry and at most 50 in all,
    // the 51st having pushed out the oldest.
    m_queue.push_back(notification);
    while (qsizetype(m_queue.size()) > kCapacity)
        m_queue.pop_front();
    emit captured(notification);
}

QList<CapturedNotification> NotificationStore::queued() const
{
    return QList<CapturedNotification>(m_queue.begin(), m_queue.end());
}

QCoro::Task<QList<CapturedNotification>> NotificationStore::recent(NotificationFilter filter)
{
    co_return co_await m_platform.getRecent(std::move(filter));
}

QCoro::Task<> NotificationStore::replyOnKey(QString key, QString text)
{
    // The result decides only whether a line is logged; the reply is sent either way.
    const bool known = std::any_of(m_queue.begin(), m_queue.end(),
                                   [&key](const CapturedNotification &n) { return n.key == key; });
    if (!known) {
        qCInfo(lcNotificationStore).noquote()
            << QStringLiteral("NotificationStore.replyOnKey: key \"") + key +
                   QStringLiteral("\" not in local cache (") + QString::number(m_queue.size()) +
                   QStringLiteral(" entries) — forwarding to native anyway.");
    }
    const QVariantMap answer = co_await m_platform.reply(key, text);
    const QVariant ok = answer.value(QStringLiteral("ok"));
    // A missing "ok", or one that is not a bool, counts as a refusal.
    if (ok.typeId() == QMetaType::Bool && ok.toBool())
        co_return;
    const QVariant error = answer.value(QStringLiteral("error"));
    const QVariant message = answer.value(QStringLiteral("message"));
    // A missing or mistyped "error" becomes "unknown_error", and such a "message" becomes no
    // message.
    throw NotificationReplyException(
        error.typeId() == QMetaType::QString ? error.toString() : QStringLiteral("unknown_error"),
        message.typeId() == QMetaType::QString ? std::optional<QString>(message.toString())
                                               : std::nullopt);
}

NotificationPermissionService::NotificationPermissionService(NotificationPlatform &platform,
                                                             QObject *parent)
    : QObject(parent), m_platform(platform)
{
}

QCoro::Task<bool> NotificationPermissionService::isGranted()
{
    QPointer<NotificationPermissionService> self(this);
    const bool granted = co_await m_platform.isNotificationAccessGranted();
    // The service may be destroyed during the wait, hence the guard before any member is touched.
    // m_last starts empty, so even a first answer of false is published; the answers false, false,
    // true emit twice.
    if (self && m_last != granted) {
        m_last = granted;
        emit answered(granted);
    }
    co_return granted;
}

QCoro::Task<> NotificationPermissionService::openSettings()
{
    co_await m_platform.openNotificationAccessSettings();
}

} // namespace orvel::captured

/*
 * Carries the captured-notification calls over two channels: commands are sent and awaited on one,
 * events arrive as signals on the other. Answers are checked by type before use, and one of the
 * wrong type becomes false, an empty list or a failure map. Exceptions thrown by the command
 * channel pass through to whoever awaits the call.
 */
#include "core/notifications/captured/notification_platform.h"

namespace orvel::captured {

namespace {

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

// Called only where isMap has held. A hash is copied entry by entry, so that fromMap and the
// callers of reply deal with one map type.
QVariantMap toMap(const QVariant &v)
{
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return v.toMap();
}

} // namespace

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant)
{
    // The co_return below is not reached, but it makes this function a coroutine: the exception is
    // stored in the task and surfaces at the co_await, not at the call.
    throw MissingImplementationError(method, m_name);
    co_return QVariant();
}

MethodChannelNotificationPlatform::MethodChannelNotificationPlatform(QString methodChannel,
                                                                     QString eventChannel)
    : MethodChannelNotificationPlatform(std::make_unique<MethodChannel>(std::move(methodChannel)),
                                        std::make_unique<EventChannel>(std::move(eventChannel)))
{
}

MethodChannelNotificationPlatform::MethodChannelNotificationPlatform(
    std::unique_ptr<MethodChannel> commands, std::unique_ptr<EventChannel> events)
    : m_commands(std::move(commands)), m_events(std::move(events))
{
}

MethodChannelNotificationPlatform::~MethodChannelNotificationPlatform() = default;

QCoro::Task<bool> MethodChannelNotificationPlatform::isNotificationAccessGranted()
{
    const QString method = QStringLiteral("isNotificationAccessGranted");
    const QVariant answer = co_await m_commands->invokeMethod(method);
    // An invalid QVariant, the channel's "none", reads as not granted.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<QList<CapturedNotification>>
MethodChannelNotificationPlatform::getRecent(NotificationFilter filter)
{
    const QString method = QStringLiteral("getRecent");
    const QVariant args = filter.toMethodArgs();
    const QVariant answer = co_await m_commands->invokeMethod(method, args);
    QList<CapturedNotification> out;
    if (answer.typeId() != QMetaType::QVariantList)
        co_return out;
    // An element that is no map is skipped, so one bad entry does not cost the rest of the list.
    for (const QVariant &element : answer.toList())
        if (isMap(element))
            out.append(CapturedNotification::fromMap(toMap(element)));
    co_return out;
}

QCoro::Task<QVariantMap> MethodChannelNotificationPlatform::reply(QString key, QString text)
{
    const QString method = QStringLiteral("reply");
    QVariantMap args;
    args.insert(QStringLiteral("key"), key);
    args.insert(QStringLiteral("text"), text);
    const QVariant argument = args;
    const QVariant answer = co_await m_commands->invokeMethod(method, argument);
    // Shaped like a refusal by the device, so the caller needs no separate case:
    // NotificationStore::replyOnKey throws with the error "null_response".
    if (!isMap(answer)) {
        QVariantMap none;
        none.insert(QStringLiteral("ok"), false);
        none.insert(QStringLiteral("error"), QStringLiteral("null_response"));
        co_return none;
    }
    co_return toMap(answer);
}

QCoro::Task<> MethodChannelNotificationPlatform::openNotificationAccessSettings()
{
    const QString method = QStringLiteral("openNotificationAccessSettings");
    co_await m_commands->invokeMethod(method);
}

void MethodChannelNotificationPlatform::listen()
{
    // A second pair of connections would deliver each event twice.
    if (m_listening)
        return;
    m_listening = true;
    // Events that are no map are dropped without a signal.
    connect(m_events.get(), &EventChannel::received, this, [this](const QVariant &value) {
        if (isMap(value))
            emit notificationCaptured(CapturedNotification::fromMap(toMap(value)));
    });
    connect(m_events.get(), &EventChannel::error, this, &NotificationPlatform::streamError);
}

} // namespace orvel::captured

#pragma once

#include "core/notifications/captured/captured_notification.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel::captured {

// A named method channel to the device's native side. This platform has none: every call
// fails with MissingImplementationError naming the method and the channel.
class MethodChannel
{
public:
    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    virtual ~MethodChannel() = default;
    const QString &name() const { return m_name; }

    // The native side's answer; an invalid QVariant is "none".
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {});

private:
    QString m_name;
};

// A named event channel from the native side: events and errors as signals. With no native
// side (this platform) it never emits.
class EventChannel : public QObject
{
    Q_OBJECT
public:
    explicit EventChannel(QString name, QObject *parent = nullptr)
        : QObject(parent), m_name(std::move(name))
    {
    }
    const QString &name() const { return m_name; }

signals:
    void received(const QVariant &value);
    void error(const QString &error);

private:
    QString m_name;
};

// The captured-notifications bridge's native side.
class NotificationPlatform : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> isNotificationAccessGranted() = 0;
    virtual QCoro::Task<QList<CapturedNotification>> getRecent(NotificationFilter filter) = 0;
    // The native answer: "ok" and, on failure, "error" and "message".
    virtual QCoro::Task<QVariantMap> reply(QString key, QString text) = 0;
    virtual QCoro::Task<> openNotificationAccessSettings() = 0;
    // Opens the notification stream (once; later calls share it): each newly captured
    // notification arrives as notificationCaptured, stream errors as streamError.
    virtual void listen() = 0;

signals:
    void notificationCaptured(const orvel::captured::CapturedNotification &notification);
    void streamError(const QString &error);
};

// Over the method channel "orvel_id/notifications/cmd" and the event channel
// "orvel_id/notifications/stream".
class MethodChannelNotificationPlatform final : public NotificationPlatform
{
    Q_OBJECT
public:
    // Channels of these names with no native side (this platform).
    MethodChannelNotificationPlatform(QString methodChannel, QString eventChannel);
    MethodChannelNotificationPlatform(std::unique_ptr<MethodChannel> commands,
                                      std::unique_ptr<EventChannel> events);
    ~MethodChannelNotificationPlatform() override;

    QCoro::Task<bool> isNotificationAccessGranted() override;
    QCoro::Task<QList<CapturedNotification>> getRecent(NotificationFilter filter) override;
    QCoro::Task<QVariantMap> reply(QString key, QString text) override;
    QCoro::Task<> openNotificationAccessSettings() override;
    void listen() override;

    const QString &methodChannel() const { return m_commands->name(); }
    const QString &eventChannel() const { return m_events->name(); }

private:
    std::unique_ptr<MethodChannel> m_commands;
    std::unique_ptr<EventChannel> m_events;
    bool m_listening = false;
};

} // namespace orvel::captured

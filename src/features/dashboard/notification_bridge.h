#pragma once

#include <QObject>
#include <QString>

namespace orvel {

// The captured-notifications bridge's native side. On this platform nothing answers it.
class NotificationPlatform
{
public:
    virtual ~NotificationPlatform() = default;
};

// Over the native channels whose names the registry gives.
class MethodChannelNotificationPlatform final : public NotificationPlatform
{
public:
    MethodChannelNotificationPlatform(QString methodChannel, QString eventChannel)
        : m_methodChannel(std::move(methodChannel)), m_eventChannel(std::move(eventChannel))
    {
    }
    const QString &methodChannel() const { return m_methodChannel; }
    const QString &eventChannel() const { return m_eventChannel; }

private:
    QString m_methodChannel;
    QString m_eventChannel;
};

// The captured notifications; subscribes to the platform's stream when built.
class NotificationStore
{
public:
    explicit NotificationStore(NotificationPlatform &platform) : m_platform(platform) {}

private:
    NotificationPlatform &m_platform;
};

// Whether the user allowed capturing notifications, and the stream of answers.
class NotificationPermissionService : public QObject
{
    Q_OBJECT
public:
    explicit NotificationPermissionService(NotificationPlatform &platform) : m_platform(platform) {}

signals:
    void answered(bool granted);

private:
    NotificationPlatform &m_platform;
};

} // namespace orvel

#pragma once

#include "core/notifications/captured/captured_notification.h"

#include <QList>
#include <QObject>
#include <deque>
#include <qcoro/qcorotask.h>

namespace orvel::captured {

class NotificationPlatform;

// The latest captured notifications (at most 50, oldest first), republished as they come,
// and the assistant's way to read and answer them.
class NotificationStore : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kCapacity = 50;

    // Subscribes to the platform's notification stream.
    explicit NotificationStore(NotificationPlatform &platform, QObject *parent = nullptr);
    ~NotificationStore() override;

    // Asks the device; the local queue is not consulted.
    QCoro::Task<QList<CapturedNotification>> recent(NotificationFilter filter);
    // Answers a notification; throws NotificationReplyException when the device refuses.
    // A key the queue does not hold is still forwarded (the device may know it).
    QCoro::Task<> replyOnKey(QString key, QString text);

    QList<CapturedNotification> queued() const;

signals:
    void captured(const orvel::captured::CapturedNotification &notification);

private:
    void onCaptured(const CapturedNotification &notification);

    NotificationPlatform &m_platform;
    std::deque<CapturedNotification> m_queue;
};

// Whether the user let the client read other applications' notifications; each change of
// the answer is published once.
class NotificationPermissionService : public QObject
{
    Q_OBJECT
public:
    explicit NotificationPermissionService(NotificationPlatform &platform,
                                           QObject *parent = nullptr);

    QCoro::Task<bool> isGranted();
    QCoro::Task<> openSettings();
    std::optional<bool> lastAnswer() const { return m_last; }

signals:
    void answered(bool granted);

private:
    NotificationPlatform &m_platform;
    std::optional<bool> m_last;
};

} // namespace orvel::captured

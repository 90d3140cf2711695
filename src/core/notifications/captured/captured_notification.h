#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

namespace orvel::captured {

// A notification of another application, captured by the device's native listener.
struct CapturedNotification
{
    QString packageName;
    QString key; // the device's key of the notification
    IsoDateTime postedAt = IsoDateTime::fromMsSinceEpoch(0, false); // local time
    QString title;
    QString body;
    std::optional<QString> conversationTitle;
    bool canReply = false;

    // From the native map; a missing or mistyped value takes its default. "postTimeMs" is
    // any number of milliseconds, truncated.
    static CapturedNotification fromMap(const QVariantMap &map);
    Json toJson() const;
    // What the assistant's tools hand to the model.
    Json toToolJson() const;

    bool operator==(const CapturedNotification &) const = default;
};

// Which captured notifications to ask the device for.
struct NotificationFilter
{
    std::optional<QString> app;
    std::optional<QString> sender;
    int sinceMinutes = 120;
    int limit = 20;

    QVariantMap toMethodArgs() const;
    bool operator==(const NotificationFilter &) const = default;
};

// A reply the device refused.
class NotificationReplyException : public std::runtime_error
{
public:
    NotificationReplyException(QString error, std::optional<QString> message);
    const QString &error() const { return m_error; }
    const std::optional<QString> &message() const { return m_message; }

private:
    QString m_error;
    std::optional<QString> m_message;
};

// A channel method that no native side answers.
class MissingImplementationError : public std::runtime_error
{
public:
    MissingImplementationError(const QString &method, const QString &channel);
};

} // namespace orvel::captured

#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// One topic of a group as its list holds it; replaced whole on every change.
struct Topic
{
    QString id;
    QString title;
    QString icon = QStringLiteral("💬");
    std::optional<QString> lastMessageContent;
    std::optional<QDateTime> lastMessageAt;
    std::optional<QString> lastMessageSenderName;
    std::optional<QString> lastMessageSenderId;
    bool lastMessageIsDelivered = false;
    bool lastMessageIsRead = false;
    // New messages of the topic that arrived since the last load; never read from the service.
    int unreadCount = 0;

    // Throws JsonFormatError when "id" or "title" is not a text.
    static Topic fromMap(const Json &json);
    bool operator==(const Topic &) const = default;
};

// The icons offered for a new topic, the first being the default.
QStringList topicIcons();

// The time of a topic's last message against `now`, both local: "HH:mm" today, "d MMM" with
// Russian month names in the current year, "d.MM.yy" before; empty without a time.
QString topicTimeLabel(const std::optional<QDateTime> &lastMessageAt, const QDateTime &now);

// What the subtitle of a topic row shows before the message text.
struct TopicSubtitle
{
    enum class Mark { None, Sent, Delivered, Read };
    Mark mark = Mark::None;
    // " You: ", " Bob: " or a single space.
    QString label;
    bool ownLabel = false;
};

// `you` is the localized word for the user's own messages.
TopicSubtitle topicSubtitle(const Topic &topic, const std::optional<QString> &currentUserId,
                            const QString &you);

// The texts of the delete confirmation, Russian when the interface language is Russian.
struct TopicDeleteTexts
{
    QString title;
    QString cancel;
    QString confirm;
};
TopicDeleteTexts topicDeleteTexts(const QString &localeName);

} // namespace orvel

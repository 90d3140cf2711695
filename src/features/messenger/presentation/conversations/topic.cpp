/*
 * Reads topics from JSON and prepares the texts a topic row shows. Parsing is strict only about
 * the id and title, whose absence throws; other fields fall back quietly. The label functions take
 * the current time, user and locale as arguments, so they depend on no stored state.
 */
#include "topic.h"

#include "core/utils/iso_date_time.h"

#include <QLocale>

namespace orvel {

namespace {

// A missing key, a null and a value of another type all give nullopt.
std::optional<QString> optionalText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

QString requiredText(const Json &json, const char *key)
{
    if (std::optional<QString> value = optionalText(json, key))
        return *value;
    throw JsonFormatError(std::string("Topic.") + key + ": expected a text");
}

// Only a real boolean true counts; 1 or "true" reads as false.
bool flag(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Topic Topic::fromMap(const Json &json)
{
    if (!json.is_object())
        throw JsonFormatError("Topic: expected an object");
    Topic t;
    t.id = requiredText(json, "id");
    t.title = requiredText(json, "title");
    // Without a text icon the topic keeps the default from its type.
    if (std::optional<QString> icon = optionalText(json, "icon"))
        t.icon = *icon;
    t.lastMessageContent = optionalText(json, "lastMessageContent");
    if (std::optional<QString> at = optionalText(json, "lastMessageAt")) {
        // A date that does not parse leaves the time unset instead of rejecting the topic.
        if (std::optional<IsoDateTime> parsed = IsoDateTime::parse(*at))
            t.lastMessageAt = parsed->toQDateTime();
    }
    t.lastMessageSenderName = optionalText(json, "lastMessageSenderName");
    t.lastMessageSenderId = optionalText(json, "lastMessageSenderId");
    t.lastMessageIsDelivered = flag(json, "lastMessageIsDelivered");
    t.lastMessageIsRead = flag(json, "lastMessageIsRead");
    return t;
}

QStringList topicIcons()
{
    return {QStringLiteral("💬"), QStringLiteral("📢"), QStringLiteral("🔧"), QStringLiteral("🎮"),
            QStringLiteral("📚"), QStringLiteral("🎵"), QStringLiteral("🎨"), QStringLiteral("💡"),
            QStringLiteral("🔥"), QStringLiteral("⭐"), QStringLiteral("📋"),
            QStringLiteral("🏗\uFE0F")};
}

// Days are compared in local time. With now at 5 March 2024, a message from 09:05 that day gives
// "09:05", one from January 2024 gives day and month, and 3 January 2023 gives "3.01.23". A
// missing or invalid time gives an empty label.
QString topicTimeLabel(const std::optional<QDateTime> &lastMessageAt, const QDateTime &now)
{
    if (!lastMessageAt || !lastMessageAt->isValid())
        return {};
    const QDateTime local = lastMessageAt->toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (local.date().year() == today.year())
        return QLocale(QLocale::Russian).toString(local, QStringLiteral("d MMM"));
    return local.toString(QStringLiteral("d.MM.yy"));
}

TopicSubtitle topicSubtitle(const Topic &topic, const std::optional<QString> &currentUserId,
                            const QString &you)
{
    TopicSubtitle s;
    // Both ids must be known; two missing ids do not make the message one's own.
    const bool own = topic.lastMessageSenderId && currentUserId
                     && *topic.lastMessageSenderId == *currentUserId;
    QString label;
    if (own) {
        // Read is tested first, so it wins when both flags are set.
        s.mark = topic.lastMessageIsRead        ? TopicSubtitle::Mark::Read
                 : topic.lastMessageIsDelivered ? TopicSubtitle::Mark::Delivered
                                                : TopicSubtitle::Mark::Sent;
        label = you;
        s.ownLabel = true;
    } else if (topic.lastMessageSenderName) {
        // Only the part before the first space is kept: "First Last" ends as " First: ".
        label = topic.lastMessageSenderName->section(u' ', 0, 0);
    }
    // An empty label becomes a single space, so the text is never empty.
    s.label = label.isEmpty() ? QStringLiteral(" ") : u' ' + label + QStringLiteral(": ");
    return s;
}

TopicDeleteTexts topicDeleteTexts(const QString &localeName)
{
    // Old language codes name the same language as their current form.
    QString language = localeName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    // "ru_RU" and "ru-RU" both reduce to "ru" and get the Russian texts; every other language gets
    // the English ones.
    if (QLocale(language).language() == QLocale::Russian)
        return {QStringLiteral("Удалить тему?"), QStringLiteral("Отмена"), QStringLiteral("Удалить")};
    return {QStringLiteral("Delete topic?"), QStringLiteral("Cancel"), QStringLiteral("Delete")};
}

} // namespace orvel

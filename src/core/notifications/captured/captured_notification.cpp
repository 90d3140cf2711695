/*
 * Turns the untyped maps of the native side into CapturedNotification values and writes those out
 * again in two JSON shapes, one for the client and one for the assistant's tools. Values are
 * accepted by their exact type rather than converted, so a malformed map yields defaults instead
 * of an error. The filter's arguments for the native call and the texts of the two exceptions are
 * built here too.
 */
#include "core/notifications/captured/captured_notification.h"

#include <cmath>

namespace orvel::captured {

namespace {

// The type test keeps QVariant::toString from converting: a number 5 under the key gives the
// fallback, not "5". A missing key is an invalid QVariant and takes the same path.
QString textOr(const QVariantMap &map, const char *key, const QString &fallback = {})
{
    const QVariant v = map.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

bool isNumber(const QVariant &v)
{
    // Bool is not in the list, so true never becomes 1 ms, and neither is QString, so "1000" is
    // not parsed.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Milliseconds since the epoch, truncated; the epoch for anything that is no usable number.
qint64 postTimeMs(const QVariant &v)
{
    if (!isNumber(v))
        return 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double ms = std::trunc(v.toDouble());
        // Within what a date can hold (about 280,000 years either way).
        constexpr double kLimit = 8.64e18 / 1000;
        // The range test comes before the cast because converting NaN or an oversized double to
        // qint64 is undefined. The limit is 8.64e15 ms, that is 100,000,000 days of 86,400,000 ms;
        // 1999.9 gives 1999.
        return std::isfinite(ms) && std::fabs(ms) <= kLimit ? qint64(ms) : 0;
    }
    bool ok = false;
    const qint64 ms = v.toLongLong(&ok);
    return ok && ms >= -qint64(8.64e15) && ms <= qint64(8.64e15) ? ms : 0;
}

} // namespace

CapturedNotification CapturedNotification::fromMap(const QVariantMap &map)
{
    CapturedNotification n;
    n.packageName = textOr(map, "packageName");
    n.key = textOr(map, "key");
    n.postedAt = IsoDateTime::fromMsSinceEpoch(postTimeMs(map.value(QStringLiteral("postTimeMs"))),
                                               false);
    n.title = textOr(map, "title");
    n.body = textOr(map, "body");
    const QVariant conversation = map.value(QStringLiteral("conversationTitle"));
    // An empty string from the map is kept as a present title. toJson then writes "" rather than
    // null, and toToolJson writes the key rather than leaving it out.
    if (conversation.typeId() == QMetaType::QString)
        n.conversationTitle = conversation.toString();
    const QVariant canReply = map.value(QStringLiteral("canReply"));
    // toBool alone would also take a 1 or the string "true"; only a real bool may enable replying.
    n.canReply = canReply.typeId() == QMetaType::Bool && canReply.toBool();
    return n;
}

Json CapturedNotification::toJson() const
{
    Json j = Json::object();
    j["packageName"] = toStd(packageName);
    j["key"] = toStd(key);
    j["postedAt"] = toStd(postedAt.toLocal().toIsoString());
    j["title"] = toStd(title);
    j["body"] = toStd(body);
    j["conversationTitle"] = conversationTitle ? Json(toStd(*conversationTitle)) : Json(nullptr);
    j["canReply"] = canReply;
    return j;
}

// Unlike toJson it gives the time in UTC, uses its own key names and omits an absent conversation.
Json CapturedNotification::toToolJson() const
{
    Json j = Json::object();
    j["key"] = toStd(key);
    j["app"] = toStd(packageName);
    j["title"] = toStd(title);
    j["body"] = toStd(body);
    if (conversationTitle)
        j["conversation"] = toStd(*conversationTitle);
    j["posted_at"] = toStd(postedAt.toUtc().toIsoString());
    j["can_reply"] = canReply;
    return j;
}

QVariantMap NotificationFilter::toMethodArgs() const
{
    QVariantMap args;
    // Unset fields are left out instead of sent as empty strings; a default filter sends just
    // sinceMinutes 120 and limit 20.
    if (app)
        args.insert(QStringLiteral("app"), *app);
    if (sender)
        args.insert(QStringLiteral("sender"), *sender);
    args.insert(QStringLiteral("sinceMinutes"), sinceMinutes);
    args.insert(QStringLiteral("limit"), limit);
    return args;
}

namespace {
std::string replyText(const QString &error, const std::optional<QString> &message)
{
    QString text = QStringLiteral("NotificationReplyException: ") + error;
    if (message && !message->isEmpty())
        text += QStringLiteral(" (") + *message + u')';
    return text.toStdString();
}
} // namespace

// The base class is initialised first, so replyText reads both arguments before they are moved
// into the members.
NotificationReplyException::NotificationReplyException(QString error,
                                                       std::optional<QString> message)
    : std::runtime_error(replyText(error, message)), m_error(std::move(error)),
      m_message(std::move(message))
{
}

MissingImplementationError::MissingImplementationError(const QString &method,
                                                       const QString &channel)
    : std::runtime_error((QStringLiteral("missing implementation: no implementation found for "
                                         "method ") +
                          method + QStringLiteral(" on channel ") + channel)
                             .toStdString())
{
}

} // namespace orvel::captured

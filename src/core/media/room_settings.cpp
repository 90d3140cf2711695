/*
 * Pure helpers that turn call settings into the key bytes, address and options a room connection
 * takes.
 */
#include "room_settings.h"

namespace orvel {

QByteArray roomKeyBytes(const QString &key)
{
    QByteArray out;
    out.reserve(key.size());
    // One byte per code unit, unlike UTF-8: U+00E9 gives E9, U+0141 gives 41.
    for (QChar c : key)
        out.append(char(c.unicode() & 0xff));
    return out;
}

QString mediaUrl(const QString &mediaBaseUrl)
{
    QString url = mediaBaseUrl;
    const qsizetype at = url.indexOf(QLatin1String("https://"));
    if (at >= 0)
        url.replace(at, 8, QStringLiteral("wss://"));
    return url + QStringLiteral("/livekit/");
}

bool relayOnlyRule(const QStringList &candidates, const QString &mediaBaseUrl)
{
    // The size test keeps first() off an empty list; the match is exact text, so even a trailing
    // slash differs.
    return candidates.size() >= 2 && mediaBaseUrl != candidates.first();
}

RoomOptions callRoomOptions(const std::optional<QString> &e2eeKey)
{
    RoomOptions options;
    if (e2eeKey)
        options.sharedKey = roomKeyBytes(*e2eeKey);
    return options;
}

ConnectOptions callScreenConnectOptions(bool relayOnly)
{
    ConnectOptions options;
    options.autoSubscribe = false;
    options.relayOnly = relayOnly;
    return options;
}

} // namespace orvel

/*
 * Translates recording packet types between the server and legacy names and builds the legacy twin
 * of a server-form packet. One table holds the pairs and a second is derived from it, so both
 * directions agree. The lookups give none for a type outside the table, and the twin builder
 * relies on that to skip other packets.
 */
#include "recording_dialect.h"

#include <QHash>

namespace orvel {

namespace {

const QHash<QString, QString> &serverToLegacy()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("srv_rec_consent_request"), QStringLiteral("recording_consent_request")},
        {QStringLiteral("srv_rec_consent_response"), QStringLiteral("recording_consent_response")},
        {QStringLiteral("srv_rec_approved"), QStringLiteral("recording_approved")},
        {QStringLiteral("srv_rec_denied"), QStringLiteral("recording_denied")},
        {QStringLiteral("srv_rec_ended"), QStringLiteral("recording_ended")},
    };
    return table;
}

const QHash<QString, QString> &legacyToServer()
{
    // Inverted once, on first use. The legacy names must stay distinct, since a repeated one would
    // overwrite an earlier entry here.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> inverse;
        for (auto it = serverToLegacy().begin(); it != serverToLegacy().end(); ++it)
            inverse.insert(it.value(), it.key());
        return inverse;
    }();
    return table;
}

} // namespace

std::optional<QString> RecordingDialect::serverTypeFor(const QString &legacyType)
{
    const auto it = legacyToServer().find(legacyType);
    return it == legacyToServer().end() ? std::nullopt : std::optional<QString>(it.value());
}

std::optional<QString> RecordingDialect::legacyTypeFor(const QString &serverType)
{
    const auto it = serverToLegacy().find(serverType);
    return it == serverToLegacy().end() ? std::nullopt : std::optional<QString>(it.value());
}

bool RecordingDialect::isTwin(const Json &packet)
{
    if (!packet.is_object())
        return false;
    const auto it = packet.find("srvRec");
    // Only a boolean true counts; 1 or "true" does not.
    return it != packet.end() && it->is_boolean() && it->get<bool>();
}

std::optional<Json> RecordingDialect::twinFor(const Json &packet)
{
    if (isTwin(packet) || !packet.is_object())
        return std::nullopt;
    const std::optional<QString> type = stringAt(packet, "type");
    if (!type)
        return std::nullopt;
    const std::optional<QString> legacy = legacyTypeFor(*type);
    if (!legacy)
        return std::nullopt;
    // {"type": "srv_rec_denied", "msgId": "m1"} becomes {"type": "recording_denied", "srvRec":
    // true}; other fields are copied unchanged, and the twin never carries the original's msgId.
    Json twin = packet;
    twin.erase("msgId");
    twin["type"] = toStd(*legacy);
    twin["srvRec"] = true;
    return twin;
}

} // namespace orvel

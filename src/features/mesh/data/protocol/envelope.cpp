/*
 * Converts envelopes to JSON or compact UTF-8 bytes and rebuilds them from parsed JSON. Reading
 * checks the presence and type of a required field before using it and throws at the first
 * mismatch, so a caller gets a complete envelope or none. Times are normalised to UTC in both
 * directions.
 */
#include "envelope.h"

#include "features/mesh/data/protocol/mesh_errors.h"

#include <cstdint>

namespace orvel::mesh {

namespace {

// The returned reference points into json, so it is valid only while that object lives and stays
// unchanged.
const Json &required(const Json &json, const char *key, bool integer)
{
    const auto it = json.find(key);
    // is_number_integer() is also true for unsigned values, which is why fromJson() tests the
    // upper range itself. A number such as 1.0 counts as a float and is refused.
    if (it == json.end() || (integer ? !it->is_number_integer() : !it->is_string()))
        throw MeshFormatError("Envelope: missing or wrong-typed field");
    return *it;
}

QString stringOf(const Json &json, const char *key)
{
    return toQString(required(json, key, false).get<std::string>());
}

} // namespace

Json Envelope::toJson() const
{
    Json out = Json::object();
    out["v"] = v;
    out["type"] = toStd(type);
    out["convId"] = toStd(convId);
    out["clientId"] = toStd(clientId);
    out["text"] = toStd(text);
    out["sentAt"] = toStd(sentAt.toUtc().toIsoString());
    if (extra)
        out["extra"] = *extra;
    return out;
}

QByteArray Envelope::toUtf8() const
{
    return dumpJsonBytes(toJson());
}

Envelope Envelope::fromJson(const Json &json)
{
    if (!json.is_object())
        throw MeshFormatError("Envelope: missing or wrong-typed field");
    Envelope e;
    const Json &version = required(json, "v", true);
    // An integer beyond 64 bits signed would not round-trip; it is a wrong type here.
    if (version.is_number_unsigned() && version.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw MeshFormatError("Envelope: missing or wrong-typed field");
    // The range check above keeps this conversion exact: 9223372036854775807 passes,
    // 9223372036854775808 has already thrown.
    e.v = version.get<qint64>();
    e.type = stringOf(json, "type");
    e.convId = stringOf(json, "convId");
    e.clientId = stringOf(json, "clientId");
    e.text = stringOf(json, "text");
    const QString sentAt = stringOf(json, "sentAt");
    const std::optional<IsoDateTime> parsed = IsoDateTime::parse(sentAt);
    if (!parsed)
        throw MeshFormatError("Envelope: invalid sentAt timestamp");
    e.sentAt = parsed->toUtc();
    const auto extra = json.find("extra");
    if (extra != json.end() && extra->is_object())
        e.extra = *extra;
    return e;
}

} // namespace orvel::mesh

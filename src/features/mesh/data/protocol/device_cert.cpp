/*
 * Converts device certificates between their JSON forms and checks their signatures.
 * fromServerElement() parses two layers, an outer object and the certificate text inside it, into
 * plain fields. signedForm() rebuilds the signed bytes from those fields through
 * canonicalJsonString(), and verifyWithEmbeddedUserPk() checks them against the key and signature
 * decoded by unhex(). Because the received text itself is not kept, the rebuilt bytes must match
 * exactly what was signed.
 */
#include "device_cert.h"

#include "core/utils/json_bounded.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/peer_id.h"
#include "features/mesh/data/protocol/user_identity_key.h"

namespace orvel::mesh {

namespace {

QString requiredString(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw JsonFormatError(std::string("device certificate: ") + key + " is not a string");
    return toQString(it->get<std::string>());
}

} // namespace

Json DeviceCert::toJson() const
{
    // A flat object, unlike the service's answer: fromServerElement() would refuse it for lack of
    // a "certificate" member.
    Json out = Json::object();
    out["devicePk"] = toStd(devicePk);
    out["userId"] = toStd(userId);
    if (userPk)
        out["userPk"] = toStd(*userPk);
    out["algorithm"] = toStd(algorithm);
    out["validUntilEpochMs"] = validUntilEpochMs;
    out["signature"] = toStd(signature);
    return out;
}

DeviceCert DeviceCert::fromServerElement(const Json &element)
{
    if (!element.is_object())
        throw JsonFormatError("device certificate: element is not an object");
    // The certificate is a string holding JSON, so it is parsed a second time. The signature sits
    // beside it in the outer element, since it cannot be part of what it signs.
    const QString certificateText = requiredString(element, "certificate");
    const std::optional<Json> fields = parseBoundedJson(certificateText);
    if (!fields || !fields->is_object())
        throw JsonFormatError("device certificate: certificate is not a JSON object");
    DeviceCert cert;
    cert.devicePk = requiredString(*fields, "devicePk");
    cert.userId = requiredString(*fields, "userId");
    const auto userPk = fields->find("userPk");
    // A missing userPk and a null one both make a legacy certificate. An empty string counts as
    // present and fails the length check during verification.
    if (userPk != fields->end() && !userPk->is_null()) {
        if (!userPk->is_string())
            throw JsonFormatError("device certificate: userPk is not a string");
        cert.userPk = toQString(userPk->get<std::string>());
    }
    cert.algorithm = requiredString(*fields, "algorithm");
    const auto valid = fields->find("validUntilEpochMs");
    // The integer test accepts signed and unsigned values, so the upper bound is checked
    // separately: 9223372036854775808 would otherwise turn negative in qint64. A value such as 1.5
    // is refused.
    if (valid == fields->end() || !valid->is_number_integer() ||
        (valid->is_number_unsigned() && valid->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        throw JsonFormatError("device certificate: validUntilEpochMs is not an integer");
    cert.validUntilEpochMs = valid->get<qint64>();
    cert.signature = requiredString(element, "signature");
    return cert;
}

QString canonicalJsonString(const QString &value)
{
    static const char kHex[] = "0123456789abcdef";
    const auto unicodeEscape = [](QString &out, char16_t unit) {
        out += QStringLiteral("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QLatin1Char(kHex[(unit >> shift) & 0xf]);
    };
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = value.at(i).unicode();
        switch (unit) {
        // `continue` belongs to the for loop, not the switch, so a character escaped here skips
        // the code below.
        case u'"': out += QStringLiteral("\\\""); continue;
        case u'\\': out += QStringLiteral("\\\\"); continue;
        case u'\b': out += QStringLiteral("\\b"); continue;
        case u'\t': out += QStringLiteral("\\t"); continue;
        case u'\n': out += QStringLiteral("\\n"); continue;
        case u'\f': out += QStringLiteral("\\f"); continue;
        case u'\r': out += QStringLiteral("\\r"); continue;
        default: break;
        }
        if (unit < 0x20) {
            unicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < n && QChar::isLowSurrogate(value.at(i + 1).unicode())) {
                out += QChar(unit);
                // Steps over the low half as well; otherwise the next round would see it as
                // unpaired and escape it.
                out += value.at(++i);
            } else {
                unicodeEscape(out, unit);
            }
        } else if (QChar::isLowSurrogate(unit)) {
            unicodeEscape(out, unit);
        } else {
            out += QChar(unit);
        }
    }
    out += u'"';
    return out;
}

QByteArray DeviceCert::signedForm() const
{
    // The key order, the lack of spaces and the escaping are all part of the signed bytes, so
    // changing one breaks verification of existing certificates.
    QString text = QStringLiteral("{\"algorithm\":") + canonicalJsonString(algorithm) +
                   QStringLiteral(",\"devicePk\":") + canonicalJsonString(devicePk) +
                   QStringLiteral(",\"userId\":") + canonicalJsonString(userId);
    // A legacy certificate leaves the key out entirely instead of writing null.
    if (userPk)
        text += QStringLiteral(",\"userPk\":") + canonicalJsonString(*userPk);
    text += QStringLiteral(",\"validUntilEpochMs\":") + QString::number(validUntilEpochMs) + u'}';
    // Every surrogate left is paired, so the UTF-8 is exact.
    return text.toUtf8();
}

QByteArray CertSigner::unhex(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    // Stops before a lone last character: "1fa" gives one byte, 1 * 16 + 15 = 31.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigitValue(text.at(i));
        const int low = hexDigitValue(text.at(i + 1));
        if (high < 0 || low < 0)
            throw MeshFormatError("not a hexadecimal pair in certificate field");
        out.append(char(high * 16 + low));
    }
    return out;
}

bool CertSigner::verifyWithEmbeddedUserPk(const DeviceCert &cert)
{
    // Must come first, as userPk is dereferenced below.
    if (cert.isLegacy())
        return false;
    const QByteArray publicKey = unhex(*cert.userPk);
    const QByteArray signature = unhex(cert.signature);
    // Lengths are checked on the decoded bytes: 32 bytes come from 64 hexadecimal characters, and
    // 64 bytes from 128.
    if (publicKey.size() != 32)
        throw MeshFormatError("certificate userPk is not 32 bytes");
    if (signature.size() != 64)
        throw MeshFormatError("certificate signature is not 64 bytes");
    return UserIdentityKey::verify(cert.signedForm(), publicKey, signature);
}

} // namespace orvel::mesh

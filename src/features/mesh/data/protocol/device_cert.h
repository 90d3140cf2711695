#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvel::mesh {

// Binds a device's static key (devicePk) to a user id and, unless it is a legacy certificate,
// to the user's Ed25519 identity key (userPk) that signed it.
struct DeviceCert
{
    QString devicePk; // 64 hexadecimal characters
    QString userId;
    std::optional<QString> userPk; // absent: a legacy certificate
    QString algorithm;             // carried and signed unchanged
    qint64 validUntilEpochMs = 0;
    QString signature; // hexadecimal

    bool isLegacy() const { return !userPk.has_value(); }

    // "devicePk", "userId", "userPk" (when present), "algorithm", "validUntilEpochMs",
    // "signature": the form kept in the contact key store.
    Json toJson() const;
    // One element of the service's answer: {"certificate": <JSON text of the fields>,
    // "signature": hex}. A field of another type is a JsonFormatError.
    static DeviceCert fromServerElement(const Json &element);

    // The signed bytes: the UTF-8 of {"algorithm","devicePk","userId","userPk"?,
    // "validUntilEpochMs"} in this order, compact, rebuilt from the fields.
    QByteArray signedForm() const;

    bool operator==(const DeviceCert &) const = default;
};

// A JSON string literal escaped only for the quotation mark, the backslash, control characters
// (\b \t \n \f \r, else \u00xx) and unpaired surrogates (\udxxx); everything else as it is.
QString canonicalJsonString(const QString &value);

// Checks certificate signatures.
struct CertSigner
{
    // False for a legacy certificate; otherwise whether the signature verifies under the
    // certificate's own userPk. A userPk that is not 32 bytes or a signature that is not 64
    // (after reading the hex) is a MeshFormatError.
    static bool verifyWithEmbeddedUserPk(const DeviceCert &cert);
    // One byte per pair of characters; a final single character is ignored; a pair that is
    // not hexadecimal is a MeshFormatError.
    static QByteArray unhex(const QString &text);
};

} // namespace orvel::mesh

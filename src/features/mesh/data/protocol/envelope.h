#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvel::mesh {

// The unit of application data on the mesh: one chat text or one call signalling message.
// Its JSON text, as UTF-8, is what a data frame's session encrypts.
struct Envelope
{
    qint64 v = 1; // every writer sets 1; readers do not test it
    QString type;
    QString convId;
    QString clientId;
    QString text;
    IsoDateTime sentAt;        // kept in UTC
    std::optional<Json> extra; // an object when present; absent for texts

    // Keys "v", "type", "convId", "clientId", "text", "sentAt" and, when present, "extra".
    Json toJson() const;
    // The compact JSON text as UTF-8.
    QByteArray toUtf8() const;
    // MeshFormatError "Envelope: missing or wrong-typed field" for a missing or mistyped required
    // key, "Envelope: invalid sentAt timestamp" for a time that does not parse; an "extra" that
    // is not an object is dropped.
    static Envelope fromJson(const Json &json);

    bool operator==(const Envelope &) const = default;
};

// An envelope that arrived, with the device that sent it.
struct InboundEnvelope
{
    PeerId sender;
    Envelope envelope;
};

} // namespace orvel::mesh

#pragma once

#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace orvel::mesh {

enum class FrameType : std::uint8_t {
    handshake = 0, // a Noise IK message (1 or 2)
    data = 1,      // an encrypted envelope
};

// "FrameType.handshake" / "FrameType.data".
QString toString(FrameType type);

// One transport frame as it is built for sending. Wire form: version (1 byte), type (1 byte),
// payload length (2 bytes, big-endian), sender (32 bytes), payload.
struct Frame
{
    static constexpr std::uint8_t kVersion = 2;
    static constexpr int kHeaderBytes = 36;
    static constexpr int kMaxPayloadBytes = 65535;

    std::uint8_t version = kVersion;
    FrameType type = FrameType::handshake;
    PeerId sender;
    QByteArray payload;

    // MeshArgumentError "Frame payload over 65535 bytes" for a larger payload.
    QByteArray encode() const;
};

// A frame that arrived: its sender, type and payload.
struct InboundFrame
{
    PeerId sender;
    FrameType type = FrameType::handshake;
    QByteArray payload;
};

// Reads received bytes back into a frame: only version 2, type 0 or 1, at least 36 bytes and a
// length field equal to the bytes after the header. Anything else gives nullopt and the line
// "[mesh-frame] malformed frame dropped" (nothing of the content is logged).
std::optional<InboundFrame> decodeFrame(QByteArrayView bytes);

} // namespace orvel::mesh

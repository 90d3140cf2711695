/*
 * Packs a frame into header and payload bytes for sending and reads received bytes back. Both
 * directions rely on the same fixed offsets, so a layout change must be made in encode() and
 * decodeFrame() together. Encoding throws on an oversized payload, while decoding answers
 * malformed input with an empty result.
 */
#include "frame.h"

#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/mesh_logging.h"

#include <cstring>

namespace orvel::mesh {

QString toString(FrameType type)
{
    switch (type) {
    case FrameType::handshake:
        return QStringLiteral("FrameType.handshake");
    case FrameType::data:
        return QStringLiteral("FrameType.data");
    }
    // Reached only by a value outside the enumerators, such as one cast from a raw number.
    return QStringLiteral("FrameType.unknown");
}

QByteArray Frame::encode() const
{
    if (payload.size() > kMaxPayloadBytes)
        throw MeshArgumentError("Frame payload over 65535 bytes");
    QByteArray out(kHeaderBytes + payload.size(), Qt::Uninitialized);
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    p[0] = version;
    p[1] = std::uint8_t(type);
    // High byte first: a payload of 300 bytes is written as 1 and 44, since 1 * 256 + 44 = 300.
    p[2] = std::uint8_t(payload.size() >> 8);
    p[3] = std::uint8_t(payload.size() & 0xff);
    std::memcpy(p + 4, sender.data(), PeerId::kBytes);
    if (!payload.isEmpty())
        std::memcpy(p + kHeaderBytes, payload.constData(), std::size_t(payload.size()));
    return out;
}

std::optional<InboundFrame> decodeFrame(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    // The size test must stay first: short-circuiting then keeps the header reads inside the
    // buffer.
    const bool valid = bytes.size() >= Frame::kHeaderBytes && p[0] == Frame::kVersion &&
                       p[1] <= std::uint8_t(FrameType::data) &&
                       (int(p[2]) << 8 | int(p[3])) == bytes.size() - Frame::kHeaderBytes;
    if (!valid) {
        qCDebug(lcMeshFrame).noquote() << "[mesh-frame] malformed frame dropped";
        return std::nullopt;
    }
    return InboundFrame{PeerId(p + 4), FrameType(p[1]),
                        bytes.sliced(Frame::kHeaderBytes).toByteArray()};
}

} // namespace orvel::mesh

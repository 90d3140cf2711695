#pragma once

#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvel::crypto {
class ChaCha20Poly1305;
}

namespace orvel::mesh {

enum class MeshVoiceFrameType : std::uint8_t { audio = 0x10 };

// One voice datagram: type, call id, sequence number and the sealed Opus frame.
struct MeshVoiceFrame
{
    static constexpr int kHeaderBytes = 13;
    // The header plus the 16-byte tag of an empty payload: anything shorter cannot be a frame.
    static constexpr int kMinDatagramBytes = kHeaderBytes + 16;

    MeshVoiceFrameType type = MeshVoiceFrameType::audio;
    quint32 callId = 0;
    quint64 sequence = 0;
    QByteArray payload;

    // Type byte, call id (4 bytes) and sequence (8 bytes) big-endian, then the payload.
    QByteArray encode() const;
    // MeshFormatError for fewer than kMinDatagramBytes or an unknown type byte.
    static MeshVoiceFrame decode(QByteArrayView datagram);

    bool operator==(const MeshVoiceFrame &) const = default;
};

enum class CipherDirection { aToB, bToA };

// One direction's ChaCha20-Poly1305 key for voice datagrams. The key comes from the Noise
// handshake hash, which is not secret to anyone who recorded the handshake: peers derive it
// this way, so it is kept exactly as it is for compatibility, and voice confidentiality
// against an eavesdropper of the handshake is not provided by it.
class MeshDatagramCipher
{
public:
    // HKDF-SHA-256 of the 32-byte secret, empty salt, info "meshDG-a2b" or "meshDG-b2a".
    // MeshArgumentError "transportSecret must be 32 bytes, got N" for any other size.
    static MeshDatagramCipher derive(CipherDirection direction, QByteArrayView transportSecret);

    // Direction byte, three zeros, the sequence number big-endian.
    static QByteArray nonce(CipherDirection direction, quint64 sequence);

    CipherDirection direction() const { return m_direction; }
    const QByteArray &key() const { return m_key; }
    // Ciphertext followed by the 16-byte tag.
    QByteArray encrypt(QByteArrayView plaintext, quint64 sequence) const;
    // crypto::AuthenticationError when the tag does not verify.
    QByteArray decrypt(QByteArrayView sealed, quint64 sequence) const;

private:
    MeshDatagramCipher(CipherDirection direction, QByteArray key);

    CipherDirection m_direction;
    QByteArray m_key;
    std::shared_ptr<crypto::ChaCha20Poly1305> m_aead;
};

// The direction this device sends in: aToB when its key orders first (bytes compared as
// unsigned, a prefix first), else bToA.
CipherDirection outboundDirection(QByteArrayView ownKey, QByteArrayView peerKey);

// A peer's pair of datagram ciphers, and the last sequence number sent under the outbound
// key. The counter is shared by every call over one Noise session, since each such call
// derives the same keys and a number must never repeat under a key.
struct MeshDatagramCiphers
{
    MeshDatagramCipher inbound;
    MeshDatagramCipher outbound;
    std::shared_ptr<quint64> lastOutboundSequence;
};

} // namespace orvel::mesh

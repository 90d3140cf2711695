/*
 * Packs voice frames into datagrams and back, and seals or opens payloads with one key per
 * direction. encode and decode deal only with layout, so sealing comes before encode and opening
 * after decode. The receiver rebuilds the nonce from the direction and the frame's sequence
 * number, so both sides must use the same pair.
 */
#include "voice_datagram.h"

#include "core/crypto/crypto.h"
#include "features/mesh/data/protocol/mesh_errors.h"

#include <QtEndian>

namespace orvel::mesh {

QByteArray MeshVoiceFrame::encode() const
{
    QByteArray out(kHeaderBytes + payload.size(), Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(out.data());
    p[0] = static_cast<uchar>(type);
    qToBigEndian<quint32>(callId, p + 1);
    // One type byte and four call id bytes put the sequence at offset 5; it ends at 13, where the
    // payload begins.
    qToBigEndian<quint64>(sequence, p + 5);
    if (!payload.isEmpty())
        memcpy(p + kHeaderBytes, payload.constData(), size_t(payload.size()));
    return out;
}

MeshVoiceFrame MeshVoiceFrame::decode(QByteArrayView datagram)
{
    if (datagram.size() < kMinDatagramBytes)
        throw MeshFormatError("MeshVoiceFrame: datagram too short");
    const auto *p = reinterpret_cast<const uchar *>(datagram.data());
    if (p[0] != static_cast<uchar>(MeshVoiceFrameType::audio))
        throw MeshFormatError("MeshVoiceFrame: unknown type");
    MeshVoiceFrame frame;
    frame.type = MeshVoiceFrameType::audio;
    frame.callId = qFromBigEndian<quint32>(p + 1);
    frame.sequence = qFromBigEndian<quint64>(p + 5);
    // Copies the bytes, so the frame stays valid after the datagram's buffer is gone.
    frame.payload = datagram.sliced(kHeaderBytes).toByteArray();
    return frame;
}

MeshDatagramCipher::MeshDatagramCipher(CipherDirection direction, QByteArray key)
    : m_direction(direction), m_key(std::move(key)),
      m_aead(std::make_shared<crypto::ChaCha20Poly1305>(m_key))
{
}

MeshDatagramCipher MeshDatagramCipher::derive(CipherDirection direction,
                                              QByteArrayView transportSecret)
{
    if (transportSecret.size() != 32)
        throw MeshArgumentError("transportSecret must be 32 bytes, got "
                                + std::to_string(transportSecret.size()));
    // Separate info strings give each direction its own key, so both sides may count from the same
    // sequence number.
    const QByteArrayView info = direction == CipherDirection::aToB ? QByteArrayView("meshDG-a2b")
                                                                   : QByteArrayView("meshDG-b2a");
    return MeshDatagramCipher(direction, crypto::hkdfSha256(transportSecret, {}, info, 32));
}

QByteArray MeshDatagramCipher::nonce(CipherDirection direction, quint64 sequence)
{
    QByteArray out(12, '\0');
    out[0] = direction == CipherDirection::aToB ? 0 : 1;
    qToBigEndian<quint64>(sequence, reinterpret_cast<uchar *>(out.data()) + 4);
    return out;
}

QByteArray MeshDatagramCipher::encrypt(QByteArrayView plaintext, quint64 sequence) const
{
    return m_aead->seal(nonce(m_direction, sequence), plaintext);
}

QByteArray MeshDatagramCipher::decrypt(QByteArrayView sealed, quint64 sequence) const
{
    return m_aead->open(nonce(m_direction, sequence), sealed);
}

CipherDirection outboundDirection(QByteArrayView ownKey, QByteArrayView peerKey)
{
    const qsizetype common = qMin(ownKey.size(), peerKey.size());
    for (qsizetype i = 0; i < common; ++i) {
        const auto a = uchar(ownKey[i]);
        const auto b = uchar(peerKey[i]);
        // For {01, 80} against {01, 7f} the second byte decides: 0x80 is larger unsigned, so the
        // first side sends bToA and the other aToB.
        if (a != b)
            return a < b ? CipherDirection::aToB : CipherDirection::bToA;
    }
    return ownKey.size() < peerKey.size() ? CipherDirection::aToB : CipherDirection::bToA;
}

} // namespace orvel::mesh

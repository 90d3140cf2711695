#pragma once

#include <QByteArray>
#include <optional>

namespace orvel {

// Seals media frames of an encrypted room with AES-256-GCM under SHA-256 of the room's key
// bytes: nonce (12) | ciphertext | tag (16). A frame that does not open gives none.
class FrameSealer
{
public:
    explicit FrameSealer(const QByteArray &keyBytes);
    QByteArray seal(const QByteArray &frame) const;
    std::optional<QByteArray> open(const QByteArray &sealed) const;

private:
    QByteArray m_key;
};

} // namespace orvel

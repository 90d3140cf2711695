#pragma once

#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QString>

namespace orvel {
class SecureStorageService;
}

namespace orvel::mesh {

// This device's static X25519 key pair: its identity in the mesh and the static key of its
// handshakes. Made once from the secure random source and kept in the encrypted store as 64
// lowercase hexadecimal characters of the private key; the public key is derived. It stays
// across sign-outs, like the device id. Never logged. Copies own their private key and wipe it.
class MeshStaticKey
{
public:
    static inline const QString kSecureKey = QStringLiteral("mesh_static_private_key");
    // Where earlier builds kept the private key as Base64; carried over once, then removed.
    static inline const QString kLegacySecureKey = QStringLiteral("mesh_static_key_v1");

    // The stored key pair; a stored value that is not 64 hexadecimal characters is replaced by
    // a new one. Failures of the store or the random source reach the caller.
    static MeshStaticKey loadOrCreate(SecureStorageService &storage);
    static MeshStaticKey generate();
    // MeshArgumentError unless 32 bytes.
    static MeshStaticKey fromPrivateKey(QByteArrayView privateKey);

    MeshStaticKey(const MeshStaticKey &other);
    MeshStaticKey &operator=(const MeshStaticKey &other);
    MeshStaticKey(MeshStaticKey &&other) noexcept = default;
    MeshStaticKey &operator=(MeshStaticKey &&other) noexcept = default;
    ~MeshStaticKey();

    const QByteArray &privateKey() const { return m_privateKey; }
    const QByteArray &publicKey() const { return m_publicKey; }
    PeerId peerId() const { return PeerId(m_publicKey); }

private:
    MeshStaticKey(QByteArray privateKey, QByteArray publicKey);
    QByteArray m_privateKey;
    QByteArray m_publicKey;
};

} // namespace orvel::mesh

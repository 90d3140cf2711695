#pragma once

#include "features/mesh/mesh_services.h"

namespace orvel {

class SecureStorageService;

// This device's static X25519 key pair of the mesh, made once from a secure random source and
// kept in the encrypted store (Base64 of the 32-byte private key under kSecureKey; the public
// key is derived). A stored value that is not such a key is replaced. Never logged.
struct MeshStaticKey
{
    static inline const QString kSecureKey = QStringLiteral("mesh_static_key_v1");
    // Throws when the store or the key generation fails.
    static MeshStaticKeyPair loadOrCreate(SecureStorageService &storage);
    // The public key of a 32-byte private key; empty when it is not one.
    static QByteArray publicKeyOf(const QByteArray &privateKey);
};

} // namespace orvel

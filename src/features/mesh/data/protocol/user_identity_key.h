#pragma once

#include <QByteArrayView>

namespace orvel::mesh {

// The signed-in user's Ed25519 identity key. This client makes no such key pair: it only
// checks the signatures of device certificates under the public half they carry.
struct UserIdentityKey
{
    // True when `signature` (64 bytes) is a valid Ed25519 signature of `message` under
    // `publicKey` (32 bytes); false otherwise, also for keys or signatures of another size.
    static bool verify(QByteArrayView message, QByteArrayView publicKey, QByteArrayView signature);
};

} // namespace orvel::mesh

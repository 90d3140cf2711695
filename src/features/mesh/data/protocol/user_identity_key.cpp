/*
 * Checks identity signatures by passing them straight to the crypto layer, keeping no state.
 */
#include "user_identity_key.h"

#include "core/crypto/crypto.h"

namespace orvel::mesh {

bool UserIdentityKey::verify(QByteArrayView message, QByteArrayView publicKey,
                             QByteArrayView signature)
{
    return crypto::ed25519Verify(message, publicKey, signature);
}

} // namespace orvel::mesh

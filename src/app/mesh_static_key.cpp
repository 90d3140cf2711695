/*
 * Keeps the device's mesh identity stable by reloading its stored private key, or generating and
 * storing a new one with OpenSSL. Loading and checking are one step: the public key is computed
 * from the stored bytes, and a failure there leads to generation.
 */
#include "mesh_static_key.h"

#include "core/services/secure_storage_service.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace orvel {

namespace {

constexpr int kKeyBytes = 32;

struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray rawKey(EVP_PKEY *key, bool isPrivate)
{
    QByteArray out(kKeyBytes, Qt::Uninitialized);
    size_t length = size_t(out.size());
    const int ok = isPrivate ? EVP_PKEY_get_raw_private_key(
                                   key, reinterpret_cast<unsigned char *>(out.data()), &length)
                             : EVP_PKEY_get_raw_public_key(
                                   key, reinterpret_cast<unsigned char *>(out.data()), &length);
    // OpenSSL writes the real length back, so a key of another size fails here too. Callers test
    // for an empty result.
    if (ok != 1 || length != size_t(kKeyBytes))
        return {};
    return out;
}

void wipe(QByteArray &bytes)
{
    // OPENSSL_cleanse is not optimised away as a plain fill could be. data() detaches a shared
    // array, so only bytes without another owner are really overwritten.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

QByteArray MeshStaticKey::publicKeyOf(const QByteArray &privateKey)
{
    if (privateKey.size() != kKeyBytes)
        return {};
    Pkey key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(privateKey.constData()),
        size_t(privateKey.size())));
    return key ? rawKey(key.get(), false) : QByteArray();
}

MeshStaticKeyPair MeshStaticKey::loadOrCreate(SecureStorageService &storage)
{
    if (const std::optional<QString> stored = storage.read(kSecureKey)) {
        // Decoding skips invalid characters, so damage mostly shows as a wrong length: 31 bytes
        // instead of 32 give an empty public key and a new pair.
        QByteArray privateKey = QByteArray::fromBase64(stored->toLatin1());
        const QByteArray publicKey = publicKeyOf(privateKey);
        if (!publicKey.isEmpty())
            return {privateKey, publicKey};
        wipe(privateKey);
    }
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &generated) != 1)
        throw std::runtime_error("cannot generate the mesh key pair");
    // Owned from here on, so the throw below still frees it.
    Pkey key(generated);
    MeshStaticKeyPair pair{rawKey(key.get(), true), rawKey(key.get(), false)};
    if (pair.privateKey.isEmpty() || pair.publicKey.isEmpty())
        throw std::runtime_error("cannot read the generated mesh key pair");
    QByteArray encoded = pair.privateKey.toBase64();
    storage.write(kSecureKey, QString::fromLatin1(encoded));
    wipe(encoded);
    return pair;
}

} // namespace orvel

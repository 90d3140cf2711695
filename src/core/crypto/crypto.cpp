/*
 * Wraps OpenSSL's EVP interface for random bytes, key agreement, hashing, key derivation,
 * signature checks and authenticated encryption. Several operations come in two forms: one works
 * on raw pointers whose sizes the caller vouches for, the other takes byte views, allocates the
 * result and calls the first. Failures are thrown, except that ed25519Verify answers false.
 * OpenSSL objects sit in owning pointers, so a throw frees them, while fetched algorithms stay for
 * the life of the process. ChaCha20Poly1305 keeps a keyed context per direction and reuses it for
 * each message.
 */
#include "crypto.h"

#include <climits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <utility>

namespace orvel::crypto {

namespace {

// The deleters are empty types, which keeps each unique_ptr below as small as a plain pointer.
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxFree
{
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};
struct KdfCtxFree
{
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

const unsigned char *bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

// Fetched once: an implicit fetch on every call costs more than hashing a short message.
const EVP_MD *sha256Md()
{
    // A static local is initialised once even when threads race here. A failed fetch is remembered
    // too, so later calls throw again without retrying.
    static EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md)
        throw CryptoError("SHA-256 is not available");
    return md;
}

EVP_MAC *hmacMac()
{
    // A context takes its own reference to the MAC, so freeing contexts never releases this one.
    static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throw CryptoError("HMAC is not available");
    return mac;
}

const EVP_CIPHER *chachaCipher()
{
    // Shared by all ChaCha20Poly1305 objects; the keys live in their contexts, not here.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (!cipher)
        throw CryptoError("ChaCha20-Poly1305 is not available");
    return cipher;
}

// The message gives the argument's name and sizes but none of its bytes, so it can be logged even
// for keys.
void requireSize(QByteArrayView v, int size, const char *what)
{
    if (v.size() != size)
        throw std::invalid_argument(std::string(what) + " must be " + std::to_string(size) +
                                    " bytes, got " + std::to_string(v.size()));
}

// Reads exactly kX25519KeyBytes from the pointer; the caller must have checked the length.
Pkey x25519Private(const std::uint8_t *privateKey)
{
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kX25519KeyBytes));
    if (!key)
        throw CryptoError("X25519 private key refused");
    return key;
}

} // namespace

void wipe(void *data, std::size_t size)
{
    // OPENSSL_cleanse is not optimised away, as a memset on memory about to be freed may be.
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void wipe(QByteArray &bytes)
{
    // Zeroed before clear(), which only lets the memory go. data() first gives a shared array its
    // own bytes, so another holder's copy is not blanked.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void randomBytes(std::uint8_t *out, std::size_t size)
{
    // RAND_bytes counts in int, so the size is checked before it is narrowed. After a throw the
    // buffer's content must not be used.
    if (size > std::size_t(INT_MAX) || RAND_bytes(out, int(size)) != 1)
        throw CryptoError("secure random source failed");
}

QByteArray randomBytes(int size)
{
    // A negative size makes an empty array and, as size_t, exceeds INT_MAX, so the call below
    // throws before writing.
    QByteArray out(size, Qt::Uninitialized);
    randomBytes(reinterpret_cast<std::uint8_t *>(out.data()), std::size_t(size));
    return out;
}

QByteArray x25519GeneratePrivateKey()
{
    // Any random bytes of this length make a valid key: X25519 fixes the special bits itself
    // whenever the key is used.
    return randomBytes(kX25519KeyBytes);
}

void x25519PublicKey(const std::uint8_t *privateKey, std::uint8_t *publicKeyOut)
{
    Pkey key = x25519Private(privateKey);
    // In and out: the buffer's room going in, the bytes written coming back.
    std::size_t length = kX25519KeyBytes;
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKeyOut, &length) != 1 ||
        length != std::size_t(kX25519KeyBytes))
        throw CryptoError("X25519 public key failed");
}

QByteArray x25519PublicKey(QByteArrayView privateKey)
{
    // Checked first, because the pointer form reads a fixed number of bytes whatever the view
    // holds.
    requireSize(privateKey, kX25519KeyBytes, "X25519 private key");
    QByteArray out(kX25519KeyBytes, Qt::Uninitialized);
    x25519PublicKey(bytes(privateKey), reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

// Both sides reach the same secret, each from its own private key and the other's public key. The
// result is the raw curve output, not yet hashed.
void x25519SharedSecret(const std::uint8_t *privateKey, const std::uint8_t *publicKey,
                        std::uint8_t *secretOut)
{
    Pkey own = x25519Private(privateKey);
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, publicKey, kX25519KeyBytes));
    if (!peer)
        throw CryptoError("X25519 public key refused");
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    std::size_t length = kX25519KeyBytes;
    // The 0 skips a separate check of the peer key; a key that leads to an all-zero secret is
    // caught at the derive step.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0) != 1)
        throw CryptoError("X25519 key agreement failed");
    // OpenSSL refuses an all-zero result (a low-order public key).
    if (EVP_PKEY_derive(ctx.get(), secretOut, &length) != 1 ||
        length != std::size_t(kX25519KeyBytes)) {
        // A caller that catches the exception must not find a partial secret in its buffer.
        wipe(secretOut, kX25519KeyBytes);
        throw CryptoError("X25519 key agreement refused");
    }
}

QByteArray x25519SharedSecret(QByteArrayView privateKey, QByteArrayView publicKey)
{
    requireSize(privateKey, kX25519KeyBytes, "X25519 private key");
    requireSize(publicKey, kX25519KeyBytes, "X25519 public key");
    QByteArray out(kX25519KeyBytes, Qt::Uninitialized);
    x25519SharedSecret(bytes(privateKey), bytes(publicKey),
                       reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

// Hashes `data` followed by `more` without joining them in memory. Nothing marks the border: "ab"
// with "c" gives the same digest as "a" with "bc".
void sha256(QByteArrayView data, QByteArrayView more, std::uint8_t *out)
{
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned int length = 0;
    // The chain stops at the first failure, so a null context is never used.
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), sha256Md(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), std::size_t(data.size())) != 1 ||
        EVP_DigestUpdate(ctx.get(), more.data(), std::size_t(more.size())) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &length) != 1 || length != kSha256Bytes)
        throw CryptoError("SHA-256 failed");
}

QByteArray sha256(QByteArrayView data, QByteArrayView more)
{
    QByteArray out(kSha256Bytes, Qt::Uninitialized);
    sha256(data, more, reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

void hmacSha256(QByteArrayView key, QByteArrayView data, QByteArrayView more, std::uint8_t *out)
{
    MacCtx ctx(EVP_MAC_CTX_new(hmacMac()));
    // A writable array because OpenSSL's parameter takes a char pointer. The parameters point into
    // it, so it must outlive the init call; the length 0 below means "measure the text".
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
    static const unsigned char noKey = 0;
    // The length passed on stays 0, so the stand-by byte is never part of the key.
    const unsigned char *keyBytes = key.isEmpty() ? &noKey : bytes(key);
    std::size_t length = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), keyBytes, std::size_t(key.size()), params) != 1 ||
        EVP_MAC_update(ctx.get(), bytes(data), std::size_t(data.size())) != 1 ||
        EVP_MAC_update(ctx.get(), bytes(more), std::size_t(more.size())) != 1 ||
        EVP_MAC_final(ctx.get(), out, &length, kSha256Bytes) != 1 || length != kSha256Bytes)
        throw CryptoError("HMAC-SHA-256 failed");
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data, QByteArrayView more)
{
    QByteArray out(kSha256Bytes, Qt::Uninitialized);
    hmacSha256(key, data, more, reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

QByteArray hkdfSha256(QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info,
                      int length)
{
    // HKDF numbers its output blocks with one byte, hence at most 255 blocks of 32 bytes, 8160 in
    // all.
    if (length <= 0 || length > 255 * kSha256Bytes)
        throw std::invalid_argument("HKDF-SHA-256 output length out of range");
    static EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        throw CryptoError("HKDF is not available");
    KdfCtx ctx(EVP_KDF_CTX_new(kdf));
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end mark. With salt and info both empty, the end
    // mark lands at index 2.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // The cast only satisfies the parameter type; key, salt and info are read, not written.
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                    const_cast<char *>(inputKeyMaterial.data()),
                                                    std::size_t(inputKeyMaterial.size()));
    // Left out when empty: HMAC pads an absent salt with zeros, as the RFC asks.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()), std::size_t(salt.size()));
    // An empty info adds nothing to the HKDF input, so leaving it out gives the same result.
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()), std::size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    if (!ctx || EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()),
                               std::size_t(length), params) != 1) {
        wipe(out);
        throw CryptoError("HKDF-SHA-256 failed");
    }
    return out;
}

// Wrong sizes, a refused key, a failed set-up and a bad signature all give false; the caller
// cannot tell them apart, but true means the signature matched.
bool ed25519Verify(QByteArrayView message, QByteArrayView publicKey, QByteArrayView signature)
{
    if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey),
                                         std::size_t(publicKey.size())));
    if (!key)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 hashes internally; it also needs the whole message in one
    // call.
    if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(),
                                        nullptr) != 1)
        return false;
    // Compared with 1 because OpenSSL may also report an error as a negative number, which would
    // count as true.
    return EVP_DigestVerify(ctx.get(), bytes(signature), std::size_t(signature.size()),
                            bytes(message), std::size_t(message.size())) == 1;
}

// Owns one context per direction, so sealing and opening never disturb each other's state.
struct ChaCha20Poly1305::Contexts
{
    EVP_CIPHER_CTX *encrypt = nullptr;
    EVP_CIPHER_CTX *decrypt = nullptr;
    ~Contexts()
    {
        // Freeing a context cleanses the key schedule it holds.
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
    }
};

// The comma expression checks the size before the pointer constructor reads the key.
ChaCha20Poly1305::ChaCha20Poly1305(QByteArrayView key)
    : ChaCha20Poly1305((requireSize(key, kAeadKeyBytes, "ChaCha20-Poly1305 key"), bytes(key)))
{
}

ChaCha20Poly1305::ChaCha20Poly1305(const std::uint8_t *key)
{
    // If set-up throws, the class's destructor does not run, so this pointer frees the contexts
    // until release() hands them over.
    auto contexts = std::make_unique<Contexts>();
    contexts->encrypt = EVP_CIPHER_CTX_new();
    contexts->decrypt = EVP_CIPHER_CTX_new();
    // Cipher and key are set here without a nonce; each message then supplies only its nonce and
    // saves the key set-up.
    if (!contexts->encrypt || !contexts->decrypt ||
        EVP_EncryptInit_ex2(contexts->encrypt, chachaCipher(), key, nullptr, nullptr) != 1 ||
        EVP_DecryptInit_ex2(contexts->decrypt, chachaCipher(), key, nullptr, nullptr) != 1)
        throw CryptoError("ChaCha20-Poly1305 set-up failed");
    m_contexts = contexts.release();
}

ChaCha20Poly1305::~ChaCha20Poly1305()
{
    delete m_contexts;
}

// The source is left with null contexts: it can be destroyed or assigned to, but its seal() and
// open() throw.
ChaCha20Poly1305::ChaCha20Poly1305(ChaCha20Poly1305 &&other) noexcept
    : m_contexts(std::exchange(other.m_contexts, nullptr))
{
}

ChaCha20Poly1305 &ChaCha20Poly1305::operator=(ChaCha20Poly1305 &&other) noexcept
{
    // Moving an object onto itself would otherwise delete the contexts and then keep the dangling
    // pointer.
    if (this != &other) {
        delete m_contexts;
        m_contexts = std::exchange(other.m_contexts, nullptr);
    }
    return *this;
}

// Writes `size` bytes of ciphertext and then the tag, so `out` needs room for both. A nonce must
// not be used twice under one key. The call changes the shared context, so threads must not seal
// with one object at the same time.
void ChaCha20Poly1305::seal(const std::uint8_t *nonce, const std::uint8_t *plaintext,
                            std::size_t size, QByteArrayView associatedData, std::uint8_t *out)
{
    if (!m_contexts)
        throw std::logic_error("ChaCha20-Poly1305 used after move");
    if (size > std::size_t(INT_MAX))
        throw std::invalid_argument("ChaCha20-Poly1305 message too long");
    EVP_CIPHER_CTX *ctx = m_contexts->encrypt;
    int length = 0;
    // Null cipher and key keep those from the constructor; the new nonce starts a fresh message.
    bool ok = EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) == 1;
    // A null output marks these bytes as associated data: covered by the tag but not written out.
    // They must come before the text.
    if (ok && !associatedData.isEmpty())
        ok = EVP_EncryptUpdate(ctx, nullptr, &length, bytes(associatedData),
                               int(associatedData.size())) == 1;
    // Kept apart from `length`, which the final call overwrites. It stays 0 for an empty message,
    // whose output is just the tag.
    int written = 0;
    if (ok && size > 0) {
        ok = EVP_EncryptUpdate(ctx, out, &length, plaintext, int(size)) == 1;
        written = length;
    }
    if (ok)
        ok = EVP_EncryptFinal_ex(ctx, out + written, &length) == 1;
    // The tag exists only after the final call, and goes directly behind the ciphertext.
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kAeadTagBytes, out + size) == 1;
    if (!ok)
        throw CryptoError("ChaCha20-Poly1305 seal failed");
}

QByteArray ChaCha20Poly1305::seal(QByteArrayView nonce, QByteArrayView plaintext,
                                  QByteArrayView associatedData)
{
    requireSize(nonce, kAeadNonceBytes, "ChaCha20-Poly1305 nonce");
    QByteArray out(plaintext.size() + kAeadTagBytes, Qt::Uninitialized);
    seal(bytes(nonce), bytes(plaintext), std::size_t(plaintext.size()), associatedData,
         reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

void ChaCha20Poly1305::open(const std::uint8_t *nonce, const std::uint8_t *sealed, std::size_t size,
                            QByteArrayView associatedData, std::uint8_t *out)
{
    if (!m_contexts)
        throw std::logic_error("ChaCha20-Poly1305 used after move");
    // Must precede the subtraction below, which is unsigned and would wrap to a huge size.
    if (size < std::size_t(kAeadTagBytes))
        throw std::invalid_argument("ChaCha20-Poly1305 input shorter than its tag");
    if (size > std::size_t(INT_MAX))
        throw std::invalid_argument("ChaCha20-Poly1305 message too long");
    // An input of exactly one tag is an empty message; its tag is still checked.
    const std::size_t textSize = size - kAeadTagBytes;
    EVP_CIPHER_CTX *ctx = m_contexts->decrypt;
    int length = 0;
    bool ok = EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) == 1;
    if (ok && !associatedData.isEmpty())
        ok = EVP_DecryptUpdate(ctx, nullptr, &length, bytes(associatedData),
                               int(associatedData.size())) == 1;
    int written = 0;
    if (ok && textSize > 0) {
        ok = EVP_DecryptUpdate(ctx, out, &length, sealed, int(textSize)) == 1;
        written = length;
    }
    // The tag must be in place before the final call, which compares it with the computed one.
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kAeadTagBytes,
                                 const_cast<std::uint8_t *>(sealed + textSize)) == 1;
    if (!ok) {
        wipe(out, textSize);
        throw CryptoError("ChaCha20-Poly1305 open failed");
    }
    // The text is already in `out` before the tag is compared, so a mismatch erases it. The
    // separate exception type tells a forged or damaged message from a failing library.
    if (EVP_DecryptFinal_ex(ctx, out + written, &length) != 1) {
        wipe(out, textSize);
        throw AuthenticationError();
    }
}

QByteArray ChaCha20Poly1305::open(QByteArrayView nonce, QByteArrayView sealed,
                                  QByteArrayView associatedData)
{
    requireSize(nonce, kAeadNonceBytes, "ChaCha20-Poly1305 nonce");
    // Checked here too, since the result array is sized before the pointer form runs.
    if (sealed.size() < kAeadTagBytes)
        throw std::invalid_argument("ChaCha20-Poly1305 input shorter than its tag");
    QByteArray out(sealed.size() - kAeadTagBytes, Qt::Uninitialized);
    open(bytes(nonce), bytes(sealed), std::size_t(sealed.size()), associatedData,
         reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

// Sets up a key for a single message; for many messages under one key, a lasting ChaCha20Poly1305
// object saves the repeated set-up.
QByteArray chacha20Poly1305Seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                QByteArrayView associatedData)
{
    return ChaCha20Poly1305(key).seal(nonce, plaintext, associatedData);
}

QByteArray chacha20Poly1305Open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                QByteArrayView associatedData)
{
    // The temporary object frees its keyed contexts on return and also when authentication fails.
    return ChaCha20Poly1305(key).open(nonce, sealed, associatedData);
}

} // namespace orvel::crypto

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Cryptographic primitives over OpenSSL 3 EVP. Nothing here is written by hand; secrets held by
// these objects are wiped with OPENSSL_cleanse when they go.
namespace orvel::crypto {

inline constexpr int kX25519KeyBytes = 32;
inline constexpr int kAeadKeyBytes = 32;
inline constexpr int kAeadNonceBytes = 12;
inline constexpr int kAeadTagBytes = 16;
inline constexpr int kSha256Bytes = 32;
inline constexpr int kEd25519PublicKeyBytes = 32;
inline constexpr int kEd25519SignatureBytes = 64;

// The library refused an operation (bad key, low-order point, internal failure).
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A tag that does not verify: the data was altered or sealed under another key or nonce.
class AuthenticationError : public CryptoError
{
public:
    AuthenticationError() : CryptoError("authentication failed: tag does not verify") {}
};

// Overwrites the bytes (detaching a shared buffer first, so other copies keep theirs) and
// empties the array.
void wipe(QByteArray &bytes);
void wipe(void *data, std::size_t size);

// Bytes from the operating system's secure random source; throws CryptoError on failure.
void randomBytes(std::uint8_t *out, std::size_t size);
QByteArray randomBytes(int size);

// X25519 (RFC 7748). Keys and shared secrets are 32 bytes; a wrong size is an
// std::invalid_argument. The shared secret throws CryptoError when OpenSSL refuses it (an
// all-zero result from a low-order public key).
QByteArray x25519GeneratePrivateKey();
QByteArray x25519PublicKey(QByteArrayView privateKey);
void x25519PublicKey(const std::uint8_t *privateKey, std::uint8_t *publicKeyOut);
QByteArray x25519SharedSecret(QByteArrayView privateKey, QByteArrayView publicKey);
void x25519SharedSecret(const std::uint8_t *privateKey, const std::uint8_t *publicKey,
                        std::uint8_t *secretOut);

// SHA-256 of the concatenation of up to two parts.
QByteArray sha256(QByteArrayView data, QByteArrayView more = {});
void sha256(QByteArrayView data, QByteArrayView more, std::uint8_t *out);

// HMAC-SHA-256 of the concatenation of up to two parts under the key.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data, QByteArrayView more = {});
void hmacSha256(QByteArrayView key, QByteArrayView data, QByteArrayView more, std::uint8_t *out);

// HKDF-SHA-256 (RFC 5869), extract and expand; an empty salt means 32 zero bytes.
QByteArray hkdfSha256(QByteArrayView inputKeyMaterial, QByteArrayView salt, QByteArrayView info,
                      int length);

// Ed25519 signature check (RFC 8032): false for a bad signature or a public key or signature
// of the wrong size; never throws for bad input.
bool ed25519Verify(QByteArrayView message, QByteArrayView publicKey, QByteArrayView signature);

// ChaCha20-Poly1305 (RFC 8439) under one key. Holds one cipher context per direction for the
// key's life, so a message only sets its nonce. Sealed output is the ciphertext followed by
// the 16-byte tag. Not copyable; moving is allowed.
class ChaCha20Poly1305
{
public:
    explicit ChaCha20Poly1305(QByteArrayView key);
    explicit ChaCha20Poly1305(const std::uint8_t *key);
    ~ChaCha20Poly1305();
    ChaCha20Poly1305(ChaCha20Poly1305 &&other) noexcept;
    ChaCha20Poly1305 &operator=(ChaCha20Poly1305 &&other) noexcept;
    ChaCha20Poly1305(const ChaCha20Poly1305 &) = delete;
    ChaCha20Poly1305 &operator=(const ChaCha20Poly1305 &) = delete;

    // nonce: 12 bytes. `out` receives plaintext size + 16 bytes.
    void seal(const std::uint8_t *nonce, const std::uint8_t *plaintext, std::size_t size,
              QByteArrayView associatedData, std::uint8_t *out);
    QByteArray seal(QByteArrayView nonce, QByteArrayView plaintext,
                    QByteArrayView associatedData = {});
    // `sealed` holds ciphertext and tag (at least 16 bytes, else std::invalid_argument);
    // `out` receives size - 16 bytes. Throws AuthenticationError when the tag does not verify
    // (nothing of `out` may be used then).
    void open(const std::uint8_t *nonce, const std::uint8_t *sealed, std::size_t size,
              QByteArrayView associatedData, std::uint8_t *out);
    QByteArray open(QByteArrayView nonce, QByteArrayView sealed,
                    QByteArrayView associatedData = {});

private:
    struct Contexts;
    Contexts *m_contexts = nullptr;
};

// One-shot forms for tests and single messages.
QByteArray chacha20Poly1305Seal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                QByteArrayView associatedData = {});
QByteArray chacha20Poly1305Open(QByteArrayView key, QByteArrayView nonce, QByteArrayView sealed,
                                QByteArrayView associatedData = {});

} // namespace orvel::crypto

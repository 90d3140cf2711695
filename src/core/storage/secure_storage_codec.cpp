/*
 * Turns JSON values into authenticated Base64 text and back, using OpenSSL's EVP interface and one
 * key held for the codec's lifetime. Encoding builds the whole blob in a single buffer, so
 * ciphertext and tag are written in place behind the version and nonce. Decoding and the key check
 * share one private decrypt step, which hands out plaintext only after the tag has matched. Each
 * call makes its own cipher context, and the key is not changed between construction and
 * destruction.
 */
#include "secure_storage_codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace orvel {

namespace {

constexpr char kFormatVersion = 1;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// The non-const data() detaches a shared array first, so writing through this pointer cannot alter
// another copy.
unsigned char *bytes(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

} // namespace

QByteArray secureRandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), count) != 1)
        throw std::runtime_error("the system random source failed");
    return out;
}

AesGcmBoxCodec::AesGcmBoxCodec(const QByteArray &key)
{
    if (key.size() != kKeySize)
        throw std::invalid_argument("an AES-256 key has 32 bytes");
    std::copy(key.begin(), key.end(), m_key.begin());
}

AesGcmBoxCodec::~AesGcmBoxCodec()
{
    // A plain memset just before the object dies could be optimised away; this call is not.
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

QString AesGcmBoxCodec::encode(const QString &key, const Json &value) const
{
    const QByteArray plain = dumpJsonBytes(value);
    const QByteArray aad = key.toUtf8();
    const QByteArray nonce = secureRandomBytes(kNonceSize);

    // A 4-byte JSON text gives 1 + 12 + 4 + 16 = 33 bytes, stored as 44 Base64 characters.
    QByteArray out(1 + kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    out[0] = kFormatVersion;
    std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
    unsigned char *cipher = bytes(out) + 1 + kNonceSize;

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // The order matters: cipher, nonce length, then key and nonce. The null output buffer marks
    // the entry's key as associated data, which must go in before the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plain), int(plain.size())) != 1)
        throw std::runtime_error("AES-256-GCM encryption failed");
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + total + len) != 1)
        throw std::runtime_error("AES-256-GCM encryption failed");
    return QString::fromLatin1(out.toBase64());
}

QByteArray AesGcmBoxCodec::open(const QString &key, const QString &stored) const
{
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &blob = decoded.decoded;
    // The shortest accepted blob is 29 bytes, which leaves a ciphertext length of 0; the check
    // keeps that length from going negative below.
    if (!decoded || blob.size() < 1 + kNonceSize + kTagSize || blob.at(0) != kFormatVersion)
        throw SealedValueError("not a sealed value");
    const QByteArray aad = key.toUtf8();
    const unsigned char *nonce = bytes(blob) + 1;
    const unsigned char *cipher = nonce + kNonceSize;
    const int cipherLen = int(blob.size()) - 1 - kNonceSize - kTagSize;
    QByteArray tag = blob.right(kTagSize);
    QByteArray plain(cipherLen, Qt::Uninitialized);

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // What lands in the plaintext buffer here is still unauthenticated and must not be used before
    // the final call succeeds.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, cipher, cipherLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) != 1)
        throw SealedValueError("cannot decrypt a sealed value");
    int finalLen = 0;
    // The tag is checked here: a wrong key, a changed byte or a swapped entry all end here.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &finalLen) != 1)
        throw SealedValueError("a sealed value did not authenticate");
    plain.truncate(len + finalLen);
    return plain;
}

Json AesGcmBoxCodec::decode(const QString &key, const QString &stored) const
{
    // Authentic bytes can still fail to parse; opens() returns true for such a value while this
    // throws.
    auto value = parseJson(open(key, stored));
    if (!value)
        throw SealedValueError("a sealed value does not hold JSON");
    return *value;
}

bool AesGcmBoxCodec::opens(const QString &key, const QString &stored) const
{
    // Runs the full decryption and drops the plaintext. Other exceptions, such as a failed
    // allocation, pass through instead of counting as a wrong key.
    try {
        open(key, stored);
        return true;
    } catch (const SealedValueError &) {
        return false;
    }
}

} // namespace orvel

/*
 * Encrypts and authenticates single media frames with OpenSSL's AES-256-GCM. The constructor
 * hashes key bytes of any length to the 32 bytes the cipher needs; seal writes nonce, ciphertext
 * and tag into one buffer, and open takes the same layout apart. Each call has its own cipher
 * context, so a lost frame does not hinder the next one.
 */
#include "frame_sealer.h"

#include <QCryptographicHash>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <memory>

namespace orvel {

namespace {

constexpr int kNonce = 12;
constexpr int kTag = 16;

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char *u(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

} // namespace

FrameSealer::FrameSealer(const QByteArray &keyBytes)
    : m_key(QCryptographicHash::hash(keyBytes, QCryptographicHash::Sha256))
{
}

QByteArray FrameSealer::seal(const QByteArray &frame) const
{
    // GCM adds no padding: a frame of 100 bytes gives 12 + 100 + 16 = 128.
    QByteArray out(kNonce + frame.size() + kTag, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // Each frame needs a fresh nonce, since repeating one under the same key breaks GCM. Without
    // random bytes the result is empty.
    if (RAND_bytes(o, kNonce) != 1)
        return {};
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int fin = 0;
    // The nonce length is not passed because 12 is GCM's default. The tag exists only after the
    // final step, so it is read last.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(m_key), o) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o + kNonce, &len, u(frame), int(frame.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + kNonce + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + kNonce + len + fin) != 1)
        return {};
    return out;
}

std::optional<QByteArray> FrameSealer::open(const QByteArray &sealed) const
{
    // 28 bytes is a sealed empty frame; anything shorter would make cipherLen negative.
    if (sealed.size() < kNonce + kTag)
        return std::nullopt;
    const int cipherLen = int(sealed.size()) - kNonce - kTag;
    QByteArray plain(cipherLen, Qt::Uninitialized);
    QByteArray tag = sealed.right(kTag);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int fin = 0;
    // The final step compares the tag, so the tag must be set before it. Until that succeeds the
    // bytes in plain are unverified, and on failure they are not returned.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(m_key), u(sealed)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                          u(sealed) + kNonce, cipherLen) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len,
                            &fin) != 1)
        return std::nullopt;
    return plain;
}

} // namespace orvel

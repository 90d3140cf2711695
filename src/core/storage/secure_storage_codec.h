#pragma once

#include "core/storage/box_store.h"

#include <QByteArray>
#include <array>

namespace orvel {

// A stored value that is not ours or does not authenticate under the box's key.
class SealedValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Bytes from OpenSSL's CSPRNG; throws when it cannot deliver.
QByteArray secureRandomBytes(int count);

// Seals each value of a box with AES-256-GCM: a fresh random 96-bit nonce per write and the
// entry's key as associated data, so a sealed value moved to another key no longer opens.
// Stored text: Base64 of version (1 byte) | nonce (12) | ciphertext | tag (16).
class AesGcmBoxCodec final : public BoxCodec
{
public:
    static constexpr int kKeySize = 32;

    // Throws std::invalid_argument unless `key` is 32 bytes.
    explicit AesGcmBoxCodec(const QByteArray &key);
    ~AesGcmBoxCodec() override;
    AesGcmBoxCodec(const AesGcmBoxCodec &) = delete;
    AesGcmBoxCodec &operator=(const AesGcmBoxCodec &) = delete;

    QString encode(const QString &key, const Json &value) const override;
    // Throws SealedValueError.
    Json decode(const QString &key, const QString &stored) const override;
    // Whether `stored` authenticates under this key as the value of `key`.
    bool opens(const QString &key, const QString &stored) const;

private:
    QByteArray open(const QString &key, const QString &stored) const;

    std::array<unsigned char, kKeySize> m_key{};
};

} // namespace orvel

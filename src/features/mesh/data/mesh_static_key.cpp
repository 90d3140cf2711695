/*
 * Loads, creates and copies the device's key pair, wiping key buffers it has finished with.
 * Generated and stored keys alike pass through fromPrivateKey, which checks the length and derives
 * the public half, so the two halves match. loadOrCreate tries the current entry, then the legacy
 * one, then generates, and writes the key only when the current entry was missing or unusable.
 */
#include "mesh_static_key.h"

#include "core/crypto/crypto.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/secure_storage.h"
#include "features/mesh/data/protocol/mesh_errors.h"

#include <string>

namespace orvel::mesh {

namespace {

constexpr int kKeyBytes = 32;

// Checked before decoding because QByteArray::fromHex skips invalid characters instead of failing.
// Upper case is accepted too.
bool isHexKey(const QString &text)
{
    if (text.size() != 2 * kKeyBytes)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

QString hexOf(const QByteArray &bytes)
{
    QByteArray hex = bytes.toHex();
    QString text = QString::fromLatin1(hex);
    crypto::wipe(hex);
    return text;
}

// Overwrites the characters before clear, which would only release them. A QChar takes two bytes,
// so 64 characters are 128 bytes.
void wipeText(QString &text)
{
    if (!text.isEmpty())
        crypto::wipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

MeshStaticKey::MeshStaticKey(QByteArray privateKey, QByteArray publicKey)
    : m_privateKey(std::move(privateKey)), m_publicKey(std::move(publicKey))
{
}

// A plain QByteArray copy would share the buffer; pointer and size make a separate one, so wiping
// one object leaves the other's key intact.
MeshStaticKey::MeshStaticKey(const MeshStaticKey &other)
    : m_privateKey(other.m_privateKey.constData(), other.m_privateKey.size()),
      m_publicKey(other.m_publicKey)
{
}

MeshStaticKey &MeshStaticKey::operator=(const MeshStaticKey &other)
{
    // Self-assignment would otherwise wipe the key before copying it.
    if (this != &other) {
        crypto::wipe(m_privateKey);
        m_privateKey = QByteArray(other.m_privateKey.constData(), other.m_privateKey.size());
        m_publicKey = other.m_publicKey;
    }
    return *this;
}

MeshStaticKey::~MeshStaticKey()
{
    crypto::wipe(m_privateKey);
}

MeshStaticKey MeshStaticKey::fromPrivateKey(QByteArrayView privateKey)
{
    if (privateKey.size() != kKeyBytes)
        throw MeshArgumentError("static private key requires 32 bytes, got " +
                                std::to_string(privateKey.size()));
    QByteArray own(privateKey.data(), privateKey.size());
    QByteArray publicKey = crypto::x25519PublicKey(own);
    return MeshStaticKey(std::move(own), std::move(publicKey));
}

MeshStaticKey MeshStaticKey::generate()
{
    QByteArray privateKey = crypto::x25519GeneratePrivateKey();
    MeshStaticKey key = fromPrivateKey(privateKey);
    crypto::wipe(privateKey);
    return key;
}

MeshStaticKey MeshStaticKey::loadOrCreate(SecureStorageService &storage)
{
    SecureStorage &store = storage.storage();
    std::optional<QString> stored = store.read(kSecureKey);
    std::optional<QString> legacy = store.read(kLegacySecureKey);
    if (stored && isHexKey(*stored)) {
        QByteArray privateKey = QByteArray::fromHex(stored->toLatin1());
        wipeText(*stored);
        MeshStaticKey key = fromPrivateKey(privateKey);
        crypto::wipe(privateKey);
        // The current key wins, so the legacy entry is removed without being decoded.
        if (legacy) {
            wipeText(*legacy);
            store.remove(kLegacySecureKey);
        }
        return key;
    }
    if (stored)
        wipeText(*stored);

    // No usable key under the current name: keep the identity an earlier build stored, else
    // make a new one. The old entry goes in the same write.
    std::optional<MeshStaticKey> key;
    if (legacy) {
        // Malformed Base64 yields an empty array, which fails the size check and leads to a new
        // key.
        QByteArray privateKey =
            QByteArray::fromBase64(legacy->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        wipeText(*legacy);
        if (privateKey.size() == kKeyBytes)
            key = fromPrivateKey(privateKey);
        crypto::wipe(privateKey);
    }
    if (!key)
        key = generate();
    std::vector<SecureStorage::Change> changes;
    changes.emplace_back(kSecureKey, hexOf(key->privateKey()));
    // The text was wiped, but the optional is still engaged and so still tells that the entry
    // exists.
    if (legacy)
        changes.emplace_back(kLegacySecureKey, std::nullopt);
    // If this throws, the caller gets no key, so an identity that was not stored is not used.
    store.apply(changes);
    wipeText(*changes.front().second);
    return std::move(*key);
}

} // namespace orvel::mesh

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvel::mesh {

// The value of one hexadecimal digit, or -1.
int hexDigitValue(QChar c);

// A 32-byte mesh key naming a device (its static X25519 public key) or a user (the public
// half of an Ed25519 identity key). The key of every per-peer table.
class PeerId
{
public:
    static constexpr int kBytes = 32;

    // Copies the bytes; anything but 32 of them is a MeshArgumentError
    // ("PeerId requires 32 bytes, got N").
    explicit PeerId(QByteArrayView bytes);
    explicit PeerId(const std::uint8_t *bytes32);
    // 64 hexadecimal characters, either case: MeshArgumentError for another length
    // ("PeerId hex must be 64 chars, got N"), MeshFormatError for a pair that is not hex.
    static PeerId fromHex(const QString &text);

    const std::uint8_t *data() const { return m_bytes.data(); }
    QByteArray toBytes() const;
    // 64 lowercase hexadecimal characters, first byte first.
    QString toHex() const;
    // The first 16 characters of toHex().
    QString shortPrefix() const;
    // "PeerId(" + shortPrefix() + "...)".
    QString toString() const;
    // The form log lines use: the first 12 hex characters and "...".
    QString logForm() const;

    // Starts at 0; for each byte, hash * 31 + byte in 32 bits, cut to the low 31 bits. The
    // same peers give the same value in every process.
    int hashCode() const;

    friend bool operator==(const PeerId &, const PeerId &) = default;
    friend bool operator<(const PeerId &a, const PeerId &b) { return a.m_bytes < b.m_bytes; }

private:
    std::array<std::uint8_t, kBytes> m_bytes{};
};

inline std::size_t qHash(const PeerId &id, std::size_t seed = 0) noexcept
{
    return std::size_t(id.hashCode()) ^ seed;
}

} // namespace orvel::mesh

template <> struct std::hash<orvel::mesh::PeerId>
{
    std::size_t operator()(const orvel::mesh::PeerId &id) const noexcept
    {
        return std::size_t(id.hashCode());
    }
};

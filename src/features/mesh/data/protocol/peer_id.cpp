/*
 * Holds a 32-byte identifier and converts it between raw bytes, hexadecimal text and shortened
 * forms for display. The display forms are cut from toHex(), so they share its lowercase digits.
 * Equality and ordering compare the bytes, so the letter case of parsed text makes no difference.
 */
#include "peer_id.h"

#include "features/mesh/data/protocol/mesh_errors.h"

#include <cstring>
#include <string>

namespace orvel::mesh {

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

PeerId::PeerId(QByteArrayView bytes)
{
    if (bytes.size() != kBytes)
        throw MeshArgumentError("PeerId requires 32 bytes, got " + std::to_string(bytes.size()));
    std::memcpy(m_bytes.data(), bytes.data(), kBytes);
}

// No length is passed, so the caller must supply at least 32 readable bytes.
PeerId::PeerId(const std::uint8_t *bytes32)
{
    std::memcpy(m_bytes.data(), bytes32, kBytes);
}

PeerId PeerId::fromHex(const QString &text)
{
    if (text.size() != 2 * kBytes)
        throw MeshArgumentError("PeerId hex must be 64 chars, got " + std::to_string(text.size()));
    std::array<std::uint8_t, kBytes> out{};
    for (int i = 0; i < kBytes; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        // The reported index counts characters, not bytes: a bad third pair is reported at index
        // 4.
        if (high < 0 || low < 0)
            throw MeshFormatError("PeerId hex: invalid pair at index " + std::to_string(2 * i));
        // The pair "a5" gives 10 * 16 + 5 = 165.
        out[std::size_t(i)] = std::uint8_t(high * 16 + low);
    }
    return PeerId(out.data());
}

QByteArray PeerId::toBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_bytes.data()), kBytes);
}

QString PeerId::toHex() const
{
    return QString::fromLatin1(toBytes().toHex());
}

QString PeerId::shortPrefix() const
{
    return toHex().left(16);
}

QString PeerId::toString() const
{
    return QStringLiteral("PeerId(") + shortPrefix() + QStringLiteral("...)");
}

QString PeerId::logForm() const
{
    return toHex().left(12) + QStringLiteral("...");
}

int PeerId::hashCode() const
{
    std::uint32_t hash = 0;
    for (std::uint8_t b : m_bytes)
        hash = (hash * 31u + b) & 0x7fffffffu;
    return int(hash);
}

} // namespace orvel::mesh

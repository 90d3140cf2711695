/*
 * Turns a secret into a self-describing envelope and back. protect produces the payload, through
 * DPAPI on Windows and unchanged elsewhere, and wrap puts the header in front; unprotect runs
 * unwrap first and then lets the recorded method decide how the payload is opened. Malformed
 * envelopes and refused decryption come back as nullopt, while a failed DPAPI encryption throws.
 */
#include "data_protector.h"

#include "core/utils/logging.h"

#include <QtEndian>
#include <atomic>

#ifdef Q_OS_WIN
#include <dpapi.h>
#include <windows.h>
#endif

namespace orvel {

namespace data_envelope {

namespace {
constexpr char kMagic[4] = {'O', 'V', 'D', 'P'};
constexpr quint8 kVersion = 1;
// Magic at 0, version at 4, method at 5, length at 6 to 9: the payload starts at offset 10.
constexpr qsizetype kHeaderSize = 4 + 1 + 1 + 4;
} // namespace

QByteArray wrap(Method method, const QByteArray &payload)
{
    QByteArray out;
    // The extra byte leaves room for the padding, so appending it needs no reallocation.
    out.reserve(kHeaderSize + payload.size() + 1);
    out.append(kMagic, 4);
    out.append(char(kVersion));
    out.append(char(method));
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    out.append(length, 4);
    out.append(payload);
    // A 22-byte payload would make a 32-byte envelope; pad it so the length alone tells a
    // protected key file from a bare key.
    if (out.size() == 32)
        out.append('\0');
    return out;
}

std::optional<Unwrapped> unwrap(const QByteArray &envelope)
{
    // The size test comes first because the fixed offsets read below need all ten header bytes.
    if (envelope.size() < kHeaderSize || !envelope.startsWith(QByteArray(kMagic, 4)) ||
        quint8(envelope.at(4)) != kVersion)
        return std::nullopt;
    const quint8 method = quint8(envelope.at(5));
    if (method != quint8(Method::FilePermissionsOnly) && method != quint8(Method::WindowsDpapi))
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(envelope.constData() + 6);
    // For a padded 22-byte payload the envelope has 33 bytes, so rest is 23 and length 22: the
    // difference of 1 passes. A length above rest means a truncated envelope.
    const qsizetype rest = envelope.size() - kHeaderSize;
    // Only the one padding byte may follow the payload.
    if (length > quint32(rest) || rest - qsizetype(length) > 1)
        return std::nullopt;
    // Cutting at the stored length drops the padding byte.
    return Unwrapped{Method(method), envelope.mid(kHeaderSize, qsizetype(length))};
}

} // namespace data_envelope

using data_envelope::Method;

void PlatformDataProtector::warnFilePermissionsOnly()
{
    static std::atomic_bool warned = false;
    // exchange sets the flag and returns its old value in one step, so concurrent first calls
    // still log once.
    if (warned.exchange(true))
        return;
    qCWarning(lcSecureStorage).noquote()
        << "[SecureStorage] This platform has no per-user data protection: the local key file "
           "is protected by file permissions only.";
}

#ifdef Q_OS_WIN

QByteArray PlatformDataProtector::protect(const QByteArray &data)
{
    // DATA_BLOB has no const form; the cast is only for the type, as the input is just read.
    DATA_BLOB in{DWORD(data.size()),
                 reinterpret_cast<BYTE *>(const_cast<char *>(data.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Orvel ID", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        throw DataProtectionError("CryptProtectData failed with error " +
                                  std::to_string(GetLastError()));
    // The bytes are copied out because Windows allocated the buffer and it is freed next.
    const QByteArray blob(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return data_envelope::wrap(Method::WindowsDpapi, blob);
}

std::optional<QByteArray> PlatformDataProtector::unprotect(const QByteArray &protectedData)
{
    const auto env = data_envelope::unwrap(protectedData);
    if (!env)
        return std::nullopt;
    // An envelope made without DPAPI also opens on Windows, its payload returned as it is.
    if (env->method == Method::FilePermissionsOnly)
        return env->payload;
    DATA_BLOB in{DWORD(env->payload.size()),
                 reinterpret_cast<BYTE *>(const_cast<char *>(env->payload.constData()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    QByteArray plain(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    // This buffer holds the decrypted secret, so it is wiped before going back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

#else

QByteArray PlatformDataProtector::protect(const QByteArray &data)
{
    warnFilePermissionsOnly();
    return data_envelope::wrap(Method::FilePermissionsOnly, data);
}

std::optional<QByteArray> PlatformDataProtector::unprotect(const QByteArray &protectedData)
{
    const auto env = data_envelope::unwrap(protectedData);
    // A DPAPI blob cannot be opened off Windows.
    if (!env || env->method != Method::FilePermissionsOnly)
        return std::nullopt;
    warnFilePermissionsOnly();
    return env->payload;
}

#endif

} // namespace orvel

#pragma once

#include <QByteArray>
#include <optional>
#include <stdexcept>

namespace orvel {

// The platform refused to protect data.
class DataProtectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Protects small secrets (the encrypted box's fall-back key) for the current user before they
// are written to a file.
class DataProtector
{
public:
    virtual ~DataProtector() = default;
    // Throws DataProtectionError.
    virtual QByteArray protect(const QByteArray &data) = 0;
    // nullopt when `protectedData` is not ours or cannot be unwrapped for this user.
    virtual std::optional<QByteArray> unprotect(const QByteArray &protectedData) = 0;
};

// The versioned wrapper every protected blob is kept in: magic "OVDP", version, method,
// payload length (4 bytes, big-endian), payload. Its length is never 32, so it cannot be
// mistaken for a bare 32-byte key written by older versions.
namespace data_envelope {

enum class Method : quint8 {
    FilePermissionsOnly = 1, // payload is the data itself; the file's mode is the protection
    WindowsDpapi = 2,        // payload is a CryptProtectData blob (current-user scope)
};

QByteArray wrap(Method method, const QByteArray &payload);

struct Unwrapped
{
    Method method;
    QByteArray payload;
};
std::optional<Unwrapped> unwrap(const QByteArray &envelope);

} // namespace data_envelope

// DPAPI on Windows. Elsewhere there is no per-user data protection, so the key relies on the
// file's mode (0600 in a 0700 directory); a warning says so once per process.
class PlatformDataProtector final : public DataProtector
{
public:
    QByteArray protect(const QByteArray &data) override;
    std::optional<QByteArray> unprotect(const QByteArray &protectedData) override;

private:
    void warnFilePermissionsOnly();
};

} // namespace orvel

#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace orvel {

class SecureStorageService;

// Where the installation's device id is kept. Both operations throw when the store fails.
class DeviceIdStore
{
public:
    virtual ~DeviceIdStore() = default;
    virtual std::optional<QString> read() = 0;
    virtual void write(const QString &id) = 0;
};

// The id under "device_id" of the encrypted store.
class SecureDeviceIdStore final : public DeviceIdStore
{
public:
    explicit SecureDeviceIdStore(SecureStorageService &storage);
    std::optional<QString> read() override;
    void write(const QString &id) override;

private:
    SecureStorageService &m_storage;
};

// The installation's stable id, sent as "X-Device-Id" with every request. Made once (a random
// version-4 UUID, lower case, 36 characters), stored, and held in memory for the run. A store
// that cannot be read or written leaves the run without an id; the next start tries again.
class DeviceIdService
{
public:
    explicit DeviceIdService(std::unique_ptr<DeviceIdStore> store);
    explicit DeviceIdService(SecureStorageService &storage);
    ~DeviceIdService();

    // Empty until init() has run, and when no id could be obtained.
    QString deviceId() const { return m_deviceId; }
    // Never throws.
    void init();

private:
    std::unique_ptr<DeviceIdStore> m_store;
    QString m_deviceId;
};

} // namespace orvel

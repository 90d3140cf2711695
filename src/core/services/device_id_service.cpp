/*
 * Gives the installation its id: init() takes the one in the store or makes and stores a new one,
 * and deviceId() then answers from memory without touching the store. A failing store ends in an
 * empty id, not an exception.
 */
#include "device_id_service.h"

#include "core/services/secure_storage_service.h"
#include "core/utils/logging.h"

#include <QUuid>

namespace orvel {

SecureDeviceIdStore::SecureDeviceIdStore(SecureStorageService &storage) : m_storage(storage) {}

std::optional<QString> SecureDeviceIdStore::read()
{
    return m_storage.read(SecureStorageService::kDeviceId);
}

void SecureDeviceIdStore::write(const QString &id)
{
    m_storage.write(SecureStorageService::kDeviceId, id);
}

DeviceIdService::DeviceIdService(std::unique_ptr<DeviceIdStore> store) : m_store(std::move(store))
{
}

DeviceIdService::DeviceIdService(SecureStorageService &storage)
    : DeviceIdService(std::make_unique<SecureDeviceIdStore>(storage))
{
}

DeviceIdService::~DeviceIdService() = default;

void DeviceIdService::init()
{
    try {
        const auto stored = m_store->read();
        // An empty stored text counts as no id and is replaced.
        if (stored && !stored->isEmpty()) {
            m_deviceId = *stored;
            return;
        }
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_store->write(fresh);
        // Only an id that was kept is used: otherwise every start would send a new one.
        m_deviceId = fresh;
    } catch (const std::exception &e) {
        // Matters when init() runs again: an id held from an earlier run of it is dropped once the
        // store fails.
        m_deviceId.clear();
        qCDebug(lcDeviceId).noquote()
            << QStringLiteral("[DeviceId] unavailable, continuing without one: ") +
                   QString::fromUtf8(e.what());
    }
}

} // namespace orvel

#pragma once

#include "core/utils/alive_token.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/protocol/device_cert.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ContactKeyStore;
class HiveContactKeyStore;
class HttpClient;

// The service's certificates of a contact's devices, over the application's configured HTTP
// client (base address, bearer token and device header apply).
class DeviceKeysApiClient
{
public:
    explicit DeviceKeysApiClient(HttpClient &client) : m_client(client) {}
    virtual ~DeviceKeysApiClient() = default;

    // GET "/profile/contacts/<userId>/keys": the certificates in the answer's order. The
    // client's HttpError on a failed request; a JsonFormatError for an answer of another shape.
    virtual QCoro::Task<QList<mesh::DeviceCert>> getContactKeys(QString userId);

private:
    HttpClient &m_client;
};

// Fetches contacts' device certificates, keeps those that verify in the persistent store and
// mirrors them into the in-memory store the messaging service serves from.
class DeviceKeySyncService
{
public:
    static constexpr qint64 kValiditySeconds = 30LL * 24 * 60 * 60;

    // `identityKeyAvailable`: whether this device holds the user's identity key; no platform
    // build does yet.
    DeviceKeySyncService(DeviceKeysApiClient &api, HiveContactKeyStore &store,
                         ContactKeyStore &memory, mesh::MeshStaticKey staticKey, QString userId,
                         Clock &clock);

    // Every failure of the fetch reaches the caller; stores are written entry by entry.
    QCoro::Task<> fetchContactKeys(QString contactUserId);
    // The own device's certificate cannot be made here (no identity key, no endpoint): fails
    // with "registerOwnDevice is not supported on this platform".
    QCoro::Task<> registerOwnDevice();
    // The validity end registerOwnDevice computes: now + 30 days.
    qint64 ownValidUntilEpochMs() const;

    // Legacy certificates are stored under this key: the id's UTF-16 code units cut to 8 bits,
    // zero-padded to 32 bytes.
    static mesh::PeerId derivePlaceholderUserPk(const QString &userId);

    const QString &userId() const { return m_userId; }

private:
    DeviceKeysApiClient &m_api;
    HiveContactKeyStore &m_store;
    ContactKeyStore &m_memory;
    mesh::MeshStaticKey m_staticKey;
    QString m_userId;
    Clock &m_clock;
    // Replaced at each sign-in: a fetch answered after that stores nothing.
    AliveToken m_alive;
};

} // namespace orvel

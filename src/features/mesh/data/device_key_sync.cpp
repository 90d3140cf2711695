/*
 * Downloads the device certificates of one contact and sorts them into the local key stores. Each
 * signed certificate must name the requested contact, be unexpired and carry a valid signature
 * before it goes to the persistent store, then to the in-memory one, and its user key is linked to
 * the contact's id. Legacy certificates take a separate path under a placeholder key and reach
 * only the persistent store. Registering the own device always fails here.
 */
#include "device_key_sync.h"

#include "core/api/http_client.h"
#include "core/utils/clock.h"
#include "core/utils/url_path.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/mesh_logging.h"

#include <QSet>
#include <stdexcept>

namespace orvel {

using mesh::lcMeshSync;

QCoro::Task<QList<mesh::DeviceCert>> DeviceKeysApiClient::getContactKeys(QString userId)
{
    HttpRequest request;
    request.path = QStringLiteral("/profile/contacts/") + pathSegment(userId) +
                   QStringLiteral("/keys");
    const HttpResponse response = co_await m_client.send(std::move(request));
    if (!response.data.is_array())
        throw JsonFormatError("contact keys: the answer is not a list");
    QList<mesh::DeviceCert> certs;
    // An exception from one element abandons the whole list, so the caller then stores nothing
    // from this answer.
    for (const Json &element : response.data)
        certs << mesh::DeviceCert::fromServerElement(element);
    co_return certs;
}

DeviceKeySyncService::DeviceKeySyncService(DeviceKeysApiClient &api, HiveContactKeyStore &store,
                                           ContactKeyStore &memory,
                                           mesh::MeshStaticKey staticKey, QString userId,
                                           Clock &clock)
    : m_api(api), m_store(store), m_memory(memory), m_staticKey(std::move(staticKey)),
      m_userId(std::move(userId)), m_clock(clock)
{
}

// The result depends on the id alone, so a later fetch can recognise its own placeholder in the
// store. For example "ab" gives the bytes 0x61, 0x62 and then thirty zeros; characters after the
// 32nd are not used.
mesh::PeerId DeviceKeySyncService::derivePlaceholderUserPk(const QString &userId)
{
    std::uint8_t bytes[mesh::PeerId::kBytes] = {};
    for (qsizetype i = 0; i < userId.size() && i < mesh::PeerId::kBytes; ++i)
        bytes[i] = std::uint8_t(userId.at(i).unicode() & 0xff);
    return mesh::PeerId(bytes);
}

QCoro::Task<> DeviceKeySyncService::fetchContactKeys(QString contactUserId)
{
    const QString id = contactUserId;
    qCInfo(lcMeshSync).noquote() << "[mesh-sync] fetchContactKeys(" + id + ") — START";
    // Taken before the request so that a sign-in change during the wait can be noticed afterwards.
    const AliveGuard alive = m_alive.guard();
    const QList<mesh::DeviceCert> certs = co_await m_api.getContactKeys(id);
    // Must come before any member is used again. The rest of the method has no further co_await,
    // so one check is enough.
    if (!alive)
        co_return;
    qCInfo(lcMeshSync).noquote() << "[mesh-sync] fetchContactKeys(" + id + ") — server returned " +
                                        QString::number(certs.size()) + " cert(s)";
    if (certs.isEmpty()) {
        qCInfo(lcMeshSync).noquote() << "[mesh-sync] no keys for " + id;
        co_return;
    }
    int verified = 0;
    int legacy = 0;
    QSet<mesh::PeerId> mapped;
    // One reading serves the whole list, so every certificate is judged against the same moment.
    const qint64 now = m_clock.nowMs();
    for (const mesh::DeviceCert &cert : certs) {
        // Legacy certificates branch off before the checks below. They are neither mirrored into
        // memory nor given a user id mapping.
        if (cert.isLegacy()) {
            // A legacy certificate never replaces a signed one of the same device.
            std::optional<mesh::PeerId> device;
            // A devicePk that is not a valid key leaves device empty, and the lookup below is then
            // skipped.
            try {
                device = mesh::PeerId::fromHex(cert.devicePk);
            } catch (const std::exception &) {
            }
            const mesh::PeerId placeholder = derivePlaceholderUserPk(id);
            // An unreadable stored entry throws here and ends the fetch; what was written for
            // earlier certificates stays.
            const std::optional<mesh::PeerId> stored =
                device ? m_store.lookupUserByDevice(*device) : std::nullopt;
            // Any stored key other than the placeholder means a signed certificate is held. With
            // no entry, or one under the same placeholder, the legacy certificate is written.
            if (stored && *stored != placeholder) {
                qCInfo(lcMeshSync).noquote()
                    << "[mesh-sync] legacy cert kept out, a signed one is stored devicePk=" +
                           cert.devicePk.left(12) + "...";
            } else {
                m_store.addContactCerts({cert}, placeholder);
            }
            // Counts the legacy certificates received, including those kept out.
            ++legacy;
            continue;
        }
        if (cert.userId != id) {
            qCInfo(lcMeshSync).noquote() << "[mesh-sync] dropping cert for another user devicePk=" +
                                                cert.devicePk;
            continue;
        }
        // The end moment itself still counts as valid: with an end of 1000 the certificate passes
        // at 1000 and is dropped at 1001.
        if (cert.validUntilEpochMs < now) {
            qCInfo(lcMeshSync).noquote() << "[mesh-sync] dropping expired cert devicePk=" +
                                                cert.devicePk;
            continue;
        }
        if (!mesh::CertSigner::verifyWithEmbeddedUserPk(cert)) {
            qCInfo(lcMeshSync).noquote() << "[mesh-sync] dropping cert with bad signature devicePk=" +
                                                cert.devicePk;
            continue;
        }
        const mesh::PeerId userPk = mesh::PeerId::fromHex(*cert.userPk);
        // The persistent write comes first and its failure ends the fetch. A failure of the
        // in-memory copy is only logged, and the certificate still counts as verified.
        m_store.addContactCerts({cert}, userPk);
        try {
            m_memory.addContact(userPk, {mesh::PeerId::fromHex(cert.devicePk)});
            qCInfo(lcMeshSync).noquote() << "[mesh-sync] bridged devicePk=" +
                                                cert.devicePk.left(12) + "... userPk=" +
                                                userPk.logForm() + " into in-memory store";
        } catch (const std::exception &e) {
            qCWarning(lcMeshSync).noquote()
                << "[mesh-sync] failed to mirror devicePk into in-memory store: " +
                       QString::fromUtf8(e.what());
        }
        if (!mapped.contains(userPk)) {
            // One mapping write per user key and fetch: three devices signed by one key cause a
            // single write. The key is marked before the write, so a failed write is not tried
            // again for the next device.
            mapped.insert(userPk);
            try {
                m_store.putContactUserIdMapping(id, userPk);
                qCInfo(lcMeshSync).noquote() << "[mesh-sync] saved userId mapping " + id + " -> " +
                                                    userPk.logForm();
            } catch (const std::exception &) {
            }
        }
        ++verified;
    }
    // An answer holding only legacy certificates ends here too, since they do not raise verified.
    if (verified == 0)
        qCWarning(lcMeshSync).noquote() << "[mesh-sync] WARNING: no verified cert for " + id +
                                               " — no userId mapping written";
    qCInfo(lcMeshSync).noquote() << "[mesh-sync] fetchContactKeys(" + id + ") DONE — verified=" +
                                        QString::number(verified) + " legacy=" +
                                        QString::number(legacy);
}

qint64 DeviceKeySyncService::ownValidUntilEpochMs() const
{
    // 2,592,000 seconds become 2,592,000,000 ms, which is more than a 32-bit int holds; the qint64
    // constant keeps the product in 64 bits.
    return m_clock.nowMs() + kValiditySeconds * 1000;
}

QCoro::Task<> DeviceKeySyncService::registerOwnDevice()
{
    (void)ownValidUntilEpochMs();
    // The co_return after this makes the function a coroutine, so the exception is held in the
    // task and surfaces where the caller awaits it, not at the call.
    throw std::runtime_error("registerOwnDevice is not supported on this platform");
    co_return;
}

} // namespace orvel

#include "mesh_services.h"

#include "core/storage/box_store.h"
#include "core/utils/logging.h"
#include "features/mesh/mesh_transport.h"

#include <algorithm>
#include <stdexcept>

namespace orvel {

QCoro::Task<> HiveMeshCallHistoryRepository::init()
{
    Box *box = &m_store.openRecreating(kBoxName);
    m_entries.clear();
    for (const auto &[key, value] : box->entries())
        m_entries << value;
    m_loaded = true;
    emit changed(m_entries);
    co_return;
}

QCoro::Task<> MeshPrefsService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

QCoro::Task<std::unique_ptr<HiveContactKeyStore>> HiveContactKeyStore::open(BoxStore &store)
{
    Box &box = store.box(kBoxName);
    co_return std::unique_ptr<HiveContactKeyStore>(new HiveContactKeyStore(box));
}

std::optional<QByteArray> ContactKeyStore::userPkForContactUserId(
    const QString &contactUserId) const
{
    const auto it = userByContactUserId.constFind(contactUserId);
    if (it == userByContactUserId.constEnd())
        return std::nullopt;
    return *it;
}

QList<QByteArray> ContactKeyStore::devicesFor(const QByteArray &userPk) const
{
    QList<QByteArray> devices = devicesByUser.value(userPk).values();
    std::sort(devices.begin(), devices.end());
    return devices;
}

void HiveContactKeyStore::clear()
{
    devicesByUser.clear();
    userByDevice.clear();
    userByContactUserId.clear();
    m_box.clear();
}

MeshMessagingService::MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts,
                                           mesh::MeshStaticKey staticKey,
                                           mesh::MeshTransport &transport)
    : m_contacts(std::move(contacts)), m_staticKey(std::move(staticKey)), m_transport(transport)
{
}

MeshMessagingService::~MeshMessagingService() = default;

QCoro::Task<> MeshMessagingService::sendEnvelope(Json, QByteArray)
{
    throw std::runtime_error("mesh peer not reachable: no mesh transport on this platform");
    co_return;
}

void MeshMessagingService::start(const QString &deviceName)
{
    m_deviceName = deviceName;
    m_running = true;
}

void MeshMessagingService::dispose()
{
    m_running = false;
    m_deviceName.clear();
    m_contacts->devicesByUser.clear();
    m_contacts->userByDevice.clear();
    m_contacts->userByContactUserId.clear();
}

void MeshStatusBloc::markRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emitState(QStringLiteral("MeshStatusState"));
}

MeshStatusBloc::MeshStatusBloc(Resolver deviceToUser, Resolver userToContact,
                               mesh::MeshTransport &transport)
    : InertBloc(QStringLiteral("MeshStatusState")), m_deviceToUser(std::move(deviceToUser)),
      m_userToContact(std::move(userToContact)), m_transport(transport)
{
}

} // namespace orvel

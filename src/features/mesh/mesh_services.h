#pragma once

#include "core/utils/json.h"
#include "features/mesh/mesh_static_key.h"
#include "features/shared/inert_bloc.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Box;
class BoxStore;
namespace mesh {
class MeshTransport;
}

// Past peer-to-peer calls.
class MeshCallHistoryRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<Json> entries() const = 0;

signals:
    void changed(const QList<orvel::Json> &entries);
};

// Over the text box "mesh_call_history".
class HiveMeshCallHistoryRepository final : public MeshCallHistoryRepository
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("mesh_call_history");
    explicit HiveMeshCallHistoryRepository(BoxStore &store) : m_store(store) {}

    // Opens the box (recreating it when it cannot be opened) and loads every entry.
    QCoro::Task<> init();
    bool isLoaded() const { return m_loaded; }
    QList<Json> entries() const override { return m_entries; }

private:
    BoxStore &m_store;
    QList<Json> m_entries;
    bool m_loaded = false;
};

// The mesh switches, in the box "mesh_prefs".
class MeshPrefsService
{
public:
    static inline const QString kBoxName = QStringLiteral("mesh_prefs");
    explicit MeshPrefsService(BoxStore &store) : m_store(store) {}
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

// Device keys of the user's contacts, in memory: user key to its device keys and back, and
// the contacts' user keys by their user id.
class ContactKeyStore
{
public:
    virtual ~ContactKeyStore() = default;
    QHash<QByteArray, QSet<QByteArray>> devicesByUser;
    QHash<QByteArray, QByteArray> userByDevice;
    QHash<QString, QByteArray> userByContactUserId;

    std::optional<QByteArray> userPkForContactUserId(const QString &contactUserId) const;
    // The user's device keys in a stable order (ascending bytes), possibly empty.
    QList<QByteArray> devicesFor(const QByteArray &userPk) const;
};

// The same, kept in the text box "mesh_contacts".
class HiveContactKeyStore final : public ContactKeyStore
{
public:
    static inline const QString kBoxName = QStringLiteral("mesh_contacts");
    // Opens the box; a failure reaches the caller.
    static QCoro::Task<std::unique_ptr<HiveContactKeyStore>> open(BoxStore &store);
    Box &box() const { return m_box; }
    // Forgets every contact's devices and user ids (at sign-out).
    void clear();

private:
    explicit HiveContactKeyStore(Box &box) : m_box(box) {}
    Box &m_box;
};

// Encrypts envelopes for peers and reads theirs.
class MeshMessagingService : public QObject
{
    Q_OBJECT
public:
    MeshMessagingService(std::unique_ptr<ContactKeyStore> contacts, mesh::MeshStaticKey staticKey,
                         mesh::MeshTransport &transport);
    ~MeshMessagingService() override;

    const QByteArray &staticPublicKey() const { return m_staticKey.publicKey(); }
    // Without a transport no peer can be reached.
    QCoro::Task<> sendEnvelope(Json envelope, QByteArray recipientKey);

    // Runs the service for the signed-in user under `deviceName`; a second start replaces
    // the first.
    void start(const QString &deviceName);
    // Stops it and forgets the user's session; the object stays usable for the next start.
    void dispose();
    bool isRunning() const { return m_running; }
    const QString &deviceName() const { return m_deviceName; }

signals:
    void inbound(const orvel::Json &envelope, const QByteArray &deviceKey);

private:
    std::unique_ptr<ContactKeyStore> m_contacts;
    mesh::MeshStaticKey m_staticKey;
    mesh::MeshTransport &m_transport;
    QString m_deviceName;
    bool m_running = false;
};

// Whether the mesh runs and which contacts it can reach.
class MeshStatusBloc : public InertBloc
{
    Q_OBJECT
public:
    using Resolver = std::function<std::optional<QString>(const QByteArray &)>;
    MeshStatusBloc(Resolver deviceToUser, Resolver userToContact, mesh::MeshTransport &transport);

    bool isRunning() const { return m_running; }
    int peerCount() const { return 0; }
    const QHash<QString, bool> &visibilityByContactUserId() const { return m_visibility; }
    // Sets the running flag; listeners hear of a change only.
    void markRunning(bool running);

private:
    bool m_running = false;
    Resolver m_deviceToUser;
    Resolver m_userToContact;
    mesh::MeshTransport &m_transport;
    QHash<QString, bool> m_visibility;
};

// Parts of the mesh this build does not register; callers ask whether they are there.
class GroupMeshCallService
{
public:
    virtual ~GroupMeshCallService() = default;
};
class MeshVoiceService
{
public:
    virtual ~MeshVoiceService() = default;
};
class MeshVoiceUiCoordinator
{
public:
    virtual ~MeshVoiceUiCoordinator() = default;
};
class MeshPeerEligibilityWatcher
{
public:
    virtual ~MeshPeerEligibilityWatcher() = default;
};

} // namespace orvel

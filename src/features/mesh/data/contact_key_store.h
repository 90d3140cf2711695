#pragma once

#include "core/utils/json.h"
#include "features/mesh/data/protocol/peer_id.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace orvel {

class Box;
class BoxStore;

namespace mesh {
struct DeviceCert;
}

// What the messenger's mesh fan-out reads of its contacts' keys: a contact's user key by the
// contact's user id, and that user key's devices (keys as raw bytes).
class MeshContactKeys
{
public:
    virtual ~MeshContactKeys() = default;
    virtual std::optional<QByteArray> userPkForContactUserId(const QString &contactUserId) const = 0;
    virtual QList<QByteArray> devicesFor(const QByteArray &userPk) const = 0;
};

// The devices the messaging service serves, in memory: user key to its devices and back.
// Filled only by key sync; empty at creation.
class ContactKeyStore
{
public:
    // Adds each device to the user's set and maps it to the user, replacing an earlier user of
    // that device (the device is then no longer in that user's set).
    void addContact(const mesh::PeerId &userPk, const QList<mesh::PeerId> &devices);
    bool contains(const mesh::PeerId &device) const { return m_userByDevice.contains(device); }
    std::optional<mesh::PeerId> userOf(const mesh::PeerId &device) const;
    QSet<mesh::PeerId> devicesOf(const mesh::PeerId &userPk) const
    {
        return m_devicesByUser.value(userPk);
    }
    void clear();

private:
    QHash<mesh::PeerId, QSet<mesh::PeerId>> m_devicesByUser;
    QHash<mesh::PeerId, mesh::PeerId> m_userByDevice;
};

// Every accepted device certificate of the user's contacts and the contacts' user keys by
// user id, in the text box "mesh_contacts". Keys of the box:
//   <devicePk, lowercase hex>           {"userPk": hex, "cert": certificate JSON} as JSON text
//   "userId:" + user id                 the first user key written for that id (hex)
//   "userIdAlt:" + user id + ":" + hex  the same hex, one entry per user key seen
// A value that does not have its shape is passed over by the list readers.
class HiveContactKeyStore final : public MeshContactKeys
{
public:
    static inline const QString kBoxName = QStringLiteral("mesh_contacts");
    // Opens the box; a failure reaches the caller.
    static QCoro::Task<std::unique_ptr<HiveContactKeyStore>> open(BoxStore &store);

    Box &box() const { return m_box; }

    // One write per certificate, under its devicePk in lower case; a later one replaces it.
    void addContactCerts(const QList<mesh::DeviceCert> &certs, const mesh::PeerId &userPk);
    // "userId:" + id only when absent; "userIdAlt:" + id + ":" + hex always.
    void putContactUserIdMapping(const QString &userId, const mesh::PeerId &userPk);
    // The key under "userId:" + id; nullopt when absent or not 64 hexadecimal characters.
    std::optional<mesh::PeerId> userKeyForContactUserId(const QString &userId) const;
    // The devices of every certificate entry stored under this user key, in key order.
    QList<mesh::PeerId> devicesFor(const mesh::PeerId &userPk) const;
    // The user key stored with the device's certificate; nullopt without an entry. An entry
    // that does not have its shape is a JsonFormatError.
    std::optional<mesh::PeerId> lookupUserByDevice(const mesh::PeerId &device) const;
    // Each distinct (user id, user key) of the "userId:" and "userIdAlt:" entries, in key order.
    QList<std::pair<QString, mesh::PeerId>> allUserIdMappings() const;
    // Removes every entry (at sign-out).
    void clear();

    // The fan-out's view, keys as raw bytes.
    std::optional<QByteArray> userPkForContactUserId(const QString &contactUserId) const override;
    QList<QByteArray> devicesFor(const QByteArray &userPk) const override;

private:
    explicit HiveContactKeyStore(Box &box) : m_box(box) {}
    Box &m_box;
};

} // namespace orvel

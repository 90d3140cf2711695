/*
 * Keeps contacts' keys in two stores: a pair of in-memory hashes linking users and devices in both
 * directions, and a persistent box of text entries. Device entries and user id mappings share the
 * box's one key space, so whoever walks it tells them apart by key prefix. Writers wrap each
 * device record as JSON text inside a JSON string, and readers undo both layers and check the hex
 * before building a key from it. The raw-byte methods at the end are thin conversions over the
 * PeerId ones.
 */
#include "contact_key_store.h"

#include "core/storage/box_store.h"
#include "features/mesh/data/protocol/device_cert.h"

namespace orvel {

namespace {

// Neither prefix is the start of the other: the seventh character is ":" in one and "A" in the
// other. A device key is plain hex and so matches neither.
const QString kUserIdPrefix = QStringLiteral("userId:");
const QString kUserIdAltPrefix = QStringLiteral("userIdAlt:");

// Accepts exactly 64 hex digits of either case, the text form of a 32-byte key. Callers test with
// this before PeerId::fromHex.
bool isHex64(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Takes a null pointer too, so the result of a box lookup can be passed straight in.
std::optional<QString> textOf(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get<std::string>());
}

// The device entry's user key and device, when the entry has its shape.
struct DeviceEntry
{
    QString userPk;
    QString devicePk;
};

// The box value is a string whose text is itself a JSON object, hence the second parse. Only
// devicePk is checked as hex, because it is later converted to a key while userPk is only compared
// as text.
std::optional<DeviceEntry> deviceEntryOf(const Json &value)
{
    const std::optional<QString> text = textOf(&value);
    if (!text)
        return std::nullopt;
    const std::optional<Json> json = parseJson(*text);
    if (!json || !json->is_object())
        return std::nullopt;
    const std::optional<QString> userPk = stringAt(*json, "userPk");
    const auto cert = json->find("cert");
    if (!userPk || cert == json->end() || !cert->is_object())
        return std::nullopt;
    const std::optional<QString> devicePk = stringAt(*cert, "devicePk");
    if (!devicePk || !isHex64(*devicePk))
        return std::nullopt;
    return DeviceEntry{*userPk, *devicePk};
}

} // namespace

// An empty device list changes nothing and creates no entry for the user.
void ContactKeyStore::addContact(const mesh::PeerId &userPk, const QList<mesh::PeerId> &devices)
{
    for (const mesh::PeerId &device : devices) {
        const auto previous = m_userByDevice.constFind(device);
        // A device belongs to one user at a time. If D is listed under A and arrives for B, D
        // leaves A's set, A's entry goes when that set becomes empty, and D is then filed under B.
        if (previous != m_userByDevice.constEnd() && *previous != userPk) {
            auto set = m_devicesByUser.find(*previous);
            if (set != m_devicesByUser.end()) {
                set->remove(device);
                if (set->isEmpty())
                    m_devicesByUser.erase(set);
            }
        }
        // Both hashes must change together, or contains and userOf would disagree with devicesOf.
        m_devicesByUser[userPk].insert(device);
        m_userByDevice.insert(device, userPk);
    }
}

std::optional<mesh::PeerId> ContactKeyStore::userOf(const mesh::PeerId &device) const
{
    const auto it = m_userByDevice.constFind(device);
    if (it == m_userByDevice.constEnd())
        return std::nullopt;
    return *it;
}

void ContactKeyStore::clear()
{
    m_devicesByUser.clear();
    m_userByDevice.clear();
}

QCoro::Task<std::unique_ptr<HiveContactKeyStore>> HiveContactKeyStore::open(BoxStore &store)
{
    // The returned object holds a reference to this box, so the BoxStore's box has to outlive it.
    Box &box = store.box(kBoxName);
    co_return std::unique_ptr<HiveContactKeyStore>(new HiveContactKeyStore(box));
}

void HiveContactKeyStore::addContactCerts(const QList<mesh::DeviceCert> &certs,
                                          const mesh::PeerId &userPk)
{
    for (const mesh::DeviceCert &cert : certs) {
        Json value = Json::object();
        value["userPk"] = toStd(userPk.toHex());
        value["cert"] = cert.toJson();
        // Lower case gives one key per device however the certificate spells its hex, so a renewed
        // certificate overwrites the earlier one. The dumped text is wrapped in a string because
        // the readers expect text, not an object.
        m_box.put(cert.devicePk.toLower(), Json(value.dump()));
    }
}

void HiveContactKeyStore::putContactUserIdMapping(const QString &userId,
                                                  const mesh::PeerId &userPk)
{
    const QString hex = userPk.toHex();
    // The first key wins: if id 7 is seen with key A and later with B, "userId:7" stays A until
    // the box is cleared, while both keys get a "userIdAlt:" entry.
    if (!m_box.contains(kUserIdPrefix + userId))
        m_box.put(kUserIdPrefix + userId, Json(toStd(hex)));
    m_box.put(kUserIdAltPrefix + userId + u':' + hex, Json(toStd(hex)));
}

std::optional<mesh::PeerId> HiveContactKeyStore::userKeyForContactUserId(
    const QString &userId) const
{
    const std::optional<QString> hex = textOf(m_box.find(kUserIdPrefix + userId));
    if (!hex || !isHex64(*hex))
        return std::nullopt;
    return mesh::PeerId::fromHex(*hex);
}

QList<mesh::PeerId> HiveContactKeyStore::devicesFor(const mesh::PeerId &userPk) const
{
    const QString hex = userPk.toHex();
    QList<mesh::PeerId> devices;
    // The box is keyed by device, so finding a user's devices means scanning and parsing every
    // device entry.
    for (const auto &[key, value] : m_box.entries()) {
        if (key.startsWith(kUserIdPrefix) || key.startsWith(kUserIdAltPrefix))
            continue;
        const std::optional<DeviceEntry> entry = deviceEntryOf(value);
        if (entry && entry->userPk.compare(hex, Qt::CaseInsensitive) == 0)
            devices << mesh::PeerId::fromHex(entry->devicePk);
    }
    return devices;
}

std::optional<mesh::PeerId> HiveContactKeyStore::lookupUserByDevice(
    const mesh::PeerId &device) const
{
    const Json *value = m_box.find(device.toHex());
    // Unlike devicesFor, this tells a missing entry from an unreadable one: the first is nullopt,
    // the second throws.
    if (!value)
        return std::nullopt;
    const std::optional<QString> text = textOf(value);
    const std::optional<Json> json = text ? parseJson(*text) : std::nullopt;
    const std::optional<QString> userPk = json ? stringAt(*json, "userPk") : std::nullopt;
    if (!userPk || !isHex64(*userPk))
        throw JsonFormatError("mesh_contacts: device entry without a userPk");
    return mesh::PeerId::fromHex(*userPk);
}

QList<std::pair<QString, mesh::PeerId>> HiveContactKeyStore::allUserIdMappings() const
{
    QList<std::pair<QString, mesh::PeerId>> pairs;
    // One call of putContactUserIdMapping leaves two entries for the same pair. This set reduces
    // them to one, comparing the hex in lower case.
    QSet<QString> seen;
    const auto add = [&](const QString &id, const QString &hex) {
        if (!isHex64(hex))
            return;
        const QString lower = hex.toLower();
        // The id may hold ":" itself; the hex part never does.
        if (seen.contains(lower + u':' + id))
            return;
        seen.insert(lower + u':' + id);
        pairs.append({id, mesh::PeerId::fromHex(lower)});
    };
    for (const auto &[key, value] : m_box.entries()) {
        if (key.startsWith(kUserIdAltPrefix)) {
            const QString rest = key.mid(kUserIdAltPrefix.size());
            // The last colon is the separator: "a:b:<hex>" gives the id "a:b". A result of 0 or -1
            // means an empty id or no separator, and the entry is skipped.
            const qsizetype colon = rest.lastIndexOf(u':');
            if (colon <= 0)
                continue;
            add(rest.left(colon), rest.mid(colon + 1));
        } else if (key.startsWith(kUserIdPrefix)) {
            if (const std::optional<QString> hex = textOf(&value))
                add(key.mid(kUserIdPrefix.size()), *hex);
        }
    }
    return pairs;
}

void HiveContactKeyStore::clear()
{
    m_box.clear();
}

std::optional<QByteArray> HiveContactKeyStore::userPkForContactUserId(
    const QString &contactUserId) const
{
    const std::optional<mesh::PeerId> key = userKeyForContactUserId(contactUserId);
    if (!key)
        return std::nullopt;
    return key->toBytes();
}

QList<QByteArray> HiveContactKeyStore::devicesFor(const QByteArray &userPk) const
{
    QList<QByteArray> devices;
    // A key of another length has no devices; the check comes before a PeerId is built from the
    // bytes.
    if (userPk.size() != mesh::PeerId::kBytes)
        return devices;
    // The explicit PeerId selects the other overload; passing the byte array would call this
    // method again.
    for (const mesh::PeerId &device : devicesFor(mesh::PeerId(userPk)))
        devices << device.toBytes();
    return devices;
}

} // namespace orvel

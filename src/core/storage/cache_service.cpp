/*
 * Keeps local copies of profile, KYC, tenant and Sumsub data, one box each, so they can be read
 * back without a new fetch. Every save goes through one helper that writes the value together with
 * the current time. Reads come from boxes that are already open, so init() or a save has to come
 * first. KYC and Sumsub data expire by age, while profile and tenants are returned however old
 * they are.
 */
#include "cache_service.h"

#include "box_store.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/json_integer.h"

namespace orvel {

namespace {
const QString kProfile = QStringLiteral("profile_cache");
const QString kKyc = QStringLiteral("kyc_cache");
const QString kSumsub = QStringLiteral("sumsub_cache");
const QString kTenant = QStringLiteral("tenant_cache");
const QString kTimestamp = QStringLiteral("timestamp");

const QStringList &allBoxes()
{
    static const QStringList boxes{kProfile, kKyc, kTenant, kSumsub};
    return boxes;
}
} // namespace

CacheService::CacheService(BoxStore &store, Clock &clock, std::shared_ptr<const BoxCodec> sealer)
    : m_store(store), m_clock(clock), m_sealer(std::move(sealer))
{
}

void CacheService::init()
{
    // The four boxes are opened as a group: one that cannot be opened empties the other three too.
    m_store.openRecreating(QStringList{kProfile, kKyc, kTenant, kSumsub});
}

void CacheService::save(const QString &box, const char *fieldName, const Json &value)
{
    Box &b = m_store.box(box);
    const qint64 now = m_clock.nowMs();
    // One commit for both entries, so a value is never paired with the time of another save.
    b.putAll({{QString::fromLatin1(fieldName), value}, {kTimestamp, Json(now)}});
}

void CacheService::saveProfile(const Json &map)
{
    save(kProfile, "data", map);
}

void CacheService::saveKycStatus(const Json &map)
{
    save(kKyc, "data", map);
}

void CacheService::saveSumsubData(const Json &map)
{
    // Without a sealer nothing is written, so this data never reaches the box unsealed.
    if (!m_sealer)
        return;
    save(kSumsub, "data", Json(toStd(m_sealer->encode(QStringLiteral("data"), map))));
}

void CacheService::saveTenants(const Json &list)
{
    save(kTenant, "list", list);
}

std::optional<Json> CacheService::field(const QString &box, const char *fieldName) const
{
    // box() would open and create a closed box; this check keeps reads from touching the disk.
    if (!m_store.isOpen(box))
        return std::nullopt;
    return m_store.box(box).get(QString::fromLatin1(fieldName));
}

std::optional<Json> CacheService::fresh(const QString &box, qint64 maxAgeMs) const
{
    const auto data = field(box, "data");
    const auto stamp = field(box, "timestamp");
    const std::optional<qint64> stampMs =
        stamp ? integerFromJson(*stamp, {.dropFraction = true}) : std::nullopt;
    if (!data || !stampMs)
        return std::nullopt;
    // The limit itself still counts as fresh: with a stamp of 5000 and a maximum age of 1000, 6000
    // passes and 6001 does not.
    if (m_clock.nowMs() - *stampMs > maxAgeMs)
        return std::nullopt;
    return data;
}

std::optional<Json> CacheService::getProfile() const
{
    auto data = field(kProfile, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    return data;
}

std::optional<Json> CacheService::getKycStatus() const
{
    return fresh(kKyc, kKycMaxAgeMs);
}

std::optional<Json> CacheService::getSumsubData() const
{
    const auto sealed = fresh(kSumsub, kSumsubMaxAgeMs);
    if (!m_sealer || !sealed || !sealed->is_string())
        return std::nullopt;
    try {
        return m_sealer->decode(QStringLiteral("data"), toQString(sealed->get<std::string>()));
    } catch (const std::exception &) {
        return std::nullopt; // sealed under another key or damaged: as if absent
    }
}

std::optional<Json> CacheService::getTenants() const
{
    auto list = field(kTenant, "list");
    if (!list || !list->is_array())
        return std::nullopt;
    return list;
}

void CacheService::clearAll()
{
    // One transaction, so a failure on a later box also restores those already cleared.
    m_store.transaction([&] {
        for (const QString &name : allBoxes())
            m_store.box(name).clear();
    });
}

SimpleListCache::SimpleListCache(BoxStore &store, QString boxName)
    : m_store(store), m_boxName(std::move(boxName))
{
}

void SimpleListCache::init()
{
    m_store.openRecreating(m_boxName);
}

} // namespace orvel

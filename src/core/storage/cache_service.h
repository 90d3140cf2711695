#pragma once

#include "core/utils/json.h"

#include <QString>
#include <memory>
#include <optional>

namespace orvel {

class BoxCodec;
class BoxStore;
class Clock;

// The last answers of four slow-changing requests, kept so a screen can still show something
// when the request fails. The two verification caches are valid only for a few minutes.
class CacheService
{
public:
    static constexpr qint64 kKycMaxAgeMs = 300000;
    static constexpr qint64 kSumsubMaxAgeMs = 600000;

    // `sealer` seals the applicant data (names, documents, addresses) at rest; without one
    // that copy is not kept at all.
    CacheService(BoxStore &store, Clock &clock, std::shared_ptr<const BoxCodec> sealer = nullptr);

    // Opens the four boxes; when any cannot be opened, deletes all four and opens them anew.
    // A second failure is thrown.
    void init();

    void saveProfile(const Json &map);
    void saveKycStatus(const Json &map);
    void saveSumsubData(const Json &map);
    void saveTenants(const Json &list);

    std::optional<Json> getProfile() const;
    std::optional<Json> getKycStatus() const;
    std::optional<Json> getSumsubData() const;
    std::optional<Json> getTenants() const;

    void clearAll();

private:
    void save(const QString &box, const char *field, const Json &value);
    std::optional<Json> fresh(const QString &box, qint64 maxAgeMs) const;
    std::optional<Json> field(const QString &box, const char *field) const;

    BoxStore &m_store;
    Clock &m_clock;
    std::shared_ptr<const BoxCodec> m_sealer;
};

// A named box opened at start with the same recovery as the response caches; nothing fills
// it yet.
class SimpleListCache
{
public:
    SimpleListCache(BoxStore &store, QString boxName);
    void init();
    const QString &boxName() const { return m_boxName; }

private:
    BoxStore &m_store;
    QString m_boxName;
};

} // namespace orvel

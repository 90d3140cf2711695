#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>

namespace orvel {

class Box;
class BoxStore;

// Where the service is: the candidate base addresses in order (primary API host, then the
// regional mirrors), the hosts that also serve media, and an optional media override.
struct EndpointConfig
{
    QStringList candidates;
    QStringList mediaHosts;
    QString mediaBaseOverride;
    QString primaryHost; // used when there are no candidates

    // The built-in addresses (set at configure time).
    static EndpointConfig builtIn();
    // The development override: --api-base addresses (primary first) replace the candidates
    // and their first two are the media hosts; --media-base replaces the media base. Without
    // --api-base the built-in candidates stay.
    static EndpointConfig withOverrides(const QList<QUrl> &apiBases, const QUrl &mediaBase);
    // Just these candidates, the first two serving media (tests, local service).
    static EndpointConfig of(const QStringList &candidates);
    // "scheme://host[:port]": no path, no trailing slash.
    static QString normalize(const QString &address);
};

// Knows the candidate base addresses, which one is active, chooses a healthy one at start,
// moves on when the active one fails and remembers the last good one in "endpoint_cache".
class EndpointService : public QObject
{
    Q_OBJECT
public:
    static inline const QString cacheBoxName = QStringLiteral("endpoint_cache");
    static inline const QString cacheKey = QStringLiteral("active_base_url");
    static constexpr qint64 failureMemoryMs = 300000;

    // `store` may be null (nothing is remembered across runs).
    EndpointService(EndpointConfig config, BoxStore *store, Clock &clock = Clock::instance(),
                    qint64 probeTimeoutMs = 4000, QObject *parent = nullptr);
    ~EndpointService() override;

    // Reads the remembered choice (with at least two candidates). Never fails.
    QCoro::Task<> init();
    // Makes the first candidate that answers GET "/health" with exactly 200 active (active
    // first, then list order) and remembers it; leaves the choice alone when none does.
    QCoro::Task<> probe();

    QString baseUrl() const { return m_activeUrl; }
    QStringList candidates() const { return m_candidates; }
    int activeIndex() const { return m_activeIndex; }
    QString mediaBaseUrl() const;

    // Whether `url` is on one of the candidates' origins: only those get credentials.
    bool isCandidateOrigin(const QUrl &url) const;
    bool isActiveOrigin(const QUrl &url) const;

    // A request or the realtime connection succeeded on the active address.
    void reportSuccess();
    // The active address failed: mark it and move on. Whether the active address changed.
    bool reportFailureAndFallback();

signals:
    void activeUrlChanged(const QString &url);

private:
    void setActive(const QString &address, bool persistChoice = true);
    void persist(const QString &address);

    QStringList m_candidates;
    QStringList m_mediaHosts;
    QString m_mediaBaseOverride;
    QString m_primaryHost;
    BoxStore *m_store;
    Clock &m_clock;
    qint64 m_probeTimeoutMs;
    Box *m_box = nullptr;
    int m_activeIndex = 0;
    QString m_activeUrl;
    std::map<QString, qint64> m_failedAt; // ms since epoch
    std::set<QString> m_knownGood;
    std::optional<QString> m_lastPersisted;
};

} // namespace orvel

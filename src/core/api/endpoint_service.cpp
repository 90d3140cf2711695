/*
 * Keeps a fixed, ordered list of normalised service addresses and moves one active choice through
 * it. The constructor starts on the first, init() may replace it with the stored one, probe() with
 * the first healthy one, and reportFailureAndFallback() steps away from a failing one. The last
 * two go through setActive(), which changes m_activeIndex and m_activeUrl together. init() opens
 * the box that persist() writes to, so it has to run before probe() or the first reported success
 * for the choice to be stored.
 */
#include "endpoint_service.h"

#include "core/api/media_hosts.h"

#include "core/api/http_client.h"
#include "core/storage/box_store.h"
#include "core/utils/logging.h"

#include <QPointer>

#ifndef ORVEL_FILE_HOSTS
#define ORVEL_FILE_HOSTS ""
#endif
#ifndef ORVEL_API_PRIMARY
#define ORVEL_API_PRIMARY "https://api.orvelid.example"
#endif
#ifndef ORVEL_API_MIRROR_1
#define ORVEL_API_MIRROR_1 "https://eu.orvelid.example"
#endif
#ifndef ORVEL_API_MIRROR_2
#define ORVEL_API_MIRROR_2 "https://us.orvelid.example"
#endif

namespace orvel {

namespace {

// Order is kept, because the first entries have a meaning (primary address, media hosts). Without
// duplicates, an address has exactly one index in the list.
QStringList normalizedUnique(const QStringList &addresses)
{
    QStringList out;
    for (const QString &a : addresses) {
        const QString n = EndpointConfig::normalize(a);
        if (!n.isEmpty() && !out.contains(n))
            out << n;
    }
    return out;
}

} // namespace

QString EndpointConfig::normalize(const QString &address)
{
    const QUrl url(address.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

EndpointConfig EndpointConfig::builtIn()
{
    EndpointConfig c;
    c.primaryHost = normalize(QStringLiteral(ORVEL_API_PRIMARY));
    c.candidates =
        normalizedUnique({QStringLiteral(ORVEL_API_PRIMARY), QStringLiteral(ORVEL_API_MIRROR_1),
                          QStringLiteral(ORVEL_API_MIRROR_2)});
    c.mediaHosts =
        normalizedUnique({QStringLiteral(ORVEL_API_PRIMARY), QStringLiteral(ORVEL_API_MIRROR_1)});
    return c;
}

EndpointConfig EndpointConfig::of(const QStringList &candidates)
{
    EndpointConfig c;
    c.candidates = normalizedUnique(candidates);
    // A shorter list is fine: mid(0, 2) takes what there is, and value(0) gives an empty string
    // when no candidate is left.
    c.mediaHosts = c.candidates.mid(0, 2);
    c.primaryHost = c.candidates.value(0);
    return c;
}

EndpointConfig EndpointConfig::withOverrides(const QList<QUrl> &apiBases, const QUrl &mediaBase)
{
    EndpointConfig c = builtIn();
    if (!apiBases.isEmpty()) {
        QStringList addresses;
        for (const QUrl &u : apiBases)
            addresses << u.toString();
        // This replaces the whole configuration, primary host and media hosts included, not just
        // the candidates.
        c = of(addresses);
    }
    if (mediaBase.isValid() && !mediaBase.isEmpty())
        c.mediaBaseOverride = normalize(mediaBase.toString());
    return c;
}

// m_primaryHost may fall back on m_candidates, so m_candidates has to stay declared before it in
// the class. The candidates and media hosts are normalised again here; the media override and the
// primary host are taken as they come.
EndpointService::EndpointService(EndpointConfig config, BoxStore *store, Clock &clock,
                                 qint64 probeTimeoutMs, QObject *parent)
    : QObject(parent), m_candidates(normalizedUnique(config.candidates)),
      m_mediaHosts(normalizedUnique(config.mediaHosts)),
      m_mediaBaseOverride(std::move(config.mediaBaseOverride)),
      m_primaryHost(config.primaryHost.isEmpty() ? m_candidates.value(0) : config.primaryHost),
      m_store(store), m_clock(clock), m_probeTimeoutMs(probeTimeoutMs)
{
    m_activeUrl = m_candidates.isEmpty() ? m_primaryHost : m_candidates.first();
    // Media in messages loads without asking only from the service's own hosts: the built-in
    // ones and every address the user configured (loopback included).
    const EndpointConfig builtIn = EndpointConfig::builtIn();
    QStringList origins = m_candidates + m_mediaHosts + builtIn.candidates + builtIn.mediaHosts;
    origins << m_primaryHost << m_mediaBaseOverride;
    // The hosts are separated by semicolons, and empty parts are skipped: "a;;b" adds two.
    origins += QString::fromUtf8(ORVEL_FILE_HOSTS).split(u';', Qt::SkipEmptyParts);
    MediaHosts::instance().setServiceOrigins(origins);
}

EndpointService::~EndpointService() = default;

QCoro::Task<> EndpointService::init()
{
    if (m_candidates.size() < 2 || !m_store)
        co_return;
    try {
        // Set before the read, so persist() can still write when reading the old value throws.
        m_box = &m_store->box(cacheBoxName);
        const auto stored = m_box->get(cacheKey);
        if (stored && stored->is_string()) {
            const qsizetype index = m_candidates.indexOf(toQString(stored->get<std::string>()));
            // A stored address that is no longer a candidate is ignored, and the first one stays
            // active.
            if (index >= 0) {
                m_activeIndex = int(index);
                if (m_activeUrl != m_candidates[index]) {
                    m_activeUrl = m_candidates[index];
                    emit activeUrlChanged(m_activeUrl);
                }
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcEndpoints).noquote() << "[Endpoints] cache not readable:" << e.what();
    }
}

QCoro::Task<> EndpointService::probe()
{
    if (m_candidates.size() < 2)
        co_return;
    QStringList order{m_activeUrl};
    for (const QString &c : m_candidates)
        if (c != m_activeUrl)
            order << c;

    HttpClientOptions options;
    options.connectTimeoutMs = m_probeTimeoutMs;
    options.receiveTimeoutMs = m_probeTimeoutMs;
    auto client = std::make_unique<HttpClient>(options, m_clock);
    // The service may be destroyed while a request is awaited; after each await `self` is checked
    // before any member is touched.
    QPointer<EndpointService> self(this);
    for (const QString &address : order) {
        HttpRequest request;
        request.baseUrl = address;
        request.path = QStringLiteral("/health");
        request.responseType = ResponseType::Bytes;
        int status = 0;
        try {
            // send() throws HttpError for a status outside 2xx as well as for a failed connection,
            // so a 503 also ends up as 0. A 204 does not throw, but is turned down by the
            // comparison with 200.
            status = (co_await client->send(request)).statusCode;
        } catch (const HttpError &) {
            status = 0;
        }
        if (!self)
            co_return;
        if (status == 200) {
            setActive(address);
            break;
        }
        qCDebug(lcEndpoints).noquote() << "[Endpoints] probe: not healthy:" << address;
    }
    client->close();
}

QString EndpointService::mediaBaseUrl() const
{
    if (!m_mediaBaseOverride.isEmpty())
        return m_mediaBaseOverride;
    if (m_mediaHosts.contains(m_activeUrl))
        return m_activeUrl;
    // The active address serves no media, so the first candidate that does is used. With the
    // built-in addresses and the second mirror active, that is the primary one.
    for (const QString &c : m_candidates)
        if (m_mediaHosts.contains(c))
            return c;
    return m_candidates.isEmpty() ? m_primaryHost : m_candidates.first();
}

bool EndpointService::isCandidateOrigin(const QUrl &url) const
{
    const Origin origin = Origin::of(url);
    // Checked first, so that two invalid origins never count as equal.
    if (!origin.isValid())
        return false;
    for (const QString &c : m_candidates)
        if (Origin::of(c) == origin)
            return true;
    return false;
}

bool EndpointService::isActiveOrigin(const QUrl &url) const
{
    const Origin origin = Origin::of(url);
    return origin.isValid() && origin == Origin::of(m_activeUrl);
}

void EndpointService::persist(const QString &address)
{
    // Noted even when there is no box or the write fails, so reportSuccess() does not try the same
    // address again after every request.
    m_lastPersisted = address;
    if (!m_box)
        return;
    try {
        m_box->put(cacheKey, Json(toStd(address)));
    } catch (const std::exception &e) {
        qCDebug(lcEndpoints).noquote()
            << "[Endpoints] could not store the active address:" << e.what();
    }
}

void EndpointService::reportSuccess()
{
    if (m_candidates.size() < 2)
        return;
    // The failure mark goes, so the address can be chosen again at once; its place in m_knownGood
    // lasts as long as this object.
    m_failedAt.erase(m_activeUrl);
    m_knownGood.insert(m_activeUrl);
    if (m_lastPersisted != m_activeUrl)
        persist(m_activeUrl);
}

bool EndpointService::reportFailureAndFallback()
{
    const int n = int(m_candidates.size());
    if (n < 2)
        return false;
    const qint64 now = m_clock.nowMs();
    m_failedAt[m_activeUrl] = now;

    int chosen = -1;
    // Walks the ring from the entry after the active one: with three candidates and index 1
    // active, the order is 2, 0, 1. The last step is the active address itself, which was marked
    // just now and so is not taken.
    for (int i = 1; i <= n && chosen < 0; ++i) {
        const int index = (m_activeIndex + i) % n;
        const auto mark = m_failedAt.find(m_candidates[index]);
        // A mark exactly failureMemoryMs old still counts as recent.
        if (mark == m_failedAt.end() || now - mark->second > failureMemoryMs)
            chosen = index;
    }
    if (chosen < 0) {
        // Every other candidate failed recently: prefer one that worked during this run,
        // then the one that failed longest ago.
        int bestGood = -1;
        int bestAny = -1;
        for (int index = 0; index < n; ++index) {
            if (index == m_activeIndex)
                continue;
            const auto mark = m_failedAt.find(m_candidates[index]);
            if (mark == m_failedAt.end())
                continue;
            // Example at 200 s with index 0 active, index 1 marked at 100 s and index 2 at 50 s:
            // bestAny ends as 2. If only index 1 has worked in this run, bestGood is 1 and wins
            // despite its newer mark.
            if (bestAny < 0 || mark->second < m_failedAt[m_candidates[bestAny]])
                bestAny = index;
            if (m_knownGood.count(m_candidates[index]) &&
                (bestGood < 0 || mark->second < m_failedAt[m_candidates[bestGood]]))
                bestGood = index;
        }
        chosen = bestGood >= 0 ? bestGood : bestAny;
    }
    if (chosen < 0)
        chosen = (m_activeIndex + 1) % n;

    // A switch made here is remembered only once a request succeeds on it.
    const bool changed = m_candidates[chosen] != m_activeUrl;
    setActive(m_candidates[chosen], false);
    // With two or more candidates another one is chosen even if all failed recently, so a caller
    // that repeats on true needs a limit of its own.
    return changed;
}

void EndpointService::setActive(const QString &address, bool persistChoice)
{
    const qsizetype index = m_candidates.indexOf(address);
    if (index < 0)
        return;
    m_activeIndex = int(index);
    // Comes before the comparison below, so a probe that confirms the active address still stores
    // it, without a signal.
    if (persistChoice)
        persist(address);
    if (m_activeUrl != address) {
        qCDebug(lcEndpoints).noquote() << "[Endpoints] active:" << address;
        // Assigned before the signal, so a slot that calls baseUrl() already gets the new address.
        m_activeUrl = address;
        emit activeUrlChanged(m_activeUrl);
    }
}

} // namespace orvel

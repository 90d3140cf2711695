/*
 * Sorts media URLs into service, allowed, click-first and refused, and applies that verdict to
 * network requests. MediaHosts keeps the state for the whole process under one mutex: the service
 * origins, the clicked URLs with the address each was checked at, and the refused URLs.
 * allowAfterClick() resolves a host and records the outcome, which access() reads on later calls
 * without any lookup. MediaAccessManager asks access() for each http(s) request and then refuses
 * it, sends it to the recorded address, or watches its redirects.
 */
#include "media_hosts.h"

#include <QHostInfo>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace orvel {

namespace {

// Compares the leading `bits` bits. `bits` must be 1 to 32, because shifting a 32-bit value by 32
// is undefined. For 0xAC140101 and 0xAC100000 with 12 bits, both sides shift by 20 to 0xAC1, so
// the address is inside.
bool inV4(quint32 address, quint32 network, int bits)
{
    return (address >> (32 - bits)) == (network >> (32 - bits));
}

bool isLocalV4(quint32 v4)
{
    return inV4(v4, 0x00000000, 8)      // "this network"
           || inV4(v4, 0x0A000000, 8)   // private
           || inV4(v4, 0x64400000, 10)  // shared, carrier-grade NAT
           || inV4(v4, 0x7F000000, 8)   // loopback
           || inV4(v4, 0xA9FE0000, 16)  // link-local
           || inV4(v4, 0xAC100000, 12)  // private
           || inV4(v4, 0xC0000000, 24)  // protocol assignments
           || inV4(v4, 0xC0A80000, 16)  // private
           || inV4(v4, 0xC6120000, 15)  // benchmarking
           || v4 >= 0xE0000000;         // multicast, reserved, broadcast
}

// A reply that fails at once, as a refused connection would, without touching the network.
class RefusedReply final : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                 QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ContentAccessDenied,
                 QStringLiteral("media from this address is not loaded"));
        // The signals wait for the next event loop turn, since the caller can connect to the reply
        // only after the constructor returns. With the reply as the timer's context, deleting it
        // first cancels the call. The finished state is set before the signals, so handlers
        // already see it.
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            emit errorOccurred(QNetworkReply::ContentAccessDenied);
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

bool isLocalNetworkAddress(const QHostAddress &address)
{
    // An address that could not be parsed or was never set counts as local, so doubt ends in
    // refusal.
    if (address.isNull())
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // IPv4-mapped IPv6 too
    if (isV4)
        return isLocalV4(v4);
    if (address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
        address.isUniqueLocalUnicast() || address.isMulticast())
        return true;
    const Q_IPV6ADDR b = address.toIPv6Address();
    bool unspecified = true;
    for (int i = 0; i < 16; ++i)
        unspecified = unspecified && b[i] == 0;
    if (unspecified)
        return true;
    // Reads four bytes in network order. The casts come before the shifts because a byte of 0x80
    // or more, promoted to int, would reach the sign bit when shifted by 24. `at` may be at most
    // 12.
    const auto embedded = [&b](int at) {
        return quint32(b[at]) << 24 | quint32(b[at + 1]) << 16 | quint32(b[at + 2]) << 8 |
               quint32(b[at + 3]);
    };
    // IPv4-compatible (::a.b.c.d), NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry an IPv4
    // address that the network may reach.
    bool compatible = true;
    for (int i = 0; i < 12; ++i)
        compatible = compatible && b[i] == 0;
    if (compatible)
        return isLocalV4(embedded(12));
    static const quint8 nat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(nat64, nat64 + 12, b.c))
        return isLocalV4(embedded(12));
    // In 6to4 the IPv4 address follows the two prefix bytes: bytes 2 to 5 holding C0 A8 01 01 give
    // 0xC0A80101, which isLocalV4() finds in its 0xC0A80000 range.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isLocalV4(embedded(2));
    return false;
}

bool isLocalHostName(const QString &host)
{
    QString name = host.trimmed().toLower();
    // A fully qualified name may end in a dot; left in place, "nas.local." would slip past the
    // suffix test. A name of dots alone becomes empty and counts as local.
    while (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return true;
    // A single label is looked up in the local search domains: an intranet machine.
    if (!name.contains(u'.') && QHostAddress(name).isNull())
        return true;
    static const char *const suffixes[] = {".localhost", ".local",     ".localdomain", ".internal",
                                           ".lan",       ".home.arpa", ".intranet",    ".corp"};
    if (name == u"localhost")
        return true;
    // The leading dot in each suffix makes it match whole labels: "nas.lan" matches ".lan",
    // "city.milan" does not.
    for (const char *suffix : suffixes) {
        if (name.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

QString originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"https" || scheme == u"wss" ? 443
                            : scheme == u"http" || scheme == u"ws" ? 80
                                                                   : -1;
    // A media hub on ws(s) serves its files over http(s) on the same host and port.
    const QString web = scheme == u"wss" ? QStringLiteral("https")
                        : scheme == u"ws" ? QStringLiteral("http")
                                          : scheme;
    return web + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(defaultPort));
}

MediaHosts &MediaHosts::instance()
{
    static MediaHosts hosts;
    return hosts;
}

void MediaHosts::setServiceOrigins(const QStringList &origins)
{
    // The set is built before the lock is taken and replaces the old one as a whole. Entries
    // without a scheme, such as "hub.example", parse as a path with no host and are left out.
    QSet<QString> set;
    for (const QString &o : origins) {
        const QString origin = originOf(QUrl(o.trimmed()));
        if (!origin.isEmpty())
            set.insert(origin);
    }
    QMutexLocker lock(&m_mutex);
    m_serviceOrigins = std::move(set);
}

bool MediaHosts::isServiceOrigin(const QUrl &url) const
{
    const QString origin = originOf(url);
    QMutexLocker lock(&m_mutex);
    return !origin.isEmpty() && m_serviceOrigins.contains(origin);
}

// Callers must hold m_mutex, as this reads m_isLocal. The judge therefore runs under the lock and
// must not call MediaHosts methods that take it, because the mutex is not recursive.
bool MediaHosts::isLocal(const QHostAddress &address) const
{
    return m_isLocal ? m_isLocal(address) : isLocalNetworkAddress(address);
}

MediaHosts::Access MediaHosts::access(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https") ||
        !url.userInfo().isEmpty())
        return Access::Refused;
    // Has to come before the lock below, since isServiceOrigin() takes the same mutex. It also
    // comes before the local test, so a configured service origin on a local address is still
    // Service.
    if (isServiceOrigin(url))
        return Access::Service;
    const QHostAddress literal(url.host());
    QMutexLocker lock(&m_mutex);
    if (literal.isNull() ? isLocalHostName(url.host()) : isLocal(literal))
        return Access::Refused;
    // The whole encoded URL is the key, so a click covers that one item and not its host. A
    // refusal is looked up first and wins over an earlier permission.
    const QString key = url.toString(QUrl::FullyEncoded);
    if (m_refused.contains(key))
        return Access::Refused;
    if (m_allowed.count(key))
        return Access::Allowed;
    return Access::AfterClick;
}

bool MediaHosts::mayLoad(const QUrl &url) const
{
    const Access a = access(url);
    return a == Access::Service || a == Access::Allowed;
}

void MediaHosts::allowAfterClick(const QUrl &url, QObject *context,
                                 std::function<void(Access)> done)
{
    const Access now = access(url);
    if (now != Access::AfterClick) {
        done(now);
        return;
    }
    const QString key = url.toString(QUrl::FullyEncoded);
    const QHostAddress literal(url.host());
    // access() has already turned away local literals, so this address needs no lookup and is
    // pinned to itself. The lock is released before `done`, which may call back into this object.
    if (!literal.isNull()) {
        QMutexLocker lock(&m_mutex);
        m_allowed[key] = literal;
        lock.unlock();
        done(Access::Allowed);
        return;
    }
    // Shared by the injected resolver and the system lookup; it may run later, when the caller has
    // returned. It captures `this`, which is the process-wide instance.
    auto decide = [this, key, done](const QList<QHostAddress> &addresses) {
        QMutexLocker lock(&m_mutex);
        // No addresses, as after a failed lookup, counts as local. The URL then joins m_refused,
        // and further clicks get Refused until reset().
        bool local = addresses.isEmpty();
        for (const QHostAddress &a : addresses)
            local = local || isLocal(a);
        if (local) {
            // Every address counts: a name that also points inside the network is refused.
            m_refused.insert(key);
            lock.unlock();
            done(Access::Refused);
            return;
        }
        m_allowed[key] = addresses.first();
        lock.unlock();
        done(Access::Allowed);
    };
    // Copied under the lock but called outside it: a resolver may answer at once, and `decide`
    // would then wait for a mutex its own thread holds.
    Resolver resolver;
    {
        QMutexLocker lock(&m_mutex);
        resolver = m_resolver;
    }
    if (resolver) {
        resolver(url.host(), context, decide);
        return;
    }
    // `context` sets the thread the answer arrives in. If it is destroyed before then, the
    // lookup's callback is dropped and `done` is not called.
    QHostInfo::lookupHost(url.host(), context, [decide](const QHostInfo &info) {
        decide(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

std::optional<QHostAddress> MediaHosts::pinnedAddress(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_allowed.find(url.toString(QUrl::FullyEncoded));
    if (it == m_allowed.end())
        return std::nullopt;
    return it->second;
}

void MediaHosts::setResolver(Resolver resolver)
{
    QMutexLocker lock(&m_mutex);
    m_resolver = std::move(resolver);
}

void MediaHosts::setLocalAddressJudge(std::function<bool(const QHostAddress &)> judge)
{
    QMutexLocker lock(&m_mutex);
    m_isLocal = std::move(judge);
}

// Forgets clicks, refusals and the injected functions; the service origins stay.
void MediaHosts::reset()
{
    QMutexLocker lock(&m_mutex);
    m_allowed.clear();
    m_refused.clear();
    m_resolver = {};
    m_isLocal = {};
}

// Under this policy the reply stops at each redirect until redirectAllowed() is emitted, so it
// must be paired with checkRedirects().
QNetworkRequest withCheckedRedirects(QNetworkRequest request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

void checkRedirects(QNetworkReply *reply)
{
    QPointer<QNetworkReply> guard(reply);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [guard](const QUrl &to) {
        if (!guard)
            return;
        // Like a browser: never from https down to http.
        const bool downgrade = guard->url().scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                               to.scheme().compare(u"https", Qt::CaseInsensitive) != 0;
        if (downgrade || MediaHosts::instance().access(to) == MediaHosts::Access::Refused)
            guard->abort();
        else
            emit guard->redirectAllowed();
    });
}

QNetworkReply *MediaAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                 QIODevice *outgoingData)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    MediaHosts &hosts = MediaHosts::instance();
    switch (hosts.access(url)) {
    case MediaHosts::Access::Refused:
        return new RefusedReply(op, request, this);
    case MediaHosts::Access::Allowed: {
        // access() and pinnedAddress() lock separately, so a reset() on another thread may remove
        // the entry in between; the request is then refused.
        const std::optional<QHostAddress> pinned = hosts.pinnedAddress(url);
        if (!pinned)
            return new RefusedReply(op, request, this);
        // To the address checked at the click; the name still names the site (Host header,
        // certificate check, TLS server name).
        QNetworkRequest pinnedRequest(request);
        QUrl target(url);
        // With a literal address in the URL, the connection needs no second name lookup.
        target.setHost(pinned->toString());
        pinnedRequest.setUrl(target);
        const int port = url.port();
        pinnedRequest.setRawHeader("Host", (url.host(QUrl::FullyEncoded) +
                                            (port >= 0 ? u':' + QString::number(port) : QString()))
                                               .toUtf8());
        pinnedRequest.setPeerVerifyName(url.host());
        // A redirect would lead to a host not checked at the click, so it is not followed.
        pinnedRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                   QNetworkRequest::ManualRedirectPolicy);
        // HTTP/2 names the site in its :authority field instead of Host, so the request stays on
        // HTTP/1.1, where the header set above applies.
        pinnedRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        return QNetworkAccessManager::createRequest(op, pinnedRequest, outgoingData);
    }
    case MediaHosts::Access::Service: {
        // The service may hand its files over to storage elsewhere, never to a local address.
        QNetworkReply *reply =
            QNetworkAccessManager::createRequest(op, withCheckedRedirects(request), outgoingData);
        checkRedirects(reply);
        return reply;
    }
    case MediaHosts::Access::AfterClick:
        break;
    }
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

} // namespace orvel

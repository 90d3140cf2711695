#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

class QObject;

namespace orvel {

// This machine, link-local, private, shared (carrier-grade NAT), unspecified, multicast or
// broadcast addresses, IPv4 ones inside IPv6 included: places a picture someone else names
// must never make the client call.
bool isLocalNetworkAddress(const QHostAddress &address);
// Names that mean this machine or the local network without asking a name server.
bool isLocalHostName(const QString &host);
// "scheme://host:port" with the scheme's default port written out; empty for no host.
QString originOf(const QUrl &url);

// Where media named by other people (pictures, thumbnails, avatars and previews in messages)
// may be loaded from. The service's own file and media hosts: always. Any other http(s)
// address: only after the user clicked that item, and then only when its name resolves to
// public addresses only; the fetch goes to the address checked at the click, so a name server
// cannot swap in a local one afterwards. Loopback, link-local and private addresses: never.
//
// One per process: views load pictures on the QML engine's own threads, so it is locked.
class MediaHosts
{
public:
    enum class Access {
        Service,    // one of the service's origins
        Allowed,    // another host the user clicked and whose address was checked
        AfterClick, // another host: nothing is fetched before a click
        Refused,    // not http(s), a local address or name, or refused after a click
    };
    using Resolver =
        std::function<void(const QString &host, QObject *context,
                           std::function<void(QList<QHostAddress>)> done)>;

    static MediaHosts &instance();

    // The service's origins ("scheme://host[:port]" or whole base addresses).
    void setServiceOrigins(const QStringList &origins);
    bool isServiceOrigin(const QUrl &url) const;

    // Without asking a name server.
    Access access(const QUrl &url) const;
    bool mayLoad(const QUrl &url) const;

    // The user clicked an item showing `url`: resolves its host and, when every address is
    // public, allows it (pinned to the first address). `done` gets the verdict: Allowed,
    // Service, or Refused.
    void allowAfterClick(const QUrl &url, QObject *context, std::function<void(Access)> done);
    // The address a clicked URL was checked with.
    std::optional<QHostAddress> pinnedAddress(const QUrl &url) const;

    // Tests: another name resolution, another judge of local addresses, a clean slate.
    void setResolver(Resolver resolver);
    void setLocalAddressJudge(std::function<bool(const QHostAddress &)> judge);
    void reset();

private:
    MediaHosts() = default;
    bool isLocal(const QHostAddress &address) const;

    mutable QMutex m_mutex;
    QSet<QString> m_serviceOrigins;
    std::map<QString, QHostAddress> m_allowed; // clicked URL (encoded) -> checked address
    QSet<QString> m_refused;
    Resolver m_resolver;
    std::function<bool(const QHostAddress &)> m_isLocal;
};

// A request whose redirects are followed only where media may load from: never to a local
// address (a public host must not steer a fetch into the user's network). For the service's own
// files and for every other fetch that follows redirects by itself.
QNetworkRequest withCheckedRedirects(QNetworkRequest request);
// Watches a reply made from such a request: a redirect to a refused place ends it.
void checkRedirects(QNetworkReply *reply);

// The views' network access: a request the rules above refuse fails at once without a
// connection; a clicked picture on another host goes to the address checked at the click; a
// redirect of the service's own media may not lead to a local address.
class MediaAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

} // namespace orvel

#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// The service's web host names, set at configure time. Links to these hosts open places
// inside the client; links to any other host never do.
struct ServiceHosts
{
    // Hosts accepted for "/oauth/auth" links: the two identity web hosts, the primary API
    // host and the bare domain.
    QStringList oauthHosts;
    // The service's own web hosts: production, pre-production and the short product domain.
    // The first is the public web host.
    QStringList webHosts;

    static ServiceHosts builtIn();

    bool isOAuthHost(const QString &host) const;
    bool isWebHost(const QString &host) const;
    // Either set: the hosts whose web links may become locations of the client.
    bool isServiceHost(const QString &host) const;
    QString publicWebHost() const { return webHosts.value(0); }
};

} // namespace orvel

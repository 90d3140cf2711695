/*
 * Builds host lists from comma-separated build settings and tells whether a link's host is in
 * them. Entries are stored in lower case, so a lookup only has to lower the asked host.
 */
#include "core/config/service_hosts.h"

#include <QUrl>

namespace orvel {

namespace {

QStringList hostList(const char *configured)
{
    QStringList hosts;
    for (const QString &item : QString::fromUtf8(configured).split(u',', Qt::SkipEmptyParts)) {
        // Entries may be written as origins ("https://host") or as bare host names.
        const QString trimmed = item.trimmed();
        // Without a scheme QUrl would read a bare name as a path and host() would be empty.
        const QUrl url(trimmed.contains(u"://") ? trimmed : QStringLiteral("https://") + trimmed);
        const QString host = url.host().toLower();
        // Duplicates keep their first place, so publicWebHost() is the first usable entry.
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts;
}

bool containsHost(const QStringList &hosts, const QString &host)
{
    return !host.isEmpty() && hosts.contains(host.toLower());
}

} // namespace

ServiceHosts ServiceHosts::builtIn()
{
    ServiceHosts hosts;
    hosts.oauthHosts = hostList(ORVEL_OAUTH_HOSTS);
    hosts.webHosts = hostList(ORVEL_WEB_HOSTS);
    return hosts;
}

bool ServiceHosts::isOAuthHost(const QString &host) const
{
    return containsHost(oauthHosts, host);
}

bool ServiceHosts::isWebHost(const QString &host) const
{
    return containsHost(webHosts, host);
}

bool ServiceHosts::isServiceHost(const QString &host) const
{
    return isOAuthHost(host) || isWebHost(host);
}

} // namespace orvel

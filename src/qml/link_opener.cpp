#include "qml/link_opener.h"

#include "core/router/router.h"
#include "core/url_scheme/url_opener.h"

#include <QUrlQuery>

namespace orvel {

namespace {

bool hasHttpScheme(const QString &text)
{
    return text.startsWith(u"http://", Qt::CaseInsensitive) ||
           text.startsWith(u"https://", Qt::CaseInsensitive);
}

} // namespace

LinkAction linkActionFor(const QString &linkText, const ServiceHosts &hosts)
{
    const QString text = hasHttpScheme(linkText) ? linkText : QStringLiteral("https://") + linkText;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (hosts.isWebHost(url.host())) {
        // Split before decoding, so an encoded "/" stays inside its segment.
        const QString path = url.path(QUrl::FullyEncoded);
        const QString last = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
        if (path.startsWith(u"/room/") && !last.isEmpty()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("publicCode"),
                               QString::fromUtf8(QUrl::toPercentEncoding(last)));
            return {LinkAction::Kind::Go,
                    QStringLiteral("/dashboard/voice?") + query.toString(QUrl::FullyEncoded), {}};
        }
        if (path.startsWith(u"/u/") && !last.isEmpty()) {
            return {LinkAction::Kind::Push,
                    QStringLiteral("/dashboard/user/") +
                        QString::fromUtf8(QUrl::toPercentEncoding(last)),
                    {}};
        }
    }
    return {LinkAction::Kind::Browser, {}, url};
}

RouterLinkNavigator::RouterLinkNavigator(Router *router) : m_router(router) {}

void RouterLinkNavigator::go(const QString &location)
{
    if (m_router)
        m_router->go(location);
}

void RouterLinkNavigator::push(const QString &location)
{
    if (m_router)
        m_router->pushLocation(location);
}

void openLink(const QString &linkText, LinkNavigator *navigator, UrlOpener &opener,
              const ServiceHosts &hosts)
{
    const LinkAction action = linkActionFor(linkText, hosts);
    switch (action.kind) {
    case LinkAction::Kind::None:
        return;
    case LinkAction::Kind::Go:
        if (navigator)
            navigator->go(action.location);
        return;
    case LinkAction::Kind::Push:
        if (navigator)
            navigator->push(action.location);
        return;
    case LinkAction::Kind::Browser:
        opener.open(action.url);
        return;
    }
}

} // namespace orvel

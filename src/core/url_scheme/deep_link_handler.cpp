/*
 * Turns incoming links into moves of the router. `init` handles the start link and then subscribes
 * to the source, so both kinds go through `handleUri`, which drops repeats, asks `resolve` for a
 * target and then pushes it or goes to it. `resolve` tries its rules in order and navigates
 * nowhere itself; the memory of the last link is kept by `isDuplicate`.
 */
#include "deep_link_handler.h"

#include "core/router/location.h"
#include "core/router/router.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/link_values.h"
#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/url_path.h"

#include <QUrlQuery>

namespace orvel {

QString DeepLinkTarget::toString() const
{
    return QStringLiteral("DeepLinkTarget(%1, push: %2)")
        .arg(location, push ? QStringLiteral("true") : QStringLiteral("false"));
}

// The source and the clock are held by reference and must outlive the handler.
DeepLinkHandler::DeepLinkHandler(AppLinksSource &source, ServiceHosts hosts, Clock &clock,
                                 QObject *parent)
    : QObject(parent), m_source(source), m_hosts(std::move(hosts)), m_clock(clock)
{
}

QCoro::Task<> DeepLinkHandler::init(Router &router)
{
    // Set before the start link is handled, because `handleUri` drops its target while there is no
    // router.
    m_router = &router;
    // An exception from the start link is only logged, so the connections below are still made and
    // later links work.
    try {
        if (const std::optional<QString> start = m_source.startLink())
            handleUri(*start);
    } catch (const std::exception &e) {
        qCWarning(lcDeepLink).noquote() << "Initial link error: " + QString::fromUtf8(e.what());
    }
    // The unique connection keeps a second `init` from having each link handled twice.
    connect(&m_source, &AppLinksSource::linkReceived, this, &DeepLinkHandler::handleUri,
            Qt::UniqueConnection);
    connect(&m_source, &AppLinksSource::linkError, this, &DeepLinkHandler::onLinkError,
            Qt::UniqueConnection);
    co_return;
}

void DeepLinkHandler::handleUri(const QString &text)
{
    const QUrl link(text, QUrl::StrictMode);
    qCInfo(lcDeepLink).noquote() << "Deep link received: " + links::redacted(link);
    // This call also records the link, so it must run once per arrival. It compares the raw text,
    // and a link that later proves invalid is remembered as well.
    if (isDuplicate(text, m_clock.nowLocal())) {
        qCInfo(lcDeepLink).noquote()
            << "Deep link ignored: same link again within the startup window";
        return;
    }
    bool invalid = false;
    const std::optional<DeepLinkTarget> target = resolve(link, &invalid);
    if (invalid)
        qCInfo(lcDeepLink).noquote() << "Deep link ignored: invalid value";
    // No target means that no rule matched or that a value was refused; `invalid` only tells the
    // two apart for the log. The router pointer turns null by itself if the router is destroyed.
    if (!target || !m_router)
        return;
    if (target->push)
        m_router->pushLocation(target->location);
    else
        m_router->go(target->location);
}

std::optional<DeepLinkTarget> DeepLinkHandler::resolve(const QUrl &link, bool *invalid) const
{
    // Ends the search: once a rule has matched, a bad value is not offered to the rules after it.
    const auto reject = [&]() -> std::optional<DeepLinkTarget> {
        if (invalid)
            *invalid = true;
        return std::nullopt;
    };
    if (!link.isValid())
        return std::nullopt;
    const QString scheme = link.scheme().toLower();
    const QString host = link.host().toLower();
    const bool web = scheme == u"https" || scheme == u"http";
    const QStringList segments = links::pathSegments(link);
    const QString rawPath = link.path(QUrl::FullyEncoded);

    // 1. OAuth authorization, only from the hosts accepted for it; the query goes on as it
    // came, still encoded, behind a fixed path.
    if (web && rawPath == u"/oauth/auth" && m_hosts.isOAuthHost(host)) {
        // Keeping the encoding matters: a "%26" inside a value would, if decoded, become a
        // separator between parameters. The query "a=x%26y" leads to "/oauth/authorize?a=x%26y".
        const QString query = link.query(QUrl::FullyEncoded);
        return DeepLinkTarget{query.isEmpty() ? QStringLiteral("/oauth/authorize")
                                              : QStringLiteral("/oauth/authorize?") + query,
                              true};
    }

    // The other rules take the client's own links and web links of the service's hosts.
    if (!(scheme == links::kScheme || (web && m_hosts.isServiceHost(host))))
        return std::nullopt;

    // 2. Chat invitation: "/invite/<code>".
    if (segments.size() == 2 && segments[0] == u"invite" && !segments[1].isEmpty()) {
        if (!links::isValidId(segments[1]))
            return reject();
        return DeepLinkTarget{QStringLiteral("/chat-invite/") + pathSegment(segments[1]), true};
    }

    // 3. Invitation with a token.
    const QUrlQuery query(link.query(QUrl::FullyEncoded));
    // Decoded first, so that the check below sees the token's real characters and not their
    // percent codes.
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // "invite" may stand anywhere in the path, or be the host, as in a link of the client's own
    // scheme. With an empty token the link falls through to the next rules.
    if ((link.path().contains(QStringLiteral("invite")) || host == u"invite") && !token.isEmpty()) {
        if (!links::isValidToken(token))
            return reject();
        return DeepLinkTarget{
            buildLocation(QStringLiteral("/invite"), {{QStringLiteral("token"), token}}), false};
    }

    // 4. Public room: the last segment of "/room/...".
    if (rawPath.startsWith(QStringLiteral("/room/")) && !segments.isEmpty() &&
        !segments.last().isEmpty()) {
        // Only the last segment counts as the code: "/room/a/b" gives "b".
        if (!links::isValidId(segments.last()))
            return reject();
        return DeepLinkTarget{buildLocation(QStringLiteral("/dashboard/voice"),
                                            {{QStringLiteral("publicCode"), segments.last()}}),
                              false};
    }

    // 5. A user of the client.
    if (scheme == links::kScheme && host == u"user" && !segments.isEmpty() &&
        !segments.first().isEmpty()) {
        // Here "user" is the host, so the id is the first path segment; any further segments are
        // ignored.
        if (!links::isValidId(segments.first()))
            return reject();
        return DeepLinkTarget{QStringLiteral("/dashboard/user/") + pathSegment(segments.first()),
                              false};
    }
    return std::nullopt;
}

void DeepLinkHandler::onLinkError(const QString &error)
{
    qCWarning(lcDeepLink).noquote() << "Deep link error: " + error;
}

bool DeepLinkHandler::isDuplicate(const QString &link, const QDateTime &now)
{
    if (m_lastTime && link == m_lastLink) {
        // The clock gives whole milliseconds: 2999 ms becomes 2,999,000 and is a repeat, while
        // exactly 3000 ms is not.
        const qint64 elapsedMicros = m_lastTime->msecsTo(now) * 1000;
        if (elapsedMicros < kRepeatWindowMicros)
            return true;
    }
    // A repeat returns before this point, so it does not extend the window: the same link at 0, 2
    // and 4 s is handled at 0, dropped at 2 and handled again at 4. Only one link is remembered,
    // so A, B, A in quick succession are all handled.
    m_lastLink = link;
    m_lastTime = now;
    return false;
}

} // namespace orvel

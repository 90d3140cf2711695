/*
 * Turns a link's text into an in-app route and sends the router there. The host selects the route,
 * and chat and profile links must also carry one valid id. Initialization has to come first,
 * because a translated link is dropped while there is no router.
 */
#include "url_scheme_handler.h"

#include "core/router/router.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/link_values.h"
#include "core/utils/logging.h"
#include "core/utils/url_path.h"

namespace orvel {

std::optional<QString> UrlSchemePaths::translate(const QUrl &link, bool *invalid)
{
    if (!link.isValid() || link.scheme().toLower() != links::kScheme)
        return std::nullopt;
    const QString host = link.host().toLower();
    if (host == u"oauth-callback")
        // The query stays a query, still encoded, behind a fixed path.
        return QStringLiteral("/oauth/desktop-callback?") + link.query(QUrl::FullyEncoded);
    if (host == u"calendar")
        return QStringLiteral("/dashboard/calendar");
    if (host == u"assistant")
        return QStringLiteral("/dashboard/assistant");
    const bool chat = host == u"chat";
    if (!chat && host != u"profile")
        return std::nullopt;
    const QStringList segments = links::pathSegments(link);
    if (segments.size() != 1)
        return std::nullopt;
    if (!links::isValidId(segments.first())) {
        if (invalid)
            *invalid = true;
        return std::nullopt;
    }
    return (chat ? QStringLiteral("/dashboard/messenger/") : QStringLiteral("/dashboard/user/")) +
           pathSegment(segments.first());
}

UrlSchemeHandler::UrlSchemeHandler(AppLinksSource &source, QObject *parent)
    : QObject(parent), m_source(source)
{
}

void UrlSchemeHandler::initialize(Router &router)
{
    // Set before the start link is handled, which would otherwise find no router.
    m_router = &router;
    // A start link that cannot be read must not stop start-up.
    try {
        if (const std::optional<QString> start = m_source.startLink())
            handle(*start);
    } catch (const std::exception &) {
    }
    // The unique connection keeps a repeated call from handling each later link twice.
    connect(&m_source, &AppLinksSource::linkReceived, this, &UrlSchemeHandler::handle,
            Qt::UniqueConnection);
}

void UrlSchemeHandler::handle(const QString &link)
{
    // Strict parsing makes a malformed link an invalid URL, which translates to nothing and is
    // dropped without this flag or a log line.
    bool invalid = false;
    const std::optional<QString> location =
        UrlSchemePaths::translate(QUrl(link, QUrl::StrictMode), &invalid);
    if (invalid)
        qCInfo(lcDeepLink).noquote() << "Deep link ignored: invalid value";
    if (location && m_router)
        m_router->go(*location);
}

} // namespace orvel

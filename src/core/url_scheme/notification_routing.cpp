#include "core/url_scheme/notification_routing.h"

#include "core/utils/url_path.h"

namespace orvel {

std::optional<QString> NotificationRouting::routeFor(const QString &payload)
{
    const qsizetype colon = payload.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString kind = payload.left(colon);
    // The id comes from a notification anyone could have caused: one encoded segment, so "/"
    // or "?" in it cannot reach another page.
    const QString id = pathSegment(payload.mid(colon + 1));
    if (kind == u"chat")
        return QStringLiteral("/dashboard/messenger/") + id;
    if (kind == u"call")
        return QStringLiteral("/dashboard/call-history");
    if (kind == u"oauth-consent")
        return QStringLiteral("/oauth/consent/") + id;
    if (kind == u"profile")
        return QStringLiteral("/dashboard/user/") + id;
    return std::nullopt;
}

} // namespace orvel

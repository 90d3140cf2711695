#include "core/url_scheme/notification_routing.h"

#include "core/utils/url_path.h"

namespace orvel {

std::optional<QString> NotificationRouting::routeFor(const QString &payload)
{
    const qsizetype colon = payload.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString kind = payload.left(colon);
    if (kind == u"call")
        return QStringLiteral("/dashboard/call-history");
    // The id comes from a notification anyone could have caused: one encoded segment, so "/"
    // or "?" in it cannot reach another page; "", "." and ".." go nowhere.
    const QString raw = payload.mid(colon + 1);
    if (!isSafePathSegment(raw))
        return std::nullopt;
    const QString id = pathSegment(raw);
    if (kind == u"chat")
        return QStringLiteral("/dashboard/messenger/") + id;
    if (kind == u"oauth-consent")
        return QStringLiteral("/oauth/consent/") + id;
    if (kind == u"profile")
        return QStringLiteral("/dashboard/user/") + id;
    return std::nullopt;
}

} // namespace orvel

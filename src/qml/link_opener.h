#pragma once

#include "core/config/service_hosts.h"

#include <QPointer>
#include <QString>
#include <QUrl>

namespace orvel {

class Router;
class UrlOpener;

// Where a tapped link leads.
struct LinkAction
{
    enum class Kind { None, Go, Push, Browser };
    Kind kind = Kind::None;
    QString location; // Go and Push
    QUrl url;         // Browser
    bool operator==(const LinkAction &) const = default;
};

// A link's text to its action: "https://" is put in front unless the text starts with
// "http://" or "https://" (any case); a link that does not parse does nothing. On one of the
// service's own web hosts, "/room/<code>" goes to the public call room and "/u/<name>" pushes
// the profile, the value kept whole as one query value or path segment; anything else opens
// in the browser.
LinkAction linkActionFor(const QString &linkText, const ServiceHosts &hosts);

// What a link is opened with: the client's navigation and the system's URL opener.
class LinkNavigator
{
public:
    virtual ~LinkNavigator() = default;
    virtual void go(const QString &location) = 0;
    virtual void push(const QString &location) = 0;
};

// The app router as a LinkNavigator; does nothing once the router is gone.
class RouterLinkNavigator final : public LinkNavigator
{
public:
    explicit RouterLinkNavigator(Router *router);
    void go(const QString &location) override;
    void push(const QString &location) override;

private:
    QPointer<Router> m_router;
};

// Opens a tapped link: inside the client through `navigator` (nothing without one), else
// through `opener` without waiting; the opener's failure is not reported.
void openLink(const QString &linkText, LinkNavigator *navigator, UrlOpener &opener,
              const ServiceHosts &hosts = ServiceHosts::builtIn());

} // namespace orvel

#pragma once

#include "core/config/service_hosts.h"
#include "core/utils/file_names.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvel {

class Router;
class UrlOpener;

// A link that is not plainly what it looks like, as it really is: what the person is shown
// and asked about before it opens.
struct LinkDoubt
{
    QString host;    // the ASCII form (punycode for international names)
    QString address; // the whole address with that host, anything else percent-encoded
    bool operator==(const LinkDoubt &) const = default;
};

// Why a link that leaves the client is confirmed first: a user part ("name@" before the host,
// which is where it really goes), a host whose letters mix scripts (a Cyrillic "а" among
// Latin ones), bidirectional controls in its text (which reorder what is shown), a local or
// loopback address (this machine or the local network), or a shown text that reads as an
// address on another host than the link's (a Markdown link "[https://bank.example](...)").
// Empty when it may open on one click.
std::optional<LinkDoubt> doubtAbout(const QString &linkText, const QUrl &url,
                                    const QString &shownText = {});
// The host a link's shown text names when the text reads as a web address
// ("https://bank.example/login", "bank.example"), in its ASCII form; none otherwise.
std::optional<QString> shownHost(const QString &shownText);

// Where a tapped link leads.
struct LinkAction
{
    enum class Kind { None, Go, Push, Browser };
    Kind kind = Kind::None;
    QString location; // Go and Push
    QUrl url;         // Browser
    std::optional<LinkDoubt> doubt; // Browser: confirm before opening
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
// through `opener` without waiting; the opener's failure is not reported. A link in doubt goes
// to `confirm` instead (with the address to open once the person agrees); without one it does
// not open.
using LinkConfirm = std::function<void(const LinkDoubt &doubt, const QUrl &url)>;
void openLink(const QString &linkText, LinkNavigator *navigator, UrlOpener &opener,
              const LinkConfirm &confirm, const ServiceHosts &hosts = ServiceHosts::builtIn());

} // namespace orvel

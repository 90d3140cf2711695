/*
 * Decides where a tapped link leads and whether the person must confirm it first. openLink asks
 * linkActionFor for an action: a room or profile page on one of the service's web hosts goes to
 * the navigator, other valid links to the browser. For the browser, doubtAbout checks the real
 * host and the text, and a doubt sends the URL to the confirm callback rather than to the opener.
 */
#include "qml/link_opener.h"

#include "core/api/media_hosts.h"
#include "core/router/router.h"
#include "core/url_scheme/url_opener.h"

#include <QHostAddress>
#include <algorithm>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

namespace orvel {

namespace {

bool hasHttpScheme(const QString &text)
{
    return text.startsWith(u"http://", Qt::CaseInsensitive) ||
           text.startsWith(u"https://", Qt::CaseInsensitive);
}

// Whether the letters of `host` (its Unicode form, whatever Qt's list of trusted top-level
// domains says) come from more than one script. Digits, "-" and "." belong to none.
bool mixesScripts(const QString &asciiHost)
{
    // Without this option Qt leaves a name under an unlisted top-level domain as "xn--...", whose
    // letters are all Latin, and a mix would go unseen.
    const QString host = QUrl::fromAce(asciiHost.toLatin1(), QUrl::IgnoreIDNWhitelist);
    QSet<int> scripts;
    for (const char32_t c : host.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
            script != QChar::Script_Unknown)
            scripts.insert(script);
    }
    // The whole host counts, not each label: "пример.com" holds Cyrillic and Latin and so is
    // mixed.
    return scripts.size() > 1;
}

bool isLocalHost(const QString &host)
{
    // Null unless the host is an IP literal; names are checked by isLocalHostName instead.
    const QHostAddress address(host);
    if (!address.isNull())
        return isLocalNetworkAddress(address);
    return isLocalHostName(host);
}

} // namespace

std::optional<QString> shownHost(const QString &shownText)
{
    const QString text = shownText.trimmed();
    static const QRegularExpression address(
        QStringLiteral("^(https?://)?[^\\s/?#@]+\\.[^\\s/?#]+([/?#]\\S*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (text.isEmpty() || !address.match(text).hasMatch())
        return std::nullopt;
    // Without a scheme QUrl would read "bank.example/login" as a relative path and give no host.
    const QUrl url(hasHttpScheme(text) ? text : QStringLiteral("https://") + text,
                   QUrl::TolerantMode);
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    // A name ends in a label with letters ("1.5" names no site).
    const QString last = host.section(u'.', -1);
    const bool named =
        std::any_of(last.cbegin(), last.cend(), [](QChar c) { return c.isLetter(); });
    if (!url.isValid() || !host.contains(u'.') || !named)
        return std::nullopt;
    return host;
}

std::optional<LinkDoubt> doubtAbout(const QString &linkText, const QUrl &url,
                                    const QString &shownText)
{
    const QString host = url.host(QUrl::EncodeUnicode);
    bool bidi = false;
    for (const QChar c : linkText + shownText)
        bidi = bidi || isBidiControl(c.unicode());
    // "www." in front names the same site.
    const auto site = [](QString h) { return h.startsWith(u"www.") ? h.mid(4) : h; };
    const std::optional<QString> shown = shownHost(shownText);
    const bool otherHost = shown && site(*shown) != site(host.toLower());
    // One reason is enough for a doubt; a link passes only when none applies.
    if (!bidi && !otherHost && url.userInfo().isEmpty() && !mixesScripts(host) &&
        !isLocalHost(host))
        return std::nullopt;
    return LinkDoubt{host, url.toString(QUrl::FullyEncoded)};
}

LinkAction linkActionFor(const QString &linkText, const ServiceHosts &hosts)
{
    const QString text = hasHttpScheme(linkText) ? linkText : QStringLiteral("https://") + linkText;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (hosts.isWebHost(url.host())) {
        // Split before decoding, so an encoded "/" stays inside its segment.
        const QString path = url.path(QUrl::FullyEncoded);
        // Decoded here and encoded again below, so "/u/a%2Fb" becomes "/dashboard/user/a%2Fb",
        // still one segment. An empty last segment ("/room/") falls through to the browser.
        const QString last = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
        if (path.startsWith(u"/room/") && !last.isEmpty()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("publicCode"),
                               QString::fromUtf8(QUrl::toPercentEncoding(last)));
            return {LinkAction::Kind::Go,
                    QStringLiteral("/dashboard/voice?") + query.toString(QUrl::FullyEncoded), {},
                    {}};
        }
        if (path.startsWith(u"/u/") && !last.isEmpty()) {
            return {LinkAction::Kind::Push,
                    QStringLiteral("/dashboard/user/") +
                        QString::fromUtf8(QUrl::toPercentEncoding(last)),
                    {},
                    {}};
        }
    }
    // The text is itself the address here, so no separate shown text is passed and the host
    // comparison does not apply.
    return {LinkAction::Kind::Browser, {}, url, doubtAbout(linkText, url)};
}

RouterLinkNavigator::RouterLinkNavigator(Router *router) : m_router(router) {}

void RouterLinkNavigator::go(const QString &location)
{
    // The QPointer turns null when the router is destroyed.
    if (m_router)
        m_router->go(location);
}

void RouterLinkNavigator::push(const QString &location)
{
    if (m_router)
        m_router->pushLocation(location);
}

void openLink(const QString &linkText, LinkNavigator *navigator, UrlOpener &opener,
              const LinkConfirm &confirm, const ServiceHosts &hosts)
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
        if (!action.doubt)
            opener.open(action.url);
        else if (confirm)
            confirm(*action.doubt, action.url);
        return;
    }
}

} // namespace orvel

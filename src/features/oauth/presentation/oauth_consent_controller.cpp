/*
 * Turns the state of one consent request into what the page shows, and acts on its outcome.
 * start() queues retry(), which loads the page's arguments into the state holder; each
 * stateChanged from it then runs onState() and is passed on as statusChanged. An approval or a
 * cancel hands a redirect address to the system and goes through leave(). openInBrowser() is the
 * other way out, giving the same request to the web page.
 */
#include "oauth_consent_controller.h"

#include "core/config/service_hosts.h"
#include "core/router/router.h"
#include "core/url_scheme/url_opener.h"
#include "core/utils/logging.h"
#include "features/oauth/oauth_repository.h"

#include <QUrlQuery>

namespace orvel {

OAuthConsentController::OAuthConsentController(QObject *parent) : QObject(parent) {}

void OAuthConsentController::setBloc(OAuthAuthorizeBloc *bloc)
{
    // Connecting the same holder twice would run onState() twice per change and open the redirect
    // twice.
    if (m_bloc == bloc)
        return;
    // A result of the replaced holder must no longer open an address or close this page.
    if (m_bloc)
        disconnect(m_bloc, nullptr, this, nullptr);
    m_bloc = bloc;
    if (m_bloc) {
        connect(m_bloc, &OAuthAuthorizeBloc::stateChanged, this, &OAuthConsentController::onState);
        connect(m_bloc, &OAuthAuthorizeBloc::stateChanged, this,
                &OAuthConsentController::statusChanged);
    }
    emit blocChanged();
    // The new holder may already be past its initial state, so status and text are read again at
    // once.
    emit statusChanged();
}

void OAuthConsentController::start()
{
    QMetaObject::invokeMethod(this, &OAuthConsentController::retry, Qt::QueuedConnection);
}

void OAuthConsentController::retry()
{
    // Both are QPointers and read as null once their object is deleted, for instance between
    // start() and this queued call.
    if (m_bloc && m_page)
        m_bloc->load(m_page->arguments());
}

OAuthConsentController::Status OAuthConsentController::status() const
{
    if (!m_bloc)
        return Waiting;
    const auto &state = m_bloc->state();
    if (std::holds_alternative<OAuthConsentRequired>(state))
        return Consent;
    if (std::holds_alternative<OAuthApproving>(state))
        return Approving;
    if (std::holds_alternative<OAuthFailure>(state))
        return Failed;
    if (std::holds_alternative<OAuthSuccess>(state) ||
        std::holds_alternative<OAuthCancelled>(state))
        return Done;
    // The initial, loading and auto-approving states end up here.
    return Waiting;
}

QString OAuthConsentController::requestText() const
{
    return (m_bloc ? m_bloc->clientName() : QString()) + QStringLiteral(" запрашивает доступ");
}

void OAuthConsentController::setPage(RoutePage *page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit pageChanged();
}

void OAuthConsentController::onState()
{
    if (const auto *s = std::get_if<OAuthSuccess>(&m_bloc->state())) {
        const QUrl url(s->redirectUri, QUrl::StrictMode);
        // An address that cannot be parsed, or one the system must not open, is an error: the
        // page stays. The state holder has refused such requests already; this is the one
        // place that opens, so it checks again.
        if (!isOpenableRedirect(url)) {
            qCWarning(lcOAuth).noquote()
                << "[OAuth] the service's redirect not opened, scheme: \"" +
                       url.scheme().left(32) + u'"';
            return;
        }
        UrlOpener::instance().open(url);
        leave();
    } else if (const auto *c = std::get_if<OAuthCancelled>(&m_bloc->state())) {
        // Unlike after an approval, a refused address here still leaves the page: the user has
        // already cancelled.
        const QUrl url(c->redirectUri, QUrl::StrictMode);
        if (isOpenableRedirect(url)) {
            UrlOpener::instance().open(url);
        } else {
            // The address came from a link anyone can make: name its scheme only.
            qCWarning(lcOAuth).noquote()
                << "[OAuth] cancel redirect not opened, scheme: \"" + url.scheme().left(32) + u'"';
        }
        leave();
    }
}

QUrl OAuthConsentController::webAuthorizeAddress(const QString &webHost,
                                                 const QVariantMap &arguments)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(webHost);
    url.setPath(QStringLiteral("/oauth/authorize"));
    QUrlQuery query;
    // Going through OAuthAuthorizeParams drops unknown keys, fills in defaults and fixes the
    // order. Values are encoded first because QUrlQuery leaves a plus sign as it is, which many
    // servers read as a space: "a+b" becomes "a%2Bb".
    for (const auto &[key, value] :
         OAuthAuthorizeParams::fromVariantMap(arguments).toQueryParameters())
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

void OAuthConsentController::openInBrowser(const QVariantMap &arguments)
{
    UrlOpener::instance().open(
        webAuthorizeAddress(ServiceHosts::builtIn().publicWebHost(), arguments));
    leave();
}

void OAuthConsentController::leave()
{
    if (!m_page || !m_page->router())
        return;
    Router *router = m_page->router();
    if (router->canPop())
        m_page->close();
    else
        router->go(kFallbackLocation);
}

} // namespace orvel

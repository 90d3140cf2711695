#pragma once

#include "core/router/router.h"
#include "features/oauth/oauth_repository.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// What the consent page does with its state holder's outcome: hands the redirect address to
// the system and then leaves the page, by closing it or, as the only page, by going to the
// messenger (a consent page left standing would spin for good).
class OAuthConsentController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvel::OAuthAuthorizeBloc *bloc READ bloc WRITE setBloc NOTIFY blocChanged)
    Q_PROPERTY(orvel::RoutePage *page READ page WRITE setPage NOTIFY pageChanged)
public:
    static inline const QString kFallbackLocation = QStringLiteral("/dashboard/messenger");

    explicit OAuthConsentController(QObject *parent = nullptr);

    OAuthAuthorizeBloc *bloc() const { return m_bloc; }
    void setBloc(OAuthAuthorizeBloc *bloc);
    RoutePage *page() const { return m_page; }
    void setPage(RoutePage *page);

    // The service's web authorization page for the request, opened in the browser.
    Q_INVOKABLE void openInBrowser(const QVariantMap &arguments);
    // The address "Открыть в браузере" opens.
    static QUrl webAuthorizeAddress(const QString &webHost, const QVariantMap &arguments);

signals:
    void blocChanged();
    void pageChanged();

private:
    void onState();
    void leave();

    QPointer<OAuthAuthorizeBloc> m_bloc;
    QPointer<RoutePage> m_page;
};

} // namespace orvel

#pragma once

#include "core/router/router.h"
#include "features/oauth/oauth_repository.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The consent page's view-model, made by its route over the page's own state holder: where
// the request stands, the finished texts, and what the page does with the outcome: hands the
// redirect address to the system and then leaves the page, by closing it or, as the only
// page, by going to the messenger (a consent page left standing would spin for good).
class OAuthConsentController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the consent route")
    Q_PROPERTY(orvel::OAuthAuthorizeBloc *bloc READ bloc WRITE setBloc NOTIFY blocChanged)
    Q_PROPERTY(orvel::RoutePage *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString requestText READ requestText NOTIFY statusChanged)
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString approveText READ approveText CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString browserText READ browserText CONSTANT)
public:
    static inline const QString kFallbackLocation = QStringLiteral("/dashboard/messenger");

    enum Status {
        Waiting,   // nothing to show yet: loading, or approving without a question
        Consent,   // the question is shown
        Approving, // the question is shown while the approval is on its way
        Failed,    // the request failed; its message is shown
        Done,      // approved or cancelled; the page is leaving
    };
    Q_ENUM(Status)

    explicit OAuthConsentController(QObject *parent = nullptr);

    // Starts the request of the page's arguments on the next turn (after the first frame).
    void start();
    Status status() const;
    // "<client> запрашивает доступ".
    QString requestText() const;
    // These texts exist in one language only.
    QString titleText() const { return QStringLiteral("Вход через Orvel ID"); }
    QString approveText() const { return QStringLiteral("Разрешить"); }
    QString cancelText() const { return QStringLiteral("Отмена"); }
    QString retryText() const { return QStringLiteral("Повторить"); }
    QString browserText() const { return QStringLiteral("Открыть в браузере"); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void openInBrowser()
    {
        openInBrowser(m_page ? m_page->arguments() : QVariantMap());
    }

    OAuthAuthorizeBloc *bloc() const { return m_bloc; }
    void setBloc(OAuthAuthorizeBloc *bloc);
    RoutePage *page() const { return m_page; }
    void setPage(RoutePage *page);

    // The service's web authorization page for the request, opened in the browser.
    void openInBrowser(const QVariantMap &arguments);
    // The address "Открыть в браузере" opens.
    static QUrl webAuthorizeAddress(const QString &webHost, const QVariantMap &arguments);

signals:
    void blocChanged();
    void pageChanged();
    void statusChanged();

private:
    void onState();
    void leave();

    QPointer<OAuthAuthorizeBloc> m_bloc;
    QPointer<RoutePage> m_page;
};

} // namespace orvel

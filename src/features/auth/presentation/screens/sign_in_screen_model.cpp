/*
 * Gives the sign-in screens their common base: services, navigation and the hook to the bloc's
 * states. A screen is constructed empty and gets all it works with in one attach() call, which
 * ends in started(). From then on a bloc state reaches authStateChanged only while the page is in
 * front. Navigation goes through optional functions, so a screen runs without a router as well.
 */
#include "sign_in_screen_model.h"

#include "core/api/error_texts.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/auth/presentation/auth_bloc.h"
#include "l10n/localization.h"

namespace orvel {

SignInScreenModel::SignInScreenModel(QObject *parent) : QObject(parent) {}

SignInScreenModel::~SignInScreenModel() = default;

// The functions hold QPointers because they may be called after the router or the page is gone;
// they then do nothing or answer false.
SignInNavigation SignInScreenModel::navigationFor(RoutePage &page)
{
    QPointer<Router> router = page.router();
    QPointer<RoutePage> self = &page;
    SignInNavigation navigation;
    navigation.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    navigation.push = [router](const QString &location, const QVariantMap &extra) {
        if (router)
            router->pushLocation(location, extra);
    };
    // Closes this very page, not whichever one is on top of the router.
    navigation.pop = [self] {
        if (self)
            self->close();
    };
    navigation.canPop = [router, self] {
        return router && self && router->topPage() == self && router->canPop();
    };
    navigation.inFront = [router, self] { return router && self && router->topPage() == self; };
    return navigation;
}

void SignInScreenModel::attach(SignInServices services, SignInNavigation navigation,
                               QVariantMap arguments)
{
    // A second attach is ignored; it would connect the bloc twice and answer each state twice.
    if (m_attached)
        return;
    m_attached = true;
    m_services = std::move(services);
    m_navigation = std::move(navigation);
    m_arguments = std::move(arguments);
    // Connected before started(), so on one signal authStateChanged runs ahead of anything
    // started() connects. With this as context, the connection ends with the model.
    if (m_services.auth) {
        connect(m_services.auth, &AuthBloc::stateChanged, this, [this] {
            if (inFront())
                authStateChanged();
        });
    }
    started();
}

Clock &SignInScreenModel::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::instance();
}

bool SignInScreenModel::inFront() const
{
    // With no function given the screen counts as in front, so states still reach it. canPop takes
    // the opposite default, and popOrSignIn then goes to the login form.
    return !m_navigation.inFront || m_navigation.inFront();
}

void SignInScreenModel::go(const QString &location)
{
    if (m_navigation.go)
        m_navigation.go(location);
}

void SignInScreenModel::push(const QString &location, const QVariantMap &extra)
{
    if (m_navigation.push)
        m_navigation.push(location, extra);
}

void SignInScreenModel::pop()
{
    if (m_navigation.pop)
        m_navigation.pop();
}

bool SignInScreenModel::canPop() const
{
    return m_navigation.canPop && m_navigation.canPop();
}

void SignInScreenModel::openDeviceApproval(const AuthRequiresDeviceApproval &approval)
{
    push(QStringLiteral("/auth/device-approval"),
         {{QStringLiteral("approvalToken"), approval.approvalToken},
          {QStringLiteral("approverCount"), approval.approverCount},
          {QStringLiteral("emailAvailable"), approval.emailAvailable},
          {QStringLiteral("expiresIn"), approval.expiresIn}});
}

void SignInScreenModel::popOrSignIn()
{
    if (canPop())
        pop();
    else
        go(QStringLiteral("/auth/login"));
}

void SignInScreenModel::postLogin()
{
    // The caller is passed as a QPointer, so the navigation can tell when the screen has closed
    // meanwhile.
    if (m_services.postLogin)
        runDetached(m_services.postLogin(QPointer<QObject>(this)),
                    QStringLiteral("[Auth] post-login navigation"));
}

const AppLocalizations &SignInScreenModel::texts()
{
    return Localization::instance().current();
}

QString SignInScreenModel::resolve(const QString &key)
{
    return resolveErrorMessage(texts(), key);
}

} // namespace orvel

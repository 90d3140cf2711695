#include "root_scope.h"

#include "app/dependencies.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/router.h"
#include "features/auth/auth_repository.h"
#include "features/billing/presentation/billing_blocs.h"
#include "features/kyc/presentation/kyc_bloc.h"
#include "features/presence/presence_service.h"
#include "features/profile/profile_repository.h"
#include "features/sessions/sessions_repository.h"
#include "features/tenant/presentation/tenant_bloc.h"
#include "l10n/locale_choice.h"
#include "l10n/localization.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The root view and every page use the theme and the shared views.
Q_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

namespace orvel {

namespace {

QList<RootScope *> &liveScopes()
{
    static QList<RootScope *> scopes;
    return scopes;
}

} // namespace

bool RootScope::isRightToLeft(const QString &languageCode)
{
    return Localization::isRightToLeftLanguage(languageCode);
}

bool RootScope::platformPaletteIsDark()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

RootScope::RootScope(std::optional<QString> initialLanguageCode, ThemeMode initialThemeMode,
                     Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_themeMode(initialThemeMode)
{
    if (!m_deps.systemLocales)
        m_deps.systemLocales = [] { return QLocale::system().uiLanguages(); };
    if (!m_deps.systemIsDark)
        m_deps.systemIsDark = platformPaletteIsDark;
    if (initialLanguageCode && !initialLanguageCode->isEmpty())
        m_locale = *initialLanguageCode;
    resolveLanguage();
    updateDark();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    liveScopes() << this;
    // Presence lines made by the views fetch through this registry while the root lives.
    ServiceRegistry &registry = m_deps.registry;
    PresenceLabelModel::setRepositoryProvider([&registry]() -> IPresenceRepository * {
        return registry.isRegistered<IPresenceRepository>() ? &registry.get<IPresenceRepository>()
                                                            : nullptr;
    });
    // The sign-in listener reads the sign-in state holder as the view is built.
    authBloc();
}

RootScope::~RootScope()
{
    liveScopes().removeAll(this);
    PresenceLabelModel::setRepositoryProvider({});
    m_sessions.reset();
    m_tenant.reset();
    m_kyc.reset();
    m_profile.reset();
    m_auth.reset();
}

void RootScope::resolveLanguage()
{
    const QString chosen = chooseAppLocale(m_locale.value_or(QString()), m_deps.systemLocales());
    const bool changed = chosen != m_languageCode;
    m_languageCode = chosen;
    m_deps.localization.setLocaleName(chosen);
    if (changed)
        emit localeChanged();
}

bool RootScope::updateDark()
{
    const bool dark = m_themeMode == ThemeMode::Dark ||
                      (m_themeMode == ThemeMode::System && m_deps.systemIsDark());
    if (dark == m_dark)
        return false;
    m_dark = dark;
    return true;
}

void RootScope::setLocale(const QString &languageCode)
{
    m_locale = languageCode.isEmpty() ? std::nullopt : std::optional<QString>(languageCode);
    resolveLanguage();
}

void RootScope::setThemeMode(ThemeMode mode)
{
    const bool changed = mode != m_themeMode;
    m_themeMode = mode;
    if (updateDark() || changed)
        emit themeChanged();
}

bool RootScope::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && m_themeMode == ThemeMode::System &&
        updateDark())
        emit themeChanged();
    return QObject::eventFilter(watched, event);
}

RootScope *RootScope::of(const QObject *context)
{
    const QQuickWindow *window = qobject_cast<const QQuickWindow *>(context);
    if (!window)
        if (const auto *item = qobject_cast<const QQuickItem *>(context))
            window = item->window();
    for (RootScope *scope : liveScopes()) {
        if (scope == context || (window && scope->window() == window))
            return scope;
    }
    return nullptr;
}

void RootScope::setLocale(const QObject *context, const QString &languageCode)
{
    if (RootScope *scope = of(context))
        scope->setLocale(languageCode);
}

void RootScope::setThemeMode(const QObject *context, ThemeMode mode)
{
    if (RootScope *scope = of(context))
        scope->setThemeMode(mode);
}

void RootScope::setWindow(QQuickWindow *window)
{
    m_window = window;
}

AuthBloc &RootScope::authBloc()
{
    if (!m_auth) {
        m_auth = m_deps.registry.create<AuthBloc>();
        connect(m_auth.get(), &AuthBloc::stateChanged, this, &RootScope::onAuthState);
    }
    return *m_auth;
}

void RootScope::onAuthState()
{
    const AuthState &state = m_auth->state();
    const bool signedIn = std::holds_alternative<AuthSuccess>(state);
    if (!signedIn && !std::holds_alternative<AuthLoggedOut>(state))
        return;
    m_deps.registry.get<PresenceHeartbeatService>().setLoggedIn(signedIn);
    // The shell's balance belongs to the account now signed in (sign-out cleared it).
    if (signedIn && m_deps.registry.isBuilt<BalanceBloc>(kGlobalBalance))
        m_deps.registry.get<BalanceBloc>(kGlobalBalance).add(LoadBalance{});
}

ProfileBloc &RootScope::profileBloc()
{
    if (!m_profile)
        m_profile = m_deps.registry.create<ProfileBloc>();
    return *m_profile;
}

KycBloc &RootScope::kycBloc()
{
    if (!m_kyc)
        m_kyc = m_deps.registry.create<KycBloc>();
    return *m_kyc;
}

TenantBloc &RootScope::tenantBloc()
{
    if (!m_tenant)
        m_tenant = m_deps.registry.create<TenantBloc>();
    return *m_tenant;
}

SessionsBloc &RootScope::sessionsBloc()
{
    if (!m_sessions)
        m_sessions = m_deps.registry.create<SessionsBloc>();
    return *m_sessions;
}

bool RootScope::hasMade(const char *blocType) const
{
    const QByteArray t(blocType);
    if (t == "AuthBloc")
        return m_auth != nullptr;
    if (t == "ProfileBloc")
        return m_profile != nullptr;
    if (t == "KycBloc")
        return m_kyc != nullptr;
    if (t == "TenantBloc")
        return m_tenant != nullptr;
    if (t == "SessionsBloc")
        return m_sessions != nullptr;
    return false;
}

QObject *RootScope::authBlocObject()
{
    return &authBloc();
}
QObject *RootScope::profileBlocObject()
{
    return &profileBloc();
}
QObject *RootScope::kycBlocObject()
{
    return &kycBloc();
}
QObject *RootScope::tenantBlocObject()
{
    return &tenantBloc();
}
QObject *RootScope::sessionsBlocObject()
{
    return &sessionsBloc();
}

} // namespace orvel

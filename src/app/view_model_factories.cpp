#include "app/view_model_factories.h"

#include "app/post_login.h"
#include "app/root_scope.h"
#include "app/service_registry.h"
#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/presentation/reset/forgot_password_view_model.h"
#include "features/auth/presentation/screens/device_approval_models.h"
#include "features/auth/presentation/screens/login_screen_models.h"
#include "features/auth/presentation/screens/pin_screen_models.h"
#include "features/auth/presentation/screens/splash_screen_model.h"
#include "features/auth/presentation/screens/two_fa_screen_model.h"
#include "features/auth/presentation/verify/verify_email_view_model.h"
#include "features/mail/mail_repository.h"
#include "features/mail/presentation/mail_app_passwords_view_model.h"
#include "features/mail/presentation/mail_attachment_files.h"
#include "features/mail/presentation/mail_compose_view_model.h"
#include "features/mail/presentation/mail_detail_view_model.h"
#include "features/mail/presentation/mail_inbox_view_model.h"
#include "features/mail/presentation/mail_setup_view_model.h"
#include "features/oauth/oauth_repository.h"
#include "features/onboarding/onboarding_view_model.h"
#include "features/profile/profile_repository.h"
#include "features/sessions/sessions_view_model.h"
#include "features/settings/settings_environment.h"
#include "features/settings/settings_view_model.h"
#include "features/settings/trusted_devices_view_model.h"
#include "features/settings/wallpaper_picker_model.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace orvel {

namespace {

// A service of the registry, or null before it is registered.
template <typename T> T *registered(ServiceRegistry &registry)
{
    try {
        return &registry.get<T>();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// What the sign-in screens use of the client.
SignInServices signInServices(const std::shared_ptr<ViewModelSources> &src, AuthBloc &auth)
{
    SignInServices s;
    ServiceRegistry &registry = src->registry;
    s.auth = &auth;
    s.secure = registered<SecureStorageService>(registry);
    s.remote = [&registry]() -> AuthRemoteDataSource & {
        return registry.get<AuthRemoteDataSource>();
    };
    s.clock = &src->clock;
    s.biometrics = &BiometricAuthPlatform::instance();
    s.lock = &SessionLock::instance();
    QPointer<Router> router(&src->router());
    s.postLogin = [&registry, router](QPointer<QObject> caller) -> QCoro::Task<> {
        if (!router)
            return []() -> QCoro::Task<> { co_return; }();
        return postLoginNavigate(*router, caller,
                                 postLoginDepsFrom(registry, SessionLock::instance()));
    };
    return s;
}

// A sign-in screen's model, attached to the client and to the navigation of its page.
template <typename Model> ViewModelFactory signInModel(const std::shared_ptr<ViewModelSources> &src)
{
    return [src](RoutePage &page) -> std::unique_ptr<QObject> {
        RootScope *scope = src->scope();
        if (!scope)
            return nullptr;
        auto model = std::make_unique<Model>();
        model->attach(signInServices(src, scope->authBloc()),
                      SignInScreenModel::navigationFor(page), page.arguments());
        return model;
    };
}

// What the settings pages reach of the root: stores, data sources, sign-in, navigation.
SettingsEnvironment settingsEnvironment(const std::shared_ptr<ViewModelSources> &src)
{
    SettingsEnvironment env;
    env.storage = registered<SecureStorageService>(src->registry);
    env.auth = registered<AuthRemoteDataSource>(src->registry);
    env.profile = registered<ProfileRemoteDataSource>(src->registry);
    RootScope *scope = src->scope();
    env.authBloc = scope ? &scope->authBloc() : nullptr;
    env.lifecycle = &src->lifecycle;
    QPointer<RootScope> guard(scope);
    env.shownLanguage = [guard] { return guard ? guard->languageCode() : QString(); };
    env.applyLocale = [guard](const QString &code) {
        if (guard)
            guard->setLocale(code);
    };
    env.applyThemeMode = [guard](const QString &mode) {
        if (guard)
            guard->setThemeModeText(mode);
    };
    QPointer<Router> router(&src->router());
    env.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    env.push = [router](const QString &location) {
        if (router)
            router->pushLocation(location);
    };
    env.pushAndWait = [router](QString location) -> QCoro::Task<> {
        if (router)
            co_await router->push(std::move(location));
    };
    return env;
}

// The mail screens: each takes the repository; the inbox also a state holder of its own.
void addMailFactories(QHash<QString, ViewModelFactory> &factories,
                      const std::shared_ptr<ViewModelSources> &src)
{
    const auto pusher = [src] {
        QPointer<Router> router(&src->router());
        return [router](const QString &location, const QVariant &extra) {
            if (router)
                router->pushLocation(location, extra);
        };
    };
    const auto closer = [](RoutePage &page) {
        QPointer<RoutePage> guard(&page);
        return [guard] {
            if (guard)
                guard->close();
        };
    };
    factories.insert(QStringLiteral("MailInboxScreen"),
                     [src, pusher](RoutePage &) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         QPointer<Router> router(&src->router());
                         return std::make_unique<MailInboxViewModel>(MailInboxViewModel::Deps{
                             src->registry.create<MailBloc>(), pusher(),
                             [router](const QString &location) {
                                 if (router)
                                     router->go(location);
                             }});
                     });
    factories.insert(
        QStringLiteral("MailDetailScreen"),
        [src, pusher, closer](RoutePage &page) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            if (!repository)
                return nullptr;
            const QVariantMap args = page.arguments();
            MailDetailViewModel::Deps deps{
                repository, pusher(), closer(page),
                [](const QString &path, bool reveal) {
                    const QFileInfo file(path);
                    QDesktopServices::openUrl(
                        QUrl::fromLocalFile(reveal ? file.absolutePath() : file.absoluteFilePath()));
                },
                privateTempRoot()};
            return std::make_unique<MailDetailViewModel>(
                std::move(deps), args.value(QStringLiteral("uid")).toLongLong(),
                args.value(QStringLiteral("folder"), QStringLiteral("INBOX")).toString());
        });
    factories.insert(QStringLiteral("MailComposeScreen"),
                     [src, closer](RoutePage &page) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailComposeViewModel>(
                             MailComposeViewModel::Deps{repository, closer(page)},
                             page.arguments());
                     });
    factories.insert(
        QStringLiteral("MailAddressSetupScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            IMailRepository *repository = registered<IMailRepository>(src->registry);
            SecureStorageService *secure = src->secureStorage();
            if (!repository || !secure)
                return nullptr;
            QPointer<Router> router(&src->router());
            return std::make_unique<MailAddressSetupViewModel>(MailAddressSetupViewModel::Deps{
                repository, &src->clock, [secure] { secure->setMailSetupConfirmed(); },
                [secure] { secure->setMailSetupDismissed(); },
                [router] {
                    if (router)
                        router->go(QStringLiteral("/dashboard/messenger"));
                },
                mailDomain()});
        });
    factories.insert(QStringLiteral("MailAppPasswordsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         IMailRepository *repository = registered<IMailRepository>(src->registry);
                         if (!repository)
                             return nullptr;
                         return std::make_unique<MailAppPasswordsViewModel>(
                             MailAppPasswordsViewModel::Deps{repository, [](const QString &text) {
                                                                 QGuiApplication::clipboard()
                                                                     ->setText(text);
                                                             }});
                     });
}

} // namespace

QHash<QString, ViewModelFactory> viewModelFactories(ViewModelSources sources)
{
    auto src = std::make_shared<ViewModelSources>(std::move(sources));
    QHash<QString, ViewModelFactory> factories;

    factories.insert(QStringLiteral("SplashScreen"), signInModel<SplashScreenModel>(src));
    factories.insert(QStringLiteral("LoginScreen"), signInModel<LoginScreenModel>(src));
    factories.insert(QStringLiteral("RegisterScreen"), signInModel<RegisterScreenModel>(src));
    factories.insert(QStringLiteral("TwoFAScreen"), signInModel<TwoFAScreenModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalWaitingScreen"),
                     signInModel<DeviceApprovalWaitingModel>(src));
    factories.insert(QStringLiteral("DeviceApprovalRequestScreen"),
                     signInModel<DeviceApprovalRequestModel>(src));
    factories.insert(QStringLiteral("PinSetupScreen"), signInModel<PinSetupModel>(src));
    factories.insert(QStringLiteral("PinEntryScreen"), signInModel<PinEntryModel>(src));

    factories.insert(QStringLiteral("SessionsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<SessionsViewModel>(scope->sessionsBloc());
                     });

    factories.insert(
        QStringLiteral("TrustedDevicesScreen"), [src](RoutePage &) -> std::unique_ptr<QObject> {
            return std::make_unique<TrustedDevicesViewModel>(
                TrustedDevicesViewModel::Deps{registered<AuthRemoteDataSource>(src->registry),
                                              registered<ProfileRemoteDataSource>(src->registry)});
        });

    factories.insert(QStringLiteral("OnboardingDesktopScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<OnboardingViewModel>(
                             OnboardingViewModel::Deps{src->secureStorage(), nullptr, {}, nullptr});
                     });

    factories.insert(QStringLiteral("ForgotPasswordScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         return std::make_unique<ForgotPasswordViewModel>(&scope->authBloc());
                     });
    factories.insert(QStringLiteral("VerifyEmailScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         RootScope *scope = src->scope();
                         if (!scope)
                             return nullptr;
                         QPointer<RootScope> guard(scope);
                         return std::make_unique<VerifyEmailViewModel>(&scope->authBloc(), [guard] {
                             if (guard)
                                 guard->profileBloc().add(QStringLiteral("ProfileLoadRequested"));
                         });
                     });

    factories.insert(QStringLiteral("SettingsScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<SettingsViewModel>(settingsEnvironment(src));
                     });
    factories.insert(QStringLiteral("WallpaperPickerScreen"),
                     [src](RoutePage &) -> std::unique_ptr<QObject> {
                         return std::make_unique<WallpaperPickerModel>(settingsEnvironment(src));
                     });

    addMailFactories(factories, src);
    return factories;
}

} // namespace orvel

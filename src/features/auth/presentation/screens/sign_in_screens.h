#pragma once

#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "app/post_login.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "features/auth/data/auth_remote_data_source.h"
#include "features/auth/presentation/auth_bloc.h"
#include "features/auth/presentation/screens/sign_in_screen_model.h"
#include "features/mail/mail_repository.h"

#include <QUrl>

namespace orvel {

// The view of a sign-in screen by its route's screen name ("LoginScreen", ...); empty for a
// screen that is not one of them.
QUrl signInScreenComponent(const QString &screen);

// The sign-in screens' services from the application's registry (`Registry` is its
// ServiceRegistry), for SignInScreenModel::installServices.
template <typename Registry>
SignInServices signInServicesFrom(Registry &registry, AuthBloc &auth, Clock &clock, Router &router)
{
    SignInServices s;
    s.auth = &auth;
    s.secure = &registry.template get<SecureStorageService>();
    s.remote = [&registry]() -> AuthRemoteDataSource & {
        return registry.template get<AuthRemoteDataSource>();
    };
    s.clock = &clock;
    s.biometrics = &BiometricAuthPlatform::instance();
    s.lock = &SessionLock::instance();
    QPointer<Router> routerRef(&router);
    s.postLogin = [&registry, routerRef](QPointer<QObject> caller) -> QCoro::Task<> {
        if (!routerRef)
            return []() -> QCoro::Task<> { co_return; }();
        return postLoginNavigate(*routerRef, caller,
                                 postLoginDepsFrom(registry, SessionLock::instance()));
    };
    return s;
}

} // namespace orvel

#include "splash_screen_model.h"

#include "core/platform/biometric_auth/biometric_auth_platform.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

namespace orvel {

namespace {

const QString kLogin = QStringLiteral("/auth/login");
const QString kPinEntry = QStringLiteral("/auth/pin-entry");

} // namespace

SplashScreenModel::~SplashScreenModel()
{
    if (m_delay)
        clock().cancel(m_delay);
}

void SplashScreenModel::started()
{
    QPointer<SplashScreenModel> self(this);
    m_delay = clock().schedule(kDelayMs, [self] {
        if (!self)
            return;
        self->m_delay = 0;
        runDetached(self->decide(), QStringLiteral("[Splash] decision"));
    });
}

QCoro::Task<bool> SplashScreenModel::biometricAttempt()
{
    try {
        BiometricAuthPlatform *platform = services().biometrics;
        if (!platform)
            co_return false;
        const bool canCheck = co_await platform->canCheckBiometrics();
        if (!canCheck)
            co_return false;
        co_return co_await platform->authenticate(QString());
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> SplashScreenModel::decide()
{
    QPointer<SplashScreenModel> self(this);
    try {
        SecureStorageService *secure = services().secure;
        if (!secure)
            throw std::runtime_error("the encrypted store is not open");
        if (!secure->hasRefreshToken()) {
            go(kLogin);
            co_return;
        }
        const bool pin = secure->isPinEnabled();
        const bool biometric = secure->isBiometricEnabled();
        if (biometric) {
            const bool passed = co_await biometricAttempt();
            if (!self)
                co_return;
            if (passed) {
                if (services().lock)
                    services().lock->unlock();
                postLogin();
            } else {
                go(pin ? kPinEntry : kLogin);
            }
            co_return;
        }
        if (pin)
            go(kPinEntry);
        else
            postLogin();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCDebug(lcSplash).noquote()
            << "SplashScreen: storage error, clearing: " + QString::fromUtf8(e.what());
        if (SecureStorageService *secure = services().secure) {
            try {
                secure->clearTokens();
            } catch (const std::exception &) {
            }
            try {
                secure->clearPin();
            } catch (const std::exception &) {
            }
        }
        go(kLogin);
    }
}

} // namespace orvel

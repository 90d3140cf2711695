/*
 * Answers each biometric question with false or an empty list and awaits nothing, so authenticate
 * ignores its reason and shows no prompt.
 */
#include "biometric_auth_desktop.h"

namespace orvel {

QCoro::Task<bool> BiometricAuthDesktop::canCheckBiometrics()
{
    co_return false;
}

QCoro::Task<bool> BiometricAuthDesktop::isDeviceSupported()
{
    co_return false;
}

QCoro::Task<QList<BiometricKind>> BiometricAuthDesktop::getAvailableBiometrics()
{
    co_return QList<BiometricKind>{};
}

QCoro::Task<bool> BiometricAuthDesktop::authenticate(QString)
{
    co_return false;
}

} // namespace orvel

#pragma once

#include "core/platform/biometric_auth/biometric_auth_platform.h"

namespace orvel {

// This desktop client uses no biometric facility of the system: nothing can be checked.
class BiometricAuthDesktop final : public BiometricAuthPlatform
{
public:
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};

} // namespace orvel

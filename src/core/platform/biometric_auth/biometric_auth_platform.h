#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

// The kinds of enrolled biometrics a platform can report.
enum class BiometricKind { Face, Fingerprint, Iris, Strong, Weak };

// The platform's biometric check. One object per process, made on first use; tests put their
// own in its place.
class BiometricAuthPlatform
{
public:
    virtual ~BiometricAuthPlatform() = default;

    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<QList<BiometricKind>> getAvailableBiometrics() = 0;
    // True when the user passed the check; `reason` is what the system prompt says.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

    static BiometricAuthPlatform &instance();
    // nullptr restores the platform's own.
    static void setInstance(BiometricAuthPlatform *platform);
};

} // namespace orvel

#pragma once

#include "core/utils/clock.h"
#include "features/auth/presentation/screens/sign_in_screen_model.h"

namespace orvel {

// The first screen of every start: after 1200 ms it sends the user to sign-in, to the PIN,
// through a biometric unlock, or straight on with the post-sign-in navigation.
class SplashScreenModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr qint64 kDelayMs = 1200;

    using SignInScreenModel::SignInScreenModel;
    ~SplashScreenModel() override;

protected:
    void started() override;

private:
    QCoro::Task<> decide();
    QCoro::Task<bool> biometricAttempt();

    Clock::TimerId m_delay = 0;
};

} // namespace orvel

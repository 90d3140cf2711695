#pragma once

#include "core/utils/clock.h"
#include "features/auth/presentation/screens/sign_in_screen_model.h"

namespace orvel {

// The keypad logic both PIN screens share: up to four digits, and 200 ms after the fourth the
// screen's own completion step.
class PinPadModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the PIN screens' models")
    Q_PROPERTY(int length READ length CONSTANT)
    Q_PROPERTY(int entered READ entered NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
public:
    static constexpr int kLength = 4;
    static constexpr qint64 kPauseMs = 200;

    explicit PinPadModel(QObject *parent = nullptr);
    ~PinPadModel() override;

    int length() const { return kLength; }
    int entered() const { return int(m_digits.size()); }
    QString error() const { return m_error; }
    // A completion step or a sign-out runs: the keypad takes nothing.
    bool isBusy() const { return m_checking || m_busy; }

    // `digit` is one character "0" to "9"; anything else is ignored.
    Q_INVOKABLE void addDigit(const QString &digit);
    Q_INVOKABLE void deleteDigit();

signals:
    void changed();

protected:
    virtual QCoro::Task<> complete(QString pin) = 0;
    void clearEntry();
    void setError(const QString &error);
    void setBusy(bool busy);

private:
    void runCompletion();

    QString m_digits;
    QString m_error;
    bool m_checking = false;
    bool m_busy = false;
    Clock::TimerId m_pending = 0;
};

// PIN set-up: the PIN twice, then its hash is stored and the switch turned on.
class PinSetupModel : public orvel::PinPadModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
public:
    using PinPadModel::PinPadModel;
    bool confirming() const { return m_first.has_value(); }
    Q_INVOKABLE void back() { pop(); }

protected:
    QCoro::Task<> complete(QString pin) override;

private:
    std::optional<QString> m_first;
};

// PIN entry: unlocks the signed-in session with the PIN or, where the platform offers it, a
// biometric check. The fifth wrong PIN in a row signs the user out.
class PinEntryModel : public orvel::PinPadModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY changed)
public:
    static constexpr int kMaxAttempts = 5;

    using PinPadModel::PinPadModel;
    bool biometricAvailable() const { return m_biometricAvailable; }

    Q_INVOKABLE void authenticateBiometric();
    // The "Sign In" link; nothing stored is touched.
    Q_INVOKABLE void signIn() { go(QStringLiteral("/auth/login")); }

protected:
    void started() override;
    void authStateChanged() override;
    QCoro::Task<> complete(QString pin) override;

private:
    QCoro::Task<> checkBiometrics();
    QCoro::Task<> promptBiometric();
    void unlocked();
    void signOut();

    bool m_biometricAvailable = false;
    bool m_signingOut = false;
};

} // namespace orvel

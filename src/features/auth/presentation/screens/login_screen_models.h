#pragma once

#include "features/auth/presentation/screens/sign_in_screen_model.h"

namespace orvel {

// The rules of the sign-in and registration fields, run on submit against the text as typed.
// Each answers the message to show under its field, empty when the text passes.
namespace FieldRules {
QString email(const QString &text);
QString password(const QString &text);
// An empty username is fine: it is optional.
QString username(const QString &text);
} // namespace FieldRules

// The login screen: checks the form, sends the sign-in, and answers its outcome.
class LoginScreenModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    // What the sign-in form says first: that a sign-out left account data on this device, or
    // why the client brought the user here (the service refused the session); else empty.
    Q_PROPERTY(QString notice READ notice CONSTANT)
public:
    using SignInScreenModel::SignInScreenModel;

    bool isLoading() const;
    QString notice() const;
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }

    // True when the sign-in was sent; nothing happens while a request runs.
    Q_INVOKABLE bool submit(const QString &email, const QString &password);
    Q_INVOKABLE void openForgotPassword() { push(QStringLiteral("/auth/forgot-password")); }
    Q_INVOKABLE void openRegistration() { push(QStringLiteral("/auth/register")); }

signals:
    void loadingChanged();
    void errorsChanged();

protected:
    void started() override;
    void authStateChanged() override;

private:
    QString m_emailError;
    QString m_passwordError;
};

// The registration screen.
class RegisterScreenModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY errorsChanged)
public:
    using SignInScreenModel::SignInScreenModel;

    bool isLoading() const;
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString usernameError() const { return m_usernameError; }

    Q_INVOKABLE bool submit(const QString &email, const QString &password, const QString &firstName,
                            const QString &lastName, const QString &username);
    // Back to the login screen below, or to it anew when this one was opened alone.
    Q_INVOKABLE void backToLogin() { popOrSignIn(); }

signals:
    void loadingChanged();
    void errorsChanged();

protected:
    void started() override;
    void authStateChanged() override;

private:
    QString m_emailError;
    QString m_passwordError;
    QString m_usernameError;
};

} // namespace orvel

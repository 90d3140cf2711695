#pragma once

#include "features/auth/presentation/auth_bloc.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The steps of the password reset: e-mail, code, new password. Sends events to the sign-in
// state holder and moves on its states only; reacts only while `active` (its screen is in
// front) and only to states that arrive after it was made.
class ForgotPasswordViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the password reset route")
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString email READ email NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    static constexpr int kCodeLength = 6;
    static constexpr int kMinPasswordLength = 8;

    using Sender = std::function<void(AuthEvent)>;

    // `send` defaults to bloc->add.
    explicit ForgotPasswordViewModel(AuthBloc *bloc, Sender send = {}, QObject *parent = nullptr);

    int step() const { return m_step; }
    QString email() const { return m_email; }
    bool busy() const { return m_bloc && m_bloc->isLoading(); }
    bool active() const { return m_active; }
    void setActive(bool active);

    // The e-mail check of the first step: empty when it passes.
    Q_INVOKABLE QString emailError(const QString &typed) const;
    // "Send Code": the check, then the request with the trimmed address. Gives the check's
    // text (empty when sent).
    Q_INVOKABLE QString submitEmail(const QString &typed);
    // Every change of the code field: the sixth character sends at once.
    Q_INVOKABLE void codeEdited(const QString &code);
    // "Verify": sends a code of exactly six characters, else nothing.
    Q_INVOKABLE void verifyPressed(const QString &code);
    // "Resend Code": empties the code field and asks again for the remembered address.
    Q_INVOKABLE void resend();
    // "Reset Password".
    Q_INVOKABLE void resetPressed(const QString &newPassword, const QString &confirmation);
    // The back button: one step back, or out of the screen at the first step.
    Q_INVOKABLE void back();

signals:
    void stepChanged();
    void busyChanged();
    void activeChanged();
    void snack(const QString &text, bool isError);
    void clearCode();
    void leave();

private:
    void onState();
    void send(AuthEvent event);

    QPointer<AuthBloc> m_bloc;
    Sender m_send;
    bool m_active = true;
    int m_step = 0;
    QString m_email;
    QString m_resetToken;
};

} // namespace orvel

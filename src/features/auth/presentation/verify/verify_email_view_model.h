#pragma once

#include "features/auth/presentation/auth_bloc.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orvel {

// The two steps of the e-mail confirmation: ask for a code, enter it. Works through the
// sign-in state holder only; reacts only while `active` and only to states that arrive after
// it was made.
class VerifyEmailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the e-mail verification route")
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    static constexpr int kMinCodeLength = 4;

    using Sender = std::function<void(AuthEvent)>;

    VerifyEmailViewModel(AuthBloc *bloc, std::function<void()> reloadProfile, Sender send = {},
                         QObject *parent = nullptr);

    int step() const { return m_step; }
    bool busy() const { return m_bloc && m_bloc->isLoading(); }
    bool active() const { return m_active; }
    void setActive(bool active);

    // "Send Code" and "Resend code".
    Q_INVOKABLE void sendCode();
    // "Verify" or Enter: a trimmed code of at least four characters is sent.
    Q_INVOKABLE void submit(const QString &code);
    Q_INVOKABLE void back();

signals:
    void stepChanged();
    void busyChanged();
    void activeChanged();
    void snack(const QString &text, bool isError);
    void leave();

private:
    void onState();
    void send(AuthEvent event);
    void reload();

    QPointer<AuthBloc> m_bloc;
    std::function<void()> m_reloadProfile;
    Sender m_send;
    bool m_active = true;
    int m_step = 0;
};

} // namespace orvel

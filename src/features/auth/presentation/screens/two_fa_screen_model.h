#pragma once

#include "features/auth/presentation/screens/sign_in_screen_model.h"

namespace orvel {

// The two-factor screen: sends the authenticator code with the challenge of the sign-in.
class TwoFAScreenModel : public orvel::SignInScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    static constexpr int kCodeLength = 6;

    using SignInScreenModel::SignInScreenModel;

    bool isLoading() const;
    QString challengeToken() const;

    // "Verify": sends a code of exactly six characters.
    Q_INVOKABLE bool submit(const QString &code);
    // Each change of the field; the sixth character sends the code at once.
    Q_INVOKABLE void codeEdited(const QString &code);
    // Back to the login screen below, or to it anew when this one was opened alone.
    Q_INVOKABLE void back() { popOrSignIn(); }

signals:
    void loadingChanged();
    // The service refused the code: the field starts empty again.
    void clearCode();

protected:
    void started() override;
    void authStateChanged() override;
};

} // namespace orvel

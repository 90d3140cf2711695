#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppLocalizations;
class AuthBloc;
class AuthRemoteDataSource;
struct AuthRequiresDeviceApproval;
class BiometricAuthPlatform;
class Clock;
class RoutePage;
class SecureStorageService;
class SessionLock;
class SignOutCleanup;

// What the sign-in screens use of the rest of the client.
struct SignInServices
{
    AuthBloc *auth = nullptr;
    SecureStorageService *secure = nullptr;
    // Looked up only by the screens that call the account endpoints themselves.
    std::function<AuthRemoteDataSource &()> remote;
    Clock *clock = nullptr;
    BiometricAuthPlatform *biometrics = nullptr;
    SessionLock *lock = nullptr;
    // Whether a sign-out left account data on this device (said on the sign-in form).
    const SignOutCleanup *signOut = nullptr;
    // The post-sign-in navigation for a calling screen (nothing once it is gone); never throws.
    std::function<QCoro::Task<>(QPointer<QObject> caller)> postLogin;
};

// How a screen moves the router.
struct SignInNavigation
{
    std::function<void(const QString &location)> go;
    std::function<void(const QString &location, const QVariantMap &extra)> push;
    std::function<void()> pop;
    std::function<bool()> canPop;
    // Whether the screen is the page in front; only that one answers the sign-in states.
    std::function<bool()> inFront;
};

// The logic behind one sign-in screen. The screen's route makes it and attaches the client's
// services and the navigation of its page; tests attach services and navigation of their own.
// The model lives exactly as long as its page, so "the screen is still shown" is a guard on
// the model itself.
class SignInScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the sign-in screens' models")
public:
    explicit SignInScreenModel(QObject *parent = nullptr);
    ~SignInScreenModel() override;

    // How a screen on `page` moves the router: pops close the page, and only the page in
    // front answers the sign-in states.
    static SignInNavigation navigationFor(RoutePage &page);

    void attach(SignInServices services, SignInNavigation navigation, QVariantMap arguments = {});
    bool isAttached() const { return m_attached; }
    const QVariantMap &arguments() const { return m_arguments; }

signals:
    // A message for the window's snack bar, on the error colour or the primary one.
    void snackBar(const QString &text, bool isError);

protected:
    virtual void started() {}
    // A new state of the sign-in state holder while this screen is in front.
    virtual void authStateChanged() {}

    const SignInServices &services() const { return m_services; }
    AuthBloc *auth() const { return m_services.auth; }
    Clock &clock() const;
    bool inFront() const;
    void go(const QString &location);
    void push(const QString &location, const QVariantMap &extra = {});
    void pop();
    bool canPop() const;
    // Back to the page beneath, or to the sign-in form when this screen is the first.
    void popOrSignIn();
    // The page that waits for another device of the account to let this one in.
    void openDeviceApproval(const AuthRequiresDeviceApproval &approval);
    // Starts the post-sign-in navigation with this screen as its caller.
    void postLogin();

    static const AppLocalizations &texts();
    // The user text of an error key, or the service's own sentence unchanged.
    static QString resolve(const QString &key);

private:
    SignInServices m_services;
    SignInNavigation m_navigation;
    QVariantMap m_arguments;
    bool m_attached = false;
};

} // namespace orvel

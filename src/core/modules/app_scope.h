#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace orvel {

class AuthBloc;
class KycBloc;
class ProfileBloc;
class SessionsBloc;
class TenantBloc;

// What the features' screens reach of the root view's scope: the state holders it provides
// to every page, the interface language and the theme. The root scope of the application
// is the one implementation; features see only this.
class AppScope
{
public:
    virtual ~AppScope() = default;

    // The object whose destruction ends the scope (for guards held across waits).
    virtual QObject *scopeObject() = 0;

    virtual QString languageCode() const = 0;
    virtual void setLocale(const QString &languageCode) = 0;
    virtual void setThemeModeText(const QString &mode) = 0;

    // The state holder the root provides under `name` (its class name without namespace),
    // made on first read. Throws std::logic_error for a name no module provides.
    virtual QObject &provided(const char *name) = 0;

    template <typename T> T &provided()
    {
        return static_cast<T &>(provided(unqualifiedName(T::staticMetaObject.className())));
    }

    // The five holders every page reads; each is instantiated where its class is known.
    template <typename T = AuthBloc> T &authBloc() { return provided<T>(); }
    template <typename T = ProfileBloc> T &profileBloc() { return provided<T>(); }
    template <typename T = KycBloc> T &kycBloc() { return provided<T>(); }
    template <typename T = TenantBloc> T &tenantBloc() { return provided<T>(); }
    template <typename T = SessionsBloc> T &sessionsBloc() { return provided<T>(); }

    // "orvel::AuthBloc" -> "AuthBloc".
    static const char *unqualifiedName(const char *className);
};

// A scope that turns null once its object is destroyed, for callbacks that may outlive it.
class AppScopePointer
{
public:
    AppScopePointer() = default;
    explicit AppScopePointer(AppScope *scope);

    AppScope *get() const { return m_object ? m_scope : nullptr; }
    AppScope *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    AppScope *m_scope = nullptr;
    QPointer<QObject> m_object;
};

} // namespace orvel

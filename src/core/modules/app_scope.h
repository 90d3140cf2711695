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

    virtual AuthBloc &authBloc() = 0;
    virtual ProfileBloc &profileBloc() = 0;
    virtual KycBloc &kycBloc() = 0;
    virtual TenantBloc &tenantBloc() = 0;
    virtual SessionsBloc &sessionsBloc() = 0;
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

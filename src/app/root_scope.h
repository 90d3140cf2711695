#pragma once

#include "app/appearance.h"
#include "core/modules/app_scope.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/router.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvel {

class Localization;
struct RootHolder;
class ServiceRegistry;

// The state of the root view: the language and the theme mode every page follows, the five
// state holders it provides to every page (made from the registry's factories on first read,
// deleted with it), the router it hosts and the application's lifecycle. The sign-in state
// holder's AuthSuccess starts presence and AuthLoggedOut stops it; other states leave it.
class RootScope : public QObject, public AppScope
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the root view's scope is made at start-up")
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY localeChanged)
    Q_PROPERTY(bool mirrored READ isMirrored NOTIFY localeChanged)
    Q_PROPERTY(QString themeMode READ themeModeText NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY themeChanged)
    Q_PROPERTY(orvel::Router *router READ router CONSTANT)
    Q_PROPERTY(orvel::LifecycleSource *lifecycle READ lifecycle CONSTANT)
    Q_PROPERTY(QObject *authBloc READ authBlocObject CONSTANT)
    Q_PROPERTY(QObject *profileBloc READ profileBlocObject CONSTANT)
    Q_PROPERTY(QObject *kycBloc READ kycBlocObject CONSTANT)
    Q_PROPERTY(QObject *tenantBloc READ tenantBlocObject CONSTANT)
    Q_PROPERTY(QObject *sessionsBloc READ sessionsBlocObject CONSTANT)
public:
    struct Deps
    {
        ServiceRegistry &registry;
        Router &router;
        Localization &localization;
        LifecycleSource &lifecycle;
        // The system's preferred languages, most preferred first.
        std::function<QStringList()> systemLocales;
        // Whether the platform's palette is dark (for the "system" theme mode).
        std::function<bool()> systemIsDark;
    };

    // The 24 interface languages; Arabic, Persian and Urdu lay out right to left.
    static bool isRightToLeft(const QString &languageCode);
    // Whether the application's palette is dark.
    static bool platformPaletteIsDark();

    RootScope(std::optional<QString> initialLanguageCode, ThemeMode initialThemeMode, Deps deps,
              QObject *parent = nullptr);
    ~RootScope() override;

    // The chosen locale (a language code alone); none follows the system's languages.
    std::optional<QString> locale() const { return m_locale; }
    // The language the interface shows.
    QString languageCode() const override { return m_languageCode; }
    bool isMirrored() const { return isRightToLeft(m_languageCode); }
    ThemeMode themeMode() const { return m_themeMode; }
    QString themeModeText() const { return themeModeName(m_themeMode); }
    bool isDark() const { return m_dark; }

    // Changes what every open page shows at once; nothing is stored (callers store first).
    // An empty code follows the system's languages.
    Q_INVOKABLE void setLocale(const QString &languageCode) override;
    void setThemeMode(ThemeMode mode);
    Q_INVOKABLE void setThemeModeText(const QString &mode) override
    {
        setThemeMode(themeModeFromStored(mode));
    }

    // The root scope above `context` (a view item, its window, or the scope's own window).
    static RootScope *of(const QObject *context);
    static void setLocale(const QObject *context, const QString &languageCode);
    static void setThemeMode(const QObject *context, ThemeMode mode);

    // The window the root view is shown in.
    void setWindow(QQuickWindow *window);
    QQuickWindow *window() const { return m_window; }

    QObject *scopeObject() override { return this; }

    Router *router() const { return &m_deps.router; }
    LifecycleSource *lifecycle() const { return &m_deps.lifecycle; }
    QObject &provided(const char *name) override;
    using AppScope::provided;
    // Whether the state holder has been made (read) yet.
    bool hasMade(const char *blocType) const;

signals:
    void localeChanged();
    void themeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *authBlocObject();
    QObject *profileBlocObject();
    QObject *kycBlocObject();
    QObject *tenantBlocObject();
    QObject *sessionsBlocObject();
    void resolveLanguage();
    bool updateDark();

    Deps m_deps;
    std::optional<QString> m_locale;
    QString m_languageCode;
    ThemeMode m_themeMode;
    bool m_dark = true;
    QPointer<QQuickWindow> m_window;
    // The modules' root holders in the order the modules list them; null until first read.
    std::vector<std::pair<const RootHolder *, std::unique_ptr<QObject>>> m_holders;
};

} // namespace orvel

/*
 * Holds the interface language, the theme mode and the lazily made state holders for the root
 * view. Language and theme changes pass through one resolving step each, which compares with the
 * current value before signalling. Live scopes register in a shared list, through which the static
 * functions find the scope for a view item or window. Holders come from the feature modules' lists
 * and are looked up by name.
 */
#include "root_scope.h"

#include "app/dependencies.h"
#include "app/feature_modules.h"
#include "core/modules/service_registry.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/router/router.h"
#include "l10n/locale_choice.h"
#include "l10n/localization.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <stdexcept>
#include <string>

// The root view and every page use the theme and the shared views.
Q_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)

namespace orvel {

namespace {

// Nothing locks this list, so scopes must be made, looked up and deleted on one thread.
QList<RootScope *> &liveScopes()
{
    static QList<RootScope *> scopes;
    return scopes;
}

} // namespace

bool RootScope::isRightToLeft(const QString &languageCode)
{
    return Localization::isRightToLeftLanguage(languageCode);
}

bool RootScope::platformPaletteIsDark()
{
    // A window lightness of 30 under text of 220 counts as dark; equal values count as light.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

RootScope::RootScope(std::optional<QString> initialLanguageCode, ThemeMode initialThemeMode,
                     Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_themeMode(initialThemeMode)
{
    // Both defaults must be set before resolveLanguage() and updateDark() run, as calling an empty
    // std::function throws.
    if (!m_deps.systemLocales)
        m_deps.systemLocales = [] { return QLocale::system().uiLanguages(); };
    if (!m_deps.systemIsDark)
        m_deps.systemIsDark = platformPaletteIsDark;
    if (initialLanguageCode && !initialLanguageCode->isEmpty())
        m_locale = *initialLanguageCode;
    resolveLanguage();
    updateDark();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    liveScopes() << this;
    for (const FeatureModule *module : featureModules()) {
        // Only the address of each entry is kept, so the modules' lists must stay in place while
        // the scope lives.
        for (const RootHolder &holder : module->rootHolders)
            m_holders.emplace_back(&holder, nullptr);
        if (module->rootOpened)
            module->rootOpened(m_deps.registry);
    }
    // The sign-in listener reads the sign-in state holder as the view is built.
    provided("AuthBloc");
}

RootScope::~RootScope()
{
    // Removed first, so that of() no longer finds this scope while the modules' hooks run and the
    // holders are deleted.
    liveScopes().removeAll(this);
    for (const FeatureModule *module : featureModules()) {
        if (module->rootClosed)
            module->rootClosed();
    }
    // The last listed goes first: the sign-in state holder outlives the others.
    while (!m_holders.empty())
        m_holders.pop_back();
}

void RootScope::resolveLanguage()
{
    const QString chosen = chooseAppLocale(m_locale.value_or(QString()), m_deps.systemLocales());
    const bool changed = chosen != m_languageCode;
    m_languageCode = chosen;
    // The texts switch before the signal, so bindings that re-evaluate on localeChanged already
    // read the new language.
    m_deps.localization.setLocaleName(chosen);
    if (changed)
        emit localeChanged();
}

// Returns whether the darkness changed and leaves the signal to the caller, as a new mode may need
// one even when this stays the same.
bool RootScope::updateDark()
{
    const bool dark = m_themeMode == ThemeMode::Dark ||
                      (m_themeMode == ThemeMode::System && m_deps.systemIsDark());
    if (dark == m_dark)
        return false;
    m_dark = dark;
    return true;
}

void RootScope::setLocale(const QString &languageCode)
{
    m_locale = languageCode.isEmpty() ? std::nullopt : std::optional<QString>(languageCode);
    resolveLanguage();
}

void RootScope::setThemeMode(ThemeMode mode)
{
    const bool changed = mode != m_themeMode;
    m_themeMode = mode;
    // updateDark() must stand first: after a changed mode, the short circuit would skip it and
    // leave m_dark stale. Going from System to Dark on a dark desktop keeps m_dark but still
    // signals, for the mode's text.
    if (updateDark() || changed)
        emit themeChanged();
}

bool RootScope::eventFilter(QObject *watched, QEvent *event)
{
    // A palette change matters only in System mode. The event is passed on either way, so other
    // receivers still get it.
    if (event->type() == QEvent::ApplicationPaletteChange && m_themeMode == ThemeMode::System &&
        updateDark())
        emit themeChanged();
    return QObject::eventFilter(watched, event);
}

RootScope *RootScope::of(const QObject *context)
{
    const QQuickWindow *window = qobject_cast<const QQuickWindow *>(context);
    if (!window)
        if (const auto *item = qobject_cast<const QQuickItem *>(context))
            window = item->window();
    for (RootScope *scope : liveScopes()) {
        // Without the null check, an item outside any window would match a scope that has no
        // window yet.
        if (scope == context || (window && scope->window() == window))
            return scope;
    }
    return nullptr;
}

void RootScope::setLocale(const QObject *context, const QString &languageCode)
{
    if (RootScope *scope = of(context))
        scope->setLocale(languageCode);
}

void RootScope::setThemeMode(const QObject *context, ThemeMode mode)
{
    if (RootScope *scope = of(context))
        scope->setThemeMode(mode);
}

void RootScope::setWindow(QQuickWindow *window)
{
    m_window = window;
}

QObject &RootScope::provided(const char *name)
{
    for (auto &[holder, object] : m_holders) {
        if (qstrcmp(holder->name, name) != 0)
            continue;
        // Made once and then kept, so later reads return the same object and the reference holds
        // until the scope is deleted.
        if (!object)
            object = holder->make(m_deps.registry);
        return *object;
    }
    throw std::logic_error(std::string("the root provides no ") + name);
}

// Never makes a holder, and answers false for an unknown name where provided() throws.
bool RootScope::hasMade(const char *blocType) const
{
    for (const auto &[holder, object] : m_holders) {
        if (qstrcmp(holder->name, blocType) == 0)
            return object != nullptr;
    }
    return false;
}

// Reading one of these properties makes its holder if needed. They can be CONSTANT because a
// holder, once made, is never replaced.
QObject *RootScope::authBlocObject()
{
    return &provided("AuthBloc");
}
QObject *RootScope::profileBlocObject()
{
    return &provided("ProfileBloc");
}
QObject *RootScope::kycBlocObject()
{
    return &provided("KycBloc");
}
QObject *RootScope::tenantBlocObject()
{
    return &provided("TenantBloc");
}
QObject *RootScope::sessionsBlocObject()
{
    return &provided("SessionsBloc");
}

} // namespace orvel

#include "settings_tools.h"

#include "core/api/dio_client.h"
#include "core/services/secure_storage_service.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "l10n/locale_choice.h"


namespace orvel::settings_tools {

namespace {

// What start-up shows when no theme is stored.
const QString kDefaultTheme = QStringLiteral("dark");

bool isSupportedTheme(const QString &theme)
{
    return theme == u"light" || theme == u"dark" || theme == u"system";
}

bool isSupportedLanguage(const QString &code)
{
    for (const char16_t *supported : kSupportedLocales)
        if (QStringView(supported) == code)
            return true;
    return false;
}

QString refused(const char *error)
{
    return encodeToolResult(Json{{"ok", false}, {"error", error}});
}

} // namespace

QCoro::Task<QString> getSessions(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(QStringLiteral("/auth/sessions"));
    co_return encodeToolResult(answerList(std::move(answer)));
}

QCoro::Task<QString> terminateSession(const ToolContext &context, ToolArgs args)
{
    const QString sessionId = args.pathText("sessionId");
    const QString path =
        QStringLiteral("/auth/sessions/") + ToolArgs::checkedSegment("sessionId", sessionId);
    co_await context.dio().del(path);
    co_return encodeToolResult(Json{{"ok", true}});
}

QCoro::Task<QString> getSettings(const ToolContext &context, ToolArgs)
{
    SecureStorageService &store = context.secureStorage();
    const QString theme = store.getThemeMode().value_or(kDefaultTheme);
    // Without a stored choice the interface shows the language picked at start-up, which the
    // screen reports.
    const std::optional<QString> stored = store.getLanguage();
    const QString language = stored ? *stored : context.currentLanguage();
    const bool biometric = store.isBiometricEnabled();
    const bool pin = store.isPinEnabled();
    Json out = Json::object();
    out["theme"] = toStd(theme);
    out["language"] = toStd(language);
    out["biometricEnabled"] = biometric;
    out["pinEnabled"] = pin;
    co_return encodeToolResult(out);
}

// Start-up reads an unknown stored theme as dark while the screen would show light: only the
// three the client knows are stored.
QCoro::Task<QString> setTheme(const ToolContext &context, ToolArgs args)
{
    const QString theme = args.requiredText("theme");
    if (!isSupportedTheme(theme))
        co_return refused("unsupported_theme");
    context.secureStorage().saveThemeMode(theme);
    if (const auto &apply = context.hooks().applyTheme)
        apply(theme);
    Json out = Json::object();
    out["ok"] = true;
    out["theme"] = toStd(theme);
    co_return encodeToolResult(out);
}

QCoro::Task<QString> setLanguage(const ToolContext &context, ToolArgs args)
{
    const QString language = args.requiredText("language");
    if (!isSupportedLanguage(language))
        co_return refused("unsupported_language");
    context.secureStorage().saveLanguage(language);
    if (const auto &apply = context.hooks().applyLocale)
        apply(language);
    Json out = Json::object();
    out["ok"] = true;
    out["language"] = toStd(language);
    co_return encodeToolResult(out);
}

// Turning biometric unlock on needs the user's own authentication, in Settings.
QCoro::Task<QString> setBiometric(const ToolContext &context, ToolArgs args)
{
    if (args.boolean("enabled"))
        co_return encodeToolResult(
            Json{{"ok", false},
                 {"error", "Enabling biometrics requires user authentication. Please go to "
                           "Settings to enable it."}});
    context.secureStorage().setBiometricEnabled(false);
    co_return encodeToolResult(Json{{"ok", true}, {"biometricEnabled", false}});
}

} // namespace orvel::settings_tools

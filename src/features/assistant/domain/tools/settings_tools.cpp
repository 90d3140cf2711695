/*
 * Lists and ends sign-in sessions over REST, and reads or changes the theme, language and
 * biometric switch in the secure store. Changing calls check their arguments and return a question
 * together with the work to run. getSessions also records what it fetched in the shared memory,
 * from which terminateSession needs the device name, so listing comes before ending. Theme and
 * language are stored first and then applied through a hook, if one is set.
 */
#include "settings_tools.h"

#include "core/api/dio_client.h"
#include "core/services/secure_storage_service.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/assistant/domain/tools/tool_targets.h"
#include "l10n/locale_choice.h"


namespace orvel::settings_tools {

namespace {

// What start-up shows when no theme is stored.
const QString kDefaultTheme = QStringLiteral("dark");

// Built from kSupportedLocales at each call, so a locale added there is accepted by setLanguage
// without a change here.
QStringList supportedLanguages()
{
    QStringList codes;
    // No length is passed, so each entry must end in a zero character.
    for (const char16_t *supported : kSupportedLocales)
        codes << QString::fromUtf16(supported);
    return codes;
}

} // namespace

QCoro::Task<QString> getSessions(const ToolContext &context, ToolArgs)
{
    Json answer = co_await context.dio().get(QStringLiteral("/auth/sessions"));
    // Must come before the move below, which may leave the answer empty.
    context.memory().rememberSessions(answer);
    co_return encodeToolResult(answerList(std::move(answer)));
}

namespace {

QCoro::Task<QString> terminateNow(ToolContext context, QString path)
{
    co_await context.dio().del(path);
    co_return encodeToolResult(Json{{"ok", true}});
}

} // namespace

QCoro::Task<PreparedCall> terminateSession(const ToolContext &context, ToolArgs args)
{
    const QString sessionId = args.pathText("sessionId");
    // The question shows a device name, not the id, so an id without a remembered session cannot
    // be asked about.
    const ToolMemory::Entry session =
        requiredEntry(context, ToolMemory::Kind::Session, "sessionId", sessionId, "get_sessions");
    // A session with nothing to tell it by is not asked about.
    if (session.name.trimmed().isEmpty())
        throw ToolError(QStringLiteral("sessionId names a session without a device to show"));
    // Encoding the id as one segment keeps a slash inside it from adding a level to the path.
    QString path =
        QStringLiteral("/auth/sessions/") + ToolArgs::checkedSegment("sessionId", sessionId);
    ToolConfirmation question =
        toolQuestion(QStringLiteral("terminate_session"), ToolAction::EndDeviceSession,
                     {questionLine(QuestionField::Device, session.name)});
    co_return prepared(std::move(question), context, std::move(path), &terminateNow);
}

QCoro::Task<QString> getSettings(const ToolContext &context, ToolArgs)
{
    // Throws when the store is not available, so the defaults below are never reported in place of
    // settings that could not be read.
    SecureStorageService &store = context.secureStorage();
    const QString theme = store.getThemeMode().value_or(kDefaultTheme);
    // Without a stored choice the interface shows the language picked at start-up, which the
    // screen reports.
    const std::optional<QString> stored = store.getLanguage();
    // currentLanguage has its own fallback, "ru", when no screen hook is set.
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

namespace {

// Start-up reads an unknown stored theme as dark while the screen would show light: only the
// three the client knows are stored.
QCoro::Task<QString> setThemeNow(ToolContext context, QString theme)
{
    // Stored before it is applied: if the store throws, the running client keeps its present
    // theme. Without the hook only the stored value changes.
    context.secureStorage().saveThemeMode(theme);
    if (const auto &apply = context.hooks().applyTheme)
        apply(theme);
    Json out = Json::object();
    out["ok"] = true;
    out["theme"] = toStd(theme);
    co_return encodeToolResult(out);
}

QCoro::Task<QString> setLanguageNow(ToolContext context, QString language)
{
    // Same order as for the theme, so an exception while storing leaves the shown language alone.
    context.secureStorage().saveLanguage(language);
    if (const auto &apply = context.hooks().applyLocale)
        apply(language);
    Json out = Json::object();
    out["ok"] = true;
    out["language"] = toStd(language);
    co_return encodeToolResult(out);
}

// The unnamed bool is there because prepared passes a request to its work; this work only switches
// off, so it has nothing to read from it.
QCoro::Task<QString> disableBiometricNow(ToolContext context, bool)
{
    context.secureStorage().setBiometricEnabled(false);
    co_return encodeToolResult(Json{{"ok", true}, {"biometricEnabled", false}});
}

} // namespace

QCoro::Task<PreparedCall> setTheme(const ToolContext &context, ToolArgs args)
{
    QString theme = args.choice(
        "theme", {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")});
    // Called only for its check: a missing store throws here, before the user is asked, and not
    // after they have agreed.
    context.secureStorage();
    ToolConfirmation question = toolQuestion(QStringLiteral("set_theme"), ToolAction::SetTheme,
                                             {questionLine(QuestionField::Theme, theme)});
    co_return prepared(std::move(question), context, std::move(theme), &setThemeNow);
}

QCoro::Task<PreparedCall> setLanguage(const ToolContext &context, ToolArgs args)
{
    // Codes must match exactly.
    QString language = args.choice("language", supportedLanguages());
    // As in setTheme, finds a missing store before the question is asked.
    context.secureStorage();
    ToolConfirmation question =
        toolQuestion(QStringLiteral("set_language"), ToolAction::SetLanguage,
                     {questionLine(QuestionField::Language, language)});
    co_return prepared(std::move(question), context, std::move(language), &setLanguageNow);
}

// Turning biometric unlock on needs the user's own authentication, in Settings.
QCoro::Task<PreparedCall> setBiometric(const ToolContext &context, ToolArgs args)
{
    // Read with boolean, not flag: a missing "enabled" must throw, as flag would read it as false
    // and lead to a question about switching off.
    if (args.boolean("enabled"))
        co_return answeredAtOnce(encodeToolResult(
            Json{{"ok", false},
                 {"error", "Enabling biometrics requires user authentication. Please go to "
                           "Settings to enable it."}}));
    context.secureStorage();
    ToolConfirmation question =
        toolQuestion(QStringLiteral("set_biometric"), ToolAction::DisableBiometric, {});
    // The false sets the template's Request type to bool, which has to match the second parameter
    // of disableBiometricNow.
    co_return prepared(std::move(question), context, false, &disableBiometricNow);
}

} // namespace orvel::settings_tools

/*
 * Composes the text that instructs the assistant: a paragraph on how to address the user, followed
 * by a template with the current time and the language's name filled in. assistantSystemPrompt
 * chooses a built-in template and passes it to composeAssistantPrompt, which takes a template from
 * any source. Russian has its own wording; other language codes share the English texts and differ
 * in the language name put into the template. The overloads without a clock use Clock::instance().
 */
#include "assistant_system_prompt.h"

#include "core/utils/clock.h"

#include <QFile>
#include <array>
#include <utility>

namespace orvel {

namespace {

// The count must grow with the rows, since more rows than it allows do not compile. The names hold
// non-Latin letters, so they are read as UTF-8, while the codes are plain Latin-1.
const std::array<std::pair<const char *, const char *>, 24> kDisplayNames{{
    {"ru", "Russian (Русский)"},
    {"en", "English"},
    {"zh", "Mandarin Chinese (中文)"},
    {"es", "Spanish (Español)"},
    {"hi", "Hindi (हिन्दी)"},
    {"ar", "Arabic (العربية)"},
    {"bn", "Bengali (বাংলা)"},
    {"pt", "Portuguese (Português)"},
    {"ur", "Urdu (اردو)"},
    {"id", "Indonesian (Bahasa Indonesia)"},
    {"de", "German (Deutsch)"},
    {"ja", "Japanese (日本語)"},
    {"fr", "French (Français)"},
    {"mr", "Marathi (मराठी)"},
    {"te", "Telugu (తెలుగు)"},
    {"tr", "Turkish (Türkçe)"},
    {"ta", "Tamil (தமிழ்)"},
    {"vi", "Vietnamese (Tiếng Việt)"},
    {"ko", "Korean (한국어)"},
    {"it", "Italian (Italiano)"},
    {"fa", "Persian (فارسی)"},
    {"pa", "Punjabi (ਪੰਜਾਬੀ)"},
    {"ha", "Hausa"},
    {"sk", "Slovak (Slovenčina)"},
}};

// A file that does not open gives an empty text, and the composed prompt is then the naming
// paragraph alone.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // built into the library; absent only in a broken build
    return QString::fromUtf8(file.readAll());
}

// An exact match: "RU" or "ru-RU" counts as not Russian and gets the English texts.
bool isRussian(const QString &languageCode)
{
    return languageCode == QLatin1String("ru");
}

// An absent name and an empty one are treated alike, and nameChosen has no effect then. With a
// name, nameChosen decides only whether the remark about the profile is added.
QString namePromptEn(const std::optional<QString> &name, bool nameChosen)
{
    if (!name || name->isEmpty())
        return QStringLiteral(
            "The user's name is unknown. Early in the conversation, at a natural moment, ask how "
            "to address them and call tool set_preferred_name with the answer. Do not ask again "
            "once answered.\n\n");
    QString out = QStringLiteral("Address the user by name: ") + *name + QStringLiteral(". ");
    if (!nameChosen)
        out += QStringLiteral("This name comes from the profile; ");
    out += QStringLiteral("If the user asks to be called something else (\"call me …\") — call "
                          "tool set_preferred_name with the new name and use it from then on.\n\n");
    return out;
}

// Has the same branches as namePromptEn, so a change to one needs its counterpart in the other to
// keep the languages in step.
QString namePromptRu(const std::optional<QString> &name, bool nameChosen)
{
    if (!name || name->isEmpty())
        return QStringLiteral(
            "Имя пользователя неизвестно. В подходящий момент в начале разговора спроси, как к "
            "нему обращаться, и вызови tool set_preferred_name с ответом. Не спрашивай повторно, "
            "если он уже ответил.\n\n");
    QString out =
        QStringLiteral("Обращайся к пользователю по имени: ") + *name + QStringLiteral(". ");
    if (!nameChosen)
        out += QStringLiteral("Это имя из профиля; ");
    out += QStringLiteral("Если пользователь попросит называть его иначе («называй меня …», "
                          "«обращайся ко мне …») — вызови tool set_preferred_name с новым именем и "
                          "дальше используй его.\n\n");
    return out;
}

// Local time without a zone: milliseconds always, microseconds only when not zero (the clock
// has none, so they never show).
QString nowText(const Clock &clock)
{
    // Fields are zero-padded and hours run to 23: five past nine in the evening, 7 seconds and 40
    // ms gives "21:05:07.040" after the date and the T.
    return clock.nowLocal().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

// Codes are matched exactly and an unknown one comes back unchanged: "pt" gives "Portuguese
// (Português)", but "pt-BR" stays "pt-BR".
QString assistantLanguageDisplayName(const QString &languageCode)
{
    for (const auto &[code, name] : kDisplayNames)
        if (languageCode == QLatin1String(code))
            return QString::fromUtf8(name);
    return languageCode;
}

QString builtInAssistantPromptRu()
{
    return resourceText(QStringLiteral(":/orvel/assistant/prompts/assistant_prompt_ru.txt"));
}

QString builtInAssistantPromptEn()
{
    return resourceText(QStringLiteral(":/orvel/assistant/prompts/assistant_prompt_en.txt"));
}

QString composeAssistantPrompt(const QString &templateText, const QString &languageCode,
                               bool nameChosen, const std::optional<QString> &name,
                               const Clock &clock)
{
    const QString now = nowText(clock);
    const QString address =
        isRussian(languageCode) ? namePromptRu(name, nameChosen) : namePromptEn(name, nameChosen);
    QString filled = templateText;
    // Every occurrence is replaced, and a template without these markers passes through unchanged.
    filled.replace(QStringLiteral("{{NOW}}"), now);
    filled.replace(QStringLiteral("{{LANG_NAME}}"), assistantLanguageDisplayName(languageCode));
    // The naming paragraph is joined on after the replacements, so a user's name that contains
    // "{{NOW}}" stays as typed.
    return address + filled;
}

QString composeAssistantPrompt(const QString &templateText, const QString &languageCode,
                               bool nameChosen, const std::optional<QString> &name)
{
    return composeAssistantPrompt(templateText, languageCode, nameChosen, name, Clock::instance());
}

QString assistantSystemPrompt(const QString &languageCode, bool nameChosen,
                              const std::optional<QString> &name, const Clock &clock)
{
    // The same test picks the naming paragraph in composeAssistantPrompt, so both parts of a
    // built-in prompt are in one language.
    const QString templateText =
        isRussian(languageCode) ? builtInAssistantPromptRu() : builtInAssistantPromptEn();
    return composeAssistantPrompt(templateText, languageCode, nameChosen, name, clock);
}

QString assistantSystemPrompt(const QString &languageCode, bool nameChosen,
                              const std::optional<QString> &name)
{
    return assistantSystemPrompt(languageCode, nameChosen, name, Clock::instance());
}

} // namespace orvel

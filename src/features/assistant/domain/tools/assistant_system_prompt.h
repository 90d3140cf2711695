#pragma once

#include <QString>
#include <optional>

namespace orvel {

class Clock;

// The assistant's instructions: the built-in Russian text for language code "ru" exactly, the
// English one for any other code, composed as composeAssistantPrompt does.
// `nameChosen`: the name is the form of address the user gave, not the profile's first name.
QString assistantSystemPrompt(const QString &languageCode, bool nameChosen,
                              const std::optional<QString> &name, const Clock &clock);
QString assistantSystemPrompt(const QString &languageCode, bool nameChosen,
                              const std::optional<QString> &name);

// The paragraph on how to address the user, then `templateText` with every "{{NOW}}" and
// "{{LANG_NAME}}" filled (the time read once). Only the template is filled: placeholder text
// inside the name stays as it is.
QString composeAssistantPrompt(const QString &templateText, const QString &languageCode,
                               bool nameChosen, const std::optional<QString> &name,
                               const Clock &clock);
QString composeAssistantPrompt(const QString &templateText, const QString &languageCode,
                               bool nameChosen, const std::optional<QString> &name);

// The language's display name for the model, or the code itself when it has none.
QString assistantLanguageDisplayName(const QString &languageCode);

// The two built-in texts, as shipped.
QString builtInAssistantPromptRu();
QString builtInAssistantPromptEn();

} // namespace orvel

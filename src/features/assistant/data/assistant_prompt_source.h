#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace orvel {

class AssistantInstructionsRepository;
class Clock;

// The assistant's instructions for one screen: the service's template of the screen's language
// once it has arrived, the built-in text until then (and whenever the service has none).
class AssistantPromptSource : public std::enable_shared_from_this<AssistantPromptSource>
{
public:
    // `repository` lives as long as the application; none: always the built-in text.
    AssistantPromptSource(AssistantInstructionsRepository *repository, const Clock &clock);

    // Asks the service for the language's template without waiting; the answer serves later
    // calls.
    void refresh(const QString &languageCode);
    // Refreshes, then composes the prompt from what is known now.
    QString prompt(const QString &languageCode, bool nameChosen,
                   const std::optional<QString> &name);

private:
    AssistantInstructionsRepository *m_repository;
    const Clock &m_clock;
    std::optional<QString> m_serverPrompt;
    QString m_serverPromptLang;
};

} // namespace orvel

/*
 * Builds the assistant's prompt at once from what is at hand, while a detached request fetches the
 * service's template for later calls. Each prompt call starts a refresh and does not wait for it,
 * so the built-in text is used until a template of that language is there. One template is kept
 * together with its language, and a newly arrived one replaces both.
 */
#include "features/assistant/data/assistant_prompt_source.h"

#include "core/utils/run_detached.h"
#include "features/assistant/data/assistant_instructions_repository.h"
#include "features/assistant/domain/tools/assistant_system_prompt.h"

namespace orvel {

AssistantPromptSource::AssistantPromptSource(AssistantInstructionsRepository *repository,
                                             const Clock &clock)
    : m_repository(repository), m_clock(clock)
{
}

void AssistantPromptSource::refresh(const QString &languageCode)
{
    if (!m_repository)
        return;
    auto fetch = [](std::weak_ptr<AssistantPromptSource> weak,
                    AssistantInstructionsRepository *repository, QString code) -> QCoro::Task<> {
        const std::optional<QString> text = co_await repository->get(code);
        // The screen may have gone while the service answered.
        const std::shared_ptr<AssistantPromptSource> self = weak.lock();
        // No text leaves the earlier template in place.
        if (!self || !text)
            co_return;
        self->m_serverPrompt = *text;
        self->m_serverPromptLang = code;
    };
    // The object must be owned by a shared_ptr: otherwise the weak pointer is empty and the answer
    // is dropped.
    runDetached(fetch(weak_from_this(), m_repository, languageCode),
                QStringLiteral("assistant instructions"));
}

QString AssistantPromptSource::prompt(const QString &languageCode, bool nameChosen,
                                      const std::optional<QString> &name)
{
    refresh(languageCode);
    // After a switch from "ru" to "en" the kept Russian template is passed over until the English
    // one arrives.
    if (m_serverPrompt && m_serverPromptLang == languageCode)
        return composeAssistantPrompt(*m_serverPrompt, languageCode, nameChosen, name, m_clock);
    return assistantSystemPrompt(languageCode, nameChosen, name, m_clock);
}

} // namespace orvel

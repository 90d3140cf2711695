/*
 * Holds the text of the chat input and mirrors it to draft storage through a debounce timer. It
 * starts from the stored draft, each real change restarts the timer, and sending emits the trimmed
 * text and then empties both field and draft.
 */
#include "features/assistant/presentation/chat/assistant_input_bar_model.h"

#include "core/utils/clock.h"
#include "features/assistant/data/assistant_draft_storage.h"

namespace orvel {

AssistantInputBarModel::AssistantInputBarModel(AssistantDraftStorage &drafts, Clock &clock,
                                               QObject *parent)
    : QObject(parent), m_drafts(drafts), m_debounce(new ClockTimer(clock, this)),
      m_text(drafts.read().value_or(QString()))
{
    m_debounce->setSingleShot(true);
    connect(m_debounce, &ClockTimer::timeout, this, [this] { m_drafts.save(m_toSave); });
}

AssistantInputBarModel::~AssistantInputBarModel() = default;

void AssistantInputBarModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_toSave = text;
    m_debounce->stop();
    m_debounce->start(kSaveDelayMs);
    emit textChanged();
    // Whether sending is possible depends on the text too, so bindings on it need this signal as
    // well.
    emit stateChanged();
}

void AssistantInputBarModel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit stateChanged();
}

void AssistantInputBarModel::setUploading(bool uploading)
{
    if (uploading == m_uploading)
        return;
    m_uploading = uploading;
    emit stateChanged();
}

void AssistantInputBarModel::send()
{
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty() || !m_enabled)
        return;
    emit sendRequested(trimmed);
    m_text.clear();
    // Stopped before the draft is cleared; a save still waiting would otherwise write the sent
    // text back.
    m_debounce->stop();
    m_drafts.clear();
    emit textChanged();
    emit stateChanged();
}

void AssistantInputBarModel::dispose()
{
    m_debounce->stop();
}

} // namespace orvel

#pragma once

#include "core/utils/json.h"
#include "features/assistant/domain/tools/tool_policy.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// Runs the model's tools for the voice session (the executor in the client, a fake in tests).
class AssistantToolRunner
{
public:
    virtual ~AssistantToolRunner() = default;
    // Never fails: failures come back as the text the model reads. `turn`: who started the
    // model's turn (a notice's turn may not write); `answerId`: the model's answer the call
    // belongs to (after a "no", that answer's other calls are refused unasked).
    virtual QCoro::Task<QString> execute(QString name, Json args, ToolTurn turn,
                                         QString answerId) = 0;
    // The conversation `id` as a question names it (a namesake told apart); throws, saying
    // why, when the user could not tell which it is. None: this runner names nothing.
    virtual std::optional<QString> conversationLabel(const QString &) const { return std::nullopt; }
};

// Where the voice conversation is logged for the text chat's history. Calls never fail.
class AssistantVoiceLog
{
public:
    virtual ~AssistantVoiceLog() = default;
    virtual void addUser(const QString &text, const QString &itemId) = 0;
    virtual void addAssistant(const QString &text) = 0;
    virtual void addAction(const Json &action, const QString &title) = 0;
    // Entries still waiting with this item id; ones already sent stay sent.
    virtual void dropByItemId(const QString &itemId) = 0;
    virtual void flushNow() = 0;
};

// Keeps nothing: the log until the chat log is there.
class NoVoiceLog final : public AssistantVoiceLog
{
public:
    void addUser(const QString &, const QString &) override {}
    void addAssistant(const QString &) override {}
    void addAction(const Json &, const QString &) override {}
    void dropByItemId(const QString &) override {}
    void flushNow() override {}
};

} // namespace orvel

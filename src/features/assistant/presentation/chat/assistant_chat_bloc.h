#pragma once

#include "core/utils/json.h"
#include "features/assistant/data/assistant_chat_api.h"
#include "features/messenger/domain/message_entity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace orvel {

class MessengerRemoteDataSource;

enum class AssistantChatStatus { initial, loading, ready, sending, error };

struct AssistantChatState
{
    AssistantChatStatus status = AssistantChatStatus::initial;
    std::optional<QString> conversationId;
    QList<MessageEntity> messages; // oldest first
    // "tool_loop_limit" or the text of the failure that ended the last operation.
    std::optional<QString> error;

    // Status, conversation and messages keep their values when not given; the error is always
    // the one given, so a copy without one clears it.
    AssistantChatState copyWith(std::optional<AssistantChatStatus> status = std::nullopt,
                                std::optional<std::optional<QString>> conversationId
                                = std::nullopt,
                                std::optional<QList<MessageEntity>> messages = std::nullopt,
                                std::optional<QString> error = std::nullopt) const;
    bool operator==(const AssistantChatState &) const = default;
};

// Loads the conversation and its history.
struct AssistantChatStarted
{
    bool operator==(const AssistantChatStarted &) const = default;
};
// A text the user sends (already trimmed by the input bar).
struct AssistantChatTextSent
{
    QString text;
    bool operator==(const AssistantChatTextSent &) const = default;
};
// A message that arrived on the messenger's realtime connection; added by the state holder
// itself.
struct AssistantChatSocketMessage
{
    MessageEntity message;
    bool operator==(const AssistantChatSocketMessage &) const = default;
};
using AssistantChatEvent =
    std::variant<AssistantChatStarted, AssistantChatTextSent, AssistantChatSocketMessage>;

// The assistant's text chat: a turn sends the text with the instructions and the tool
// catalogue, runs the tools the service asks for (at most six rounds) and sends their results
// back. Neither the text nor the reply is added here: both arrive as pushed messages of the
// assistant conversation.
class AssistantChatBloc : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxToolRounds = 6;

    // `answerId` names the model's answer (one round's calls) the call belongs to.
    using RunTool = std::function<QCoro::Task<QString>(QString name, Json args, QString answerId)>;
    using LoadHistory = std::function<QCoro::Task<QList<MessageEntity>>(QString conversationId)>;

    // `messages` is the messenger's realtime source (its messageStream); null: none.
    AssistantChatBloc(AssistantChatApi &api, RunTool runTool,
                      std::function<QString()> instructions, LoadHistory loadHistory,
                      MessengerRemoteDataSource *messages, QObject *parent = nullptr);
    ~AssistantChatBloc() override;

    const AssistantChatState &state() const { return m_state; }
    void add(AssistantChatEvent event);
    // Stops listening to the message stream.
    void close();

    // A call's arguments as an object: an object as it is, a text holding a JSON object
    // decoded, anything else the empty object.
    static Json parseArgs(const Json &raw);

signals:
    void stateChanged();

private:
    QCoro::Task<> onStarted();
    QCoro::Task<> onTextSent(QString text);
    // After a turn: appends what the conversation's first page holds that is not shown yet.
    QCoro::Task<> appendLatestPage(QString conversationId);
    void onSocket(const MessageEntity &message);
    QCoro::Task<QString> runCall(const Json &call, QString answerId);
    void emitState(AssistantChatState state);

    AssistantChatApi &m_api;
    RunTool m_runTool;
    std::function<QString()> m_instructions;
    LoadHistory m_loadHistory;
    QMetaObject::Connection m_sub;
    AssistantChatState m_state;
    // Loads running, and the pushes that arrived meanwhile (merged once the history is in).
    int m_loads = 0;
    // Names the rounds of tool calls: each round is one answer of the model.
    int m_rounds = 0;
    QList<MessageEntity> m_heldDuringLoad;
};

} // namespace orvel

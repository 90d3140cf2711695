#include "features/assistant/presentation/chat/assistant_chat_bloc.h"

#include "core/utils/json_bounded.h"
#include "core/utils/run_detached.h"
#include "features/assistant/domain/tools/assistant_tool_catalogue.h"
#include "features/messenger/data/messenger_remote_data_source.h"

#include <QPointer>

namespace orvel {

namespace {

// Appends a message the list does not hold yet (by id); whether it did.
bool appendUnknown(QList<MessageEntity> &into, const MessageEntity &message)
{
    const bool known = std::any_of(into.cbegin(), into.cend(),
                                   [&](const MessageEntity &m) { return m.id == message.id; });
    if (!known)
        into.append(message);
    return !known;
}

// Appends, in page order, what a history page holds of `conversationId` that the list does
// not hold yet: a page is the service's answer, and an entry of another conversation in it
// is not this chat's, whatever side it would stand on. Whether anything was appended.
bool appendBelonging(QList<MessageEntity> &into, const QList<MessageEntity> &page,
                     const QString &conversationId)
{
    bool appended = false;
    for (const MessageEntity &message : page)
        if (message.conversationId == conversationId)
            appended = appendUnknown(into, message) || appended;
    return appended;
}

} // namespace

AssistantChatState AssistantChatState::copyWith(
    std::optional<AssistantChatStatus> status,
    std::optional<std::optional<QString>> conversationId,
    std::optional<QList<MessageEntity>> messages, std::optional<QString> error) const
{
    AssistantChatState next = *this;
    if (status)
        next.status = *status;
    if (conversationId)
        next.conversationId = *conversationId;
    if (messages)
        next.messages = std::move(*messages);
    next.error = std::move(error);
    return next;
}

AssistantChatBloc::AssistantChatBloc(AssistantChatApi &api, RunTool runTool,
                                     std::function<QString()> instructions,
                                     LoadHistory loadHistory,
                                     MessengerRemoteDataSource *messages, QObject *parent)
    : QObject(parent), m_api(api), m_runTool(std::move(runTool)),
      m_instructions(std::move(instructions)), m_loadHistory(std::move(loadHistory))
{
    if (messages)
        m_sub = connect(messages, &MessengerRemoteDataSource::messageStream, this,
                        [this](const MessageEntity &message) {
                            add(AssistantChatSocketMessage{message});
                        });
}

AssistantChatBloc::~AssistantChatBloc()
{
    close();
}

void AssistantChatBloc::close()
{
    disconnect(m_sub);
}

void AssistantChatBloc::add(AssistantChatEvent event)
{
    if (std::holds_alternative<AssistantChatStarted>(event)) {
        runDetached(onStarted(), QStringLiteral("[AssistantChat] start"));
    } else if (auto *sent = std::get_if<AssistantChatTextSent>(&event)) {
        runDetached(onTextSent(sent->text), QStringLiteral("[AssistantChat] turn"));
    } else if (auto *pushed = std::get_if<AssistantChatSocketMessage>(&event)) {
        onSocket(pushed->message);
    }
}

void AssistantChatBloc::emitState(AssistantChatState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> AssistantChatBloc::onStarted()
{
    QPointer<AssistantChatBloc> self(this);
    emitState(m_state.copyWith(AssistantChatStatus::loading));
    ++m_loads;
    std::optional<QString> failure;
    QString conversationId;
    QList<MessageEntity> messages;
    try {
        conversationId = co_await m_api.getThread();
        if (!self)
            co_return;
        messages = co_await m_loadHistory(conversationId);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    --m_loads;
    const QList<MessageEntity> held = m_loads == 0 ? std::exchange(m_heldDuringLoad, {})
                                                   : QList<MessageEntity>();
    if (failure) {
        emitState(m_state.copyWith(AssistantChatStatus::error, std::nullopt, std::nullopt,
                                   failure));
        for (const MessageEntity &message : held)
            onSocket(message);
        co_return;
    }
    // A push that came while the history loaded is kept when the history lacks it.
    QList<MessageEntity> shown;
    appendBelonging(shown, messages, conversationId);
    appendBelonging(shown, held, conversationId);
    emitState(m_state.copyWith(AssistantChatStatus::ready, std::optional<QString>(conversationId),
                               std::move(shown)));
}

Json AssistantChatBloc::parseArgs(const Json &raw)
{
    if (raw.is_object())
        return raw;
    if (raw.is_string()) {
        const std::string &text = raw.get_ref<const std::string &>();
        if (!text.empty()) {
            std::optional<Json> decoded =
                parseBoundedJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
            if (decoded && decoded->is_object())
                return std::move(*decoded);
        }
    }
    return Json::object();
}

QCoro::Task<QString> AssistantChatBloc::runCall(const Json &call, QString answerId)
{
    if (!call.contains("function") || !call["function"].is_object())
        throw JsonFormatError("toolCalls.function: expected an object");
    const Json &function = call["function"];
    const Json args = parseArgs(function.contains("arguments") ? function["arguments"] : Json());
    try {
        if (!function.contains("name") || !function["name"].is_string())
            throw JsonFormatError("function.name: expected a text");
        const QString name = toQString(function["name"].get<std::string>());
        QCoro::Task<QString> run = m_runTool(name, args, std::move(answerId));
        co_return co_await std::move(run);
    } catch (const std::exception &e) {
        co_return QStringLiteral("Tool error: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> AssistantChatBloc::onTextSent(QString text)
{
    // Checked and set before the first wait, so two texts never run at once.
    if (m_state.status == AssistantChatStatus::sending)
        co_return;
    QPointer<AssistantChatBloc> self(this);
    emitState(m_state.copyWith(AssistantChatStatus::sending));
    try {
        AssistantTurnResult result = co_await m_api.textTurn(
            m_instructions(), assistantToolSchemasForCompletions(), text);
        if (!self)
            co_return;
        int rounds = 0;
        while (result.status == AssistantTurnStatus::toolCalls && rounds < kMaxToolRounds) {
            Json outputs = Json::array();
            const QList<Json> calls = result.toolCalls.value_or(QList<Json>());
            const QString answerId = QStringLiteral("chat:") + QString::number(++m_rounds);
            for (const Json &call : calls) {
                const QString output = co_await runCall(call, answerId);
                if (!self)
                    co_return;
                outputs.push_back(Json{{"tool_call_id", call.contains("id") ? call["id"] : Json()},
                                       {"output", toStd(output)}});
            }
            ++rounds;
            const Json pending = result.assistantMessage.value_or(Json());
            result = co_await m_api.textTurn(m_instructions(),
                                             assistantToolSchemasForCompletions(), std::nullopt,
                                             pending, outputs);
            if (!self)
                co_return;
        }
        if (result.status == AssistantTurnStatus::toolCalls) {
            emitState(m_state.copyWith(AssistantChatStatus::error, std::nullopt, std::nullopt,
                                       QStringLiteral("tool_loop_limit")));
            co_return;
        }
        emitState(m_state.copyWith(AssistantChatStatus::ready));
        // The question and its answer come as pushes over the realtime connection; while that
        // is down or reconnecting they are never pushed, and the answer would not show. The
        // conversation's latest history page has them: read after the turn has ended, so a
        // slow read never holds the next question back.
        if (m_state.conversationId && m_loads == 0)
            runDetached(appendLatestPage(*m_state.conversationId),
                        QStringLiteral("[AssistantChat] latest page"));
    } catch (const std::exception &e) {
        if (self)
            emitState(m_state.copyWith(AssistantChatStatus::error, std::nullopt, std::nullopt,
                                       QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> AssistantChatBloc::appendLatestPage(QString conversationId)
{
    QPointer<AssistantChatBloc> self(this);
    QList<MessageEntity> latest;
    try {
        latest = co_await m_loadHistory(conversationId);
    } catch (const std::exception &) {
        co_return; // the pushes may still bring them
    }
    // A start begun meanwhile replaces the list with its own page.
    if (!self || m_loads > 0 || m_state.conversationId != conversationId)
        co_return;
    // What the page holds that is not shown yet is appended, as a late push would be (the
    // page may no longer reach the oldest shown messages, so it never replaces the list).
    QList<MessageEntity> messages = m_state.messages;
    if (appendBelonging(messages, latest, conversationId))
        emitState(m_state.copyWith(std::nullopt, std::nullopt, std::move(messages)));
}

void AssistantChatBloc::onSocket(const MessageEntity &message)
{
    if (m_loads > 0) {
        m_heldDuringLoad.append(message);
        return;
    }
    if (!m_state.conversationId || message.conversationId != *m_state.conversationId)
        return;
    QList<MessageEntity> messages = m_state.messages;
    if (appendUnknown(messages, message))
        emitState(m_state.copyWith(std::nullopt, std::nullopt, std::move(messages)));
}

} // namespace orvel

#pragma once

#include "assistant_test_support.h"
#include "features/assistant/domain/tools/room_chat_access.h"

#include <QPair>
#include <stdexcept>

namespace orvel::test {

// The room chat as a test scripts it: the active line's name and token, the history, and what
// the tools sent.
class FakeRoomChat final : public RoomChatAccess
{
public:
    struct Sent
    {
        QString room;
        QString token;
        QString clientMsgId;
        QString sender;
        QString text;
    };
    std::optional<QString> room;
    std::optional<QString> token;
    QList<RoomChatLine> lines;
    QList<Sent> sent;
    bool failing = false;

    std::optional<QString> roomName() const override { return room; }
    std::optional<QString> roomToken() const override { return token; }
    QCoro::Task<> send(QString roomName, QString roomToken, QString clientMsgId,
                       QString senderName, QString text) override
    {
        if (failing)
            throw std::runtime_error("room chat unreachable");
        sent.append({roomName, roomToken, clientMsgId, senderName, text});
        co_return;
    }
    QCoro::Task<QList<RoomChatLine>> history(QString, QString) override
    {
        co_return QList<RoomChatLine>(lines);
    }
};

// The assistant screen as the tools reach it: what they asked of it, the agent conversation it
// keeps, and the user's answer to confirmations.
struct ScreenHooks
{
    QStringList calls;
    QList<ToolConfirmation> asked;
    QString language = QStringLiteral("ru");
    std::optional<QString> conversationId;
    bool agree = true;
    bool canAsk = true; // false: a screen that cannot show the dialog

    AssistantSessionHooks hooks()
    {
        AssistantSessionHooks h;
        h.onPreferredNameChanged = [this](const QString &n) { calls << "name:" + n; };
        h.applyTheme = [this](const QString &t) { calls << "theme:" + t; };
        h.applyLocale = [this](const QString &l) { calls << "locale:" + l; };
        h.currentLanguage = [this] { return language; };
        h.getConversationId = [this] { return conversationId; };
        h.setConversationId = [this](const std::optional<QString> &id) {
            calls << "conversation:" + id.value_or(QStringLiteral("none"));
            conversationId = id;
        };
        if (canAsk)
            h.confirmToolCall = [this](ToolConfirmation c) {
                asked << c;
                return answered(agree);
            };
        return h;
    }

    static QCoro::Task<bool> answered(bool yes) { co_return yes; }
};

// The requests the stand-in saw: [method, raw target, body].
inline Json seenRequests(const StandIn &standIn)
{
    Json out = Json::array();
    for (const Json &r : standIn.requests(0))
        out.push_back(Json::array({r["method"], r["rawUrl"], r["body"]}));
    return out;
}

} // namespace orvel::test

#pragma once

#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "features/assistant/domain/tools/assistant_tools_executor.h"
#include "features/assistant/domain/tools/messenger_state_access.h"
#include "features/assistant/domain/tools/tool_results.h"
#include "features/messenger/domain/message_entity.h"
#include "unit/messenger_data/messenger_repository_support.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace orvel::test {

// The messenger state as the tools see it: what the test loads, and every event handed on.
class FakeMessengerState final : public MessengerStateAccess
{
public:
    std::optional<QString> userId = QStringLiteral("u1");
    QHash<QString, QList<MessageEntity>> loaded;
    QHash<QString, QString> titles; // conversation id -> title
    QHash<QString, QString> types;  // conversation id -> type (DIRECT when not given)
    QHash<QString, QString> names;  // user id -> name
    QHash<QString, QString> partners; // one-to-one chat id -> the other person's id
    QStringList events;

    std::optional<Conversation> conversation(const QString &id) const override
    {
        if (!titles.contains(id))
            return std::nullopt;
        return Conversation{titles.value(id), types.value(id, QStringLiteral("DIRECT")),
                            partners.value(id)};
    }
    QHash<QString, Conversation> conversations() const override
    {
        QHash<QString, Conversation> out;
        for (auto it = titles.cbegin(); it != titles.cend(); ++it)
            out.insert(it.key(), *conversation(it.key()));
        return out;
    }
    QHash<QString, QString> people() const override { return names; }
    std::optional<MessageEntity> messageById(const QString &id) const override
    {
        for (const QList<MessageEntity> &list : loaded)
            for (const MessageEntity &m : list)
                if (m.id == id)
                    return m;
        return std::nullopt;
    }
    std::optional<QString> userName(const QString &id) const override
    {
        return names.contains(id) ? std::optional(names.value(id)) : std::nullopt;
    }

    std::optional<QString> currentUserId() const override { return userId; }
    QList<MessageEntity> messages(const QString &conversationId) const override
    {
        return loaded.value(conversationId);
    }
    void setConversationArchived(const QString &c, bool archived) override
    {
        events << QStringLiteral("archive:%1:%2").arg(c).arg(archived);
    }
    void setConversationPinned(const QString &c, bool pinned) override
    {
        events << QStringLiteral("chatPin:%1:%2").arg(c).arg(pinned);
    }
    void pinMessage(const QString &c, const QString &m) override
    {
        events << QStringLiteral("pin:%1:%2").arg(c, m);
    }
    void unpinMessage(const QString &c, const QString &m) override
    {
        events << QStringLiteral("unpin:%1:%2").arg(c, m);
    }
    void deleteMessage(const QString &c, const QString &m, bool forEveryone) override
    {
        events << QStringLiteral("delete:%1:%2:%3").arg(c, m).arg(forEveryone);
    }
};

// The native side of captured notifications as a test scripts it: each method's answer, and
// the arguments it was called with. A method without an answer has no native side.
class ScriptedChannel final : public captured::MethodChannel
{
public:
    struct Script
    {
        QHash<QString, QVariant> answers;
        QList<QPair<QString, QVariant>> calls;
    };
    explicit ScriptedChannel(std::shared_ptr<Script> script)
        : MethodChannel(QStringLiteral("orvel_id/notifications/cmd")), m_script(std::move(script))
    {
    }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        m_script->calls.append({method, arguments});
        if (!m_script->answers.contains(method))
            throw captured::MissingImplementationError(method, name());
        co_return m_script->answers.value(method);
    }

private:
    std::shared_ptr<Script> m_script;
};

struct CapturedNotifications
{
    std::shared_ptr<ScriptedChannel::Script> script = std::make_shared<ScriptedChannel::Script>();
    captured::MethodChannelNotificationPlatform platform{
        std::make_unique<ScriptedChannel>(script),
        std::make_unique<captured::EventChannel>(QStringLiteral("orvel_id/notifications/stream"))};
    captured::NotificationStore store{platform};
    captured::NotificationPermissionService permission{platform};
};

// Hooks that record what the tools asked of the screen; the user agrees unless told not to.
struct RecordedHooks
{
    QStringList calls;
    QList<ToolConfirmation> asked;
    QList<std::pair<ToolConfirmation, ToolOutcome>> outcomes;
    bool agree = true;
    QString language = QStringLiteral("ru");
    QString endText = QStringLiteral("{\"status\":\"ending\"}");

    AssistantSessionHooks hooks()
    {
        AssistantSessionHooks h;
        h.endSession = [this]() -> QCoro::Task<QString> {
            calls << QStringLiteral("endSession");
            co_return QString(endText); // a copy: co_return moves from a member it names
        };
        h.onPreferredNameChanged = [this](const QString &n) { calls << "name:" + n; };
        h.applyTheme = [this](const QString &t) { calls << "theme:" + t; };
        h.applyLocale = [this](const QString &l) { calls << "locale:" + l; };
        h.currentLanguage = [this] { return language; };
        h.getConversationId = [] { return std::optional<QString>(); };
        h.setConversationId = [this](const std::optional<QString> &) { calls << "setConv"; };
        h.confirmToolCall = [this](ToolConfirmation c) -> QCoro::Task<bool> {
            asked << c;
            co_return agree;
        };
        h.onToolOutcome = [this](const ToolConfirmation &c, ToolOutcome o) {
            outcomes.append({c, o});
        };
        return h;
    }
};

// Runs one tool call to its end on the real event loop.
inline QString runTool(AssistantToolsExecutor &executor, const QString &name,
                       const Json &args = Json::object())
{
    auto outcome = finish(executor.execute(name, args));
    if (!outcome.done)
        return QStringLiteral("did not finish");
    return outcome.value.value_or(QStringLiteral("threw: ") + outcome.otherError);
}

// Runs one call to its end against the stand-in, moving the fake clock to each wait the call
// schedules (the pin tools read the pinned list back between waits).
inline QString runOnClock(AssistantToolsExecutor &executor, FakeClock &clock, const QString &name,
                          const Json &args)
{
    auto outcome = start(executor.execute(name, args));
    spinUntil([&] {
        const qint64 next = clock.msToNextTimer();
        if (!outcome->done && next >= 0 && next <= 750)
            clock.advance(next);
        return outcome->done;
    });
    return outcome->value.value_or(QStringLiteral("did not finish"));
}

inline Json parsed(const QString &result)
{
    return parseJson(result).value_or(Json(toStd(QStringLiteral("not JSON: ") + result)));
}

// A tool's answer as the model reads it: other people's words between the quote marks (that
// rule is tested on its own in TstAssistantExecutor::othersWordsQuoted).
inline Json asModelReads(const QString &tool, const Json &answer)
{
    return parsed(quoteOthersWords(tool, encodeToolResult(answer)));
}

} // namespace orvel::test

#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// What a writing tool is about to do, for the dialog that asks the user first and for the
// line the chat keeps afterwards. The screen words it in the interface language.
enum class ToolAsk {
    Send,           // a message, mail, reply or call-chat line to `target`
    Forward,        // messages forwarded to `target`
    React,          // a reaction in `target`
    DeleteMessage,  // the user's own message in `target`, for everyone
    ChangeChat,     // pin, unpin or archive in `target`
    ContactRequest, // a contact request to `target`
    ContactAnswer,  // the answer to `target`'s contact request
    ContactRemove,  // `target` removed from the contacts
    Block,          // `target` blocked or unblocked
    Group,          // the group `target` made or its members changed
    CreateEntry,    // a calendar event or note `target`
    DeleteEntry,    // a calendar event or note `target`
    Profile,        // the profile or a section of it
    Settings,       // a setting of this device
    SignOut,        // the session `target` signed out
    Service,        // paid or outside work (search, agent, transcription, passwords, features)
    Other,          // any other tool: `target` is its name
};

struct ToolConfirmation
{
    QString toolName;
    ToolAsk ask = ToolAsk::Other;
    // Whom or what the tool touches, by the name the user knows (a conversation's title, a
    // contact's name); the id only when no name is known.
    QString target;
    // The text that would be sent or written, as it would go; empty when there is none.
    QString quote;
    bool operator==(const ToolConfirmation &) const = default;
};

// How a writing tool's call ended, for the chat's line.
enum class ToolOutcome {
    Done,
    Declined, // the user said no
    Refused,  // not the user's request (a notice started the turn): never asked, never run
    Failed,   // agreed, but the tool reported a failure
};

// How the tools reach the assistant screen that owns the executor. The screen makes every
// callback harmless once it is gone (currentLanguage answers "ru", confirmToolCall false).
struct AssistantSessionHooks
{
    // Answers {"status":"ending"} and ends the voice session a little later.
    std::function<QCoro::Task<QString>()> endSession;
    std::function<void(const QString &name)> onPreferredNameChanged;
    std::function<void(const QString &theme)> applyTheme;
    std::function<void(const QString &languageCode)> applyLocale;
    std::function<QString()> currentLanguage;
    std::function<std::optional<QString>()> getConversationId;
    std::function<void(const std::optional<QString> &conversationId)> setConversationId;
    // True only when the user agreed in the dialog the screen showed.
    std::function<QCoro::Task<bool>(ToolConfirmation)> confirmToolCall;
    // Every writing tool's call ends here once: the screen keeps a line of it in the chat.
    std::function<void(const ToolConfirmation &, ToolOutcome)> onToolOutcome;
};

} // namespace orvel

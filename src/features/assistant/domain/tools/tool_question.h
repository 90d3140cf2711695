#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// What a writing tool is about to do, as the user is asked it and as the chat keeps it
// afterwards: built only from the request that the tool then carries out. The screen words it
// in the interface language: one wording per action, each line a label and its value.
enum class ToolAction {
    SendMessage,
    ReplyToNotification,
    SendRoomChat,
    AskAnalyst,
    ForwardMessages,
    React,
    DeleteMessage,
    ArchiveChat,
    UnarchiveChat,
    PinChat,
    UnpinChat,
    PinMessage,
    UnpinMessage,
    SendContactRequest,
    AcceptContactRequest,
    RejectContactRequest,
    RemoveContact,
    Block,
    Unblock,
    CreateGroup,
    AddGroupMember,
    RemoveGroupMember,
    CreateNote,
    DeleteNote,
    CreateEvent,
    CreateCallEvent,
    CreateReminder,
    DeleteEvent,
    SetPreferredName,
    UpdateProfile,
    SaveSection,
    DeleteSection,
    EnableFeature,
    DisableFeature,
    SetTheme,
    SetLanguage,
    DisableBiometric,
    EndDeviceSession,
    TranscribeMeeting,
    TranscribeVoiceMessage,
    SendMail,
    ReplyToMail,
    CreateMailAppPassword,
    WebSearch,
    AgentTask,
};

// What a line of the question names. The conversation lines say the kind of conversation;
// the coded values (theme, language, section, visibility, feature, profile field) are shown by
// their labels.
enum class QuestionField {
    Chat, // a one-to-one chat, by the other person's name
    Group,
    Channel,
    SavedMessages, // the user's own notes to self (no name)
    Conversation,  // another kind of conversation
    Person,
    Members,  // `items`: the people, each with how many times the request names them
    Invitees, // as Members
    RequestFrom, // whose contact request is answered
    App,         // the messaging application of a captured notification
    CallChat,    // the chat of the call the user is in (no name)
    Recipient, // `items`: each address the text names, as Members
    Subject,
    Title,
    Start, // `time` holds the instant
    End,
    Reminder,
    Reaction,
    Name,
    Section,    // `text`: the section type code
    Visibility, // `text`: PUBLIC, CONTACTS or PRIVATE
    Feature,    // `text`: the feature key
    Theme,      // `text`: light, dark or system
    Language,   // `text`: the language code
    Device,
    Meeting,
    Message, // a message named without its text (its sender and time)
    Label,
    ProfileField, // `key`: the field's name; `text`: the new value
};

// One entry of a list line: what it names and how many times the request names it (a
// repeated id goes out as many times as it is given, and the user sees that).
struct QuestionItem
{
    QString text;
    int times = 1;
    bool operator==(const QuestionItem &) const = default;
};

struct QuestionLine
{
    QuestionField field = QuestionField::Conversation;
    QString text;
    std::optional<QDateTime> time;
    QString key;
    QList<QuestionItem> items;
    bool operator==(const QuestionLine &) const = default;
};

// A text that leaves the device or is written for the user, shown whole and set apart.
enum class QuoteLabel {
    Text,
    Description,
    NoteText,
    Items,
    AboutText,
    Query,
    Task,
    Message, // a message: its sender (`own`, else `from`) and `time`
    ReplyTo, // the message answered, as Message
};

struct QuestionQuote
{
    QuoteLabel label = QuoteLabel::Text;
    QString text;
    QString from;
    bool own = false;
    std::optional<QDateTime> time;
    bool operator==(const QuestionQuote &) const = default;
};

struct ToolConfirmation
{
    QString toolName;
    ToolAction action = ToolAction::SendMessage;
    QList<QuestionLine> lines;
    QList<QuestionQuote> quotes;
    bool operator==(const ToolConfirmation &) const = default;
};

} // namespace orvel

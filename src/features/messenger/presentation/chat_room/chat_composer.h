#pragma once

#include "core/utils/clock.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"
#include "features/messenger/domain/directory_records.h"
#include "features/messenger/domain/message_entity.h"
#include "features/messenger/presentation/bloc/messenger_event.h"
#include "features/messenger/presentation/bloc/messenger_state.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace orvel {

// The room's composer: its text and selection, the keys of its text area, the device and
// server drafts, the typing notices, replies, edits, mentions and the send options.
class ChatComposer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the room's controller")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY textChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY textChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editChanged)
    Q_PROPERTY(QString editPreview READ editPreview NOTIFY editChanged)
    Q_PROPERTY(bool replying READ replying NOTIFY replyChanged)
    Q_PROPERTY(QString replySender READ replySender NOTIFY replyChanged)
    Q_PROPERTY(QString replyPreview READ replyPreview NOTIFY replyChanged)
    // Rows {userId, username, title, subtitle, letter, avatarUrl}.
    Q_PROPERTY(QVariantList mentionCandidates READ mentionCandidateRows NOTIFY mentionsChanged)
    Q_PROPERTY(QString typingLine READ typingLine NOTIFY typingLineChanged)
public:
    enum KeyResult { NotHandled, Send, LineBreak };
    Q_ENUM(KeyResult)

    struct ScheduleRequest
    {
        QString conversationId;
        QString content;
        IsoDateTime sendAt;
        std::optional<QString> replyToId;
        std::optional<QString> topicId;
    };

    struct Deps
    {
        // Receives every event of the composer.
        std::function<void(MessengerEvent)> sink;
        // The state holder's current state.
        std::function<const MessengerState &()> state;
        Clock *clock = nullptr;
        QString conversationId;
        std::optional<QString> topicId{};
        // Stores the draft on this device; false when the store refused it.
        std::function<bool(const QString &key, const QString &text)> saveLocalDraft{};
        // POST of a scheduled message; throws on failure.
        std::function<QCoro::Task<Json>(ScheduleRequest)> schedule{};
        // Whether the room still stands.
        std::function<bool()> isOpen{};
        // Sends the staged files when there are any; false when none are staged.
        std::function<bool()> sendStaged{};
    };

    static constexpr qint64 kTypingOffMs = 3000;
    static constexpr qint64 kDraftSyncMs = 1500;
    static constexpr int kMentionLimit = 6;
    static constexpr int kPreviewLength = 60;

    explicit ChatComposer(Deps deps, QObject *parent = nullptr);
    ~ChatComposer() override;

    QString draftKey() const;
    QString text() const { return m_text; }
    int selectionStart() const { return m_selStart; }
    int selectionEnd() const { return m_selEnd; }
    // The starting text (no change handling, no events).
    void setInitialText(const QString &text);

    // The text area changed: a new text and selection (-1: invalid).
    Q_INVOKABLE void edited(const QString &text, int selectionStart, int selectionEnd);
    // Replaces the text, collapsing the cursor at `cursor` (-1: the end); runs the change
    // handling like typing.
    Q_INVOKABLE void setText(const QString &text, int cursor = -1);
    Q_INVOKABLE void clear() { setText(QString()); }

    // A key-down in the text area; Send and LineBreak have been acted on.
    Q_INVOKABLE int handleKey(int key, int modifiers, bool autoRepeat, bool preeditActive);
    // The send action: the staged files when there are any, else the text.
    Q_INVOKABLE void send();
    Q_INVOKABLE void sendMessage();

    // Send options: false (and nothing to offer) for an empty text or during an edit.
    Q_INVOKABLE bool beginSendOptions();
    Q_INVOKABLE void sendSilently();
    // "Send later": the present local moment, taken once. Answers the pickers' bounds and starts
    // {year, month, day, lastYear, lastMonth, lastDay, hour, minute}; month counts from 1 and
    // the time is the moment plus one hour.
    Q_INVOKABLE QVariantMap beginLater();
    // The picked local date and time (seconds 0), sent in UTC.
    Q_INVOKABLE void scheduleAt(int year, int month, int day, int hour, int minute);

    // Editing and replying.
    void startEditing(const MessageEntity &message);
    Q_INVOKABLE void cancelEditing();
    void setReply(const MessageEntity &message, const QString &senderLabel);
    Q_INVOKABLE void cancelReply();
    bool editing() const { return m_editing.has_value(); }
    bool replying() const { return m_replyTo.has_value(); }
    std::optional<QString> replyToId() const;
    QString editPreview() const;
    QString replySender() const { return m_replySender.value_or(QString()); }
    QString replyPreview() const;

    // Mentions.
    std::optional<QString> mentionQuery() const { return m_mentionQuery; }
    QList<GroupMemberEntity> mentionCandidates() const;
    QVariantList mentionCandidateRows() const;
    Q_INVOKABLE void insertMention(const QString &username);

    // The typing line under the room's key; empty when nobody types.
    QString typingLine() const { return m_typingLine; }
    static QString typingLineFor(const TypingEntries *entry);

    // Ends the room: typing off (when on), then later the pending server draft.
    void endTyping();
    void flushDraft();

    // The first `limit` UTF-16 units and "..." when longer, never cutting a surrogate pair.
    static QString cut(const QString &text, int limit, const QString &ellipsis);

signals:
    void textChanged();
    void editChanged();
    void replyChanged();
    void mentionsChanged();
    void typingLineChanged();
    void messageSent();
    // A reply or an edit began: the text field takes the keyboard focus.
    void focusRequested();
    void notice(const QString &text, bool error);

public slots:
    // A new state of the state holder: the typing line and the mention rows.
    void stateChanged();

private:
    void updateTypingLine();
    void onTextChanged(bool textDiffers);
    void updateMentionQuery();
    void saveLocalDraft();
    void scheduleDraftSync();
    bool open() const { return !m_deps.isOpen || m_deps.isOpen(); }
    QCoro::Task<> schedule(ScheduleRequest request);

    Deps m_deps;
    QString m_text;
    int m_selStart = 0;
    int m_selEnd = 0;
    bool m_typingSent = false;
    // A refused draft write was reported; cleared by the next one that lands.
    bool m_draftNotKeptSaid = false;
    ClockTimer m_typingTimer;
    ClockTimer m_draftTimer;
    std::optional<QString> m_mentionQuery;
    std::optional<MessageEntity> m_replyTo;
    std::optional<QString> m_replySender;
    std::optional<MessageEntity> m_editing;
    QString m_keptOptionsText;
    QString m_typingLine;
    QList<GroupMemberEntity> m_lastCandidates;
    bool m_membersRequested = false;
};

} // namespace orvel

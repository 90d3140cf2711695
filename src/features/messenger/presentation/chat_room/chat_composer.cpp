/*
 * Holds the text and selection of a chat room's input field and turns what the user does into
 * events for one sink: messages, edits, typing notices and server drafts. Text comes in through
 * edited (from the field) or setText (from code); both end in onTextChanged, which refreshes the
 * mention query and, for a changed text in an open room, saves the local draft and starts the two
 * timers. Sending reads the text, the edit and the reply before clearing them, so that order
 * matters. The typing line and the mention rows follow the messenger state and are refreshed by
 * stateChanged.
 */
#include "chat_composer.h"

#include "core/api/api_exception.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "features/messenger/presentation/typing_line.h"
#include "l10n/localization.h"

#include <QPointer>
#include <QRegularExpression>

namespace orvel {

namespace {

// An "@" not after a word character or another "@", then up to 32 ASCII word characters up to
// the end. \w stays ASCII: no Unicode-properties option.
const QRegularExpression &mentionPattern()
{
    // Shared by updateMentionQuery and insertMention, so both agree on where a mention starts. For
    // "hi @an" the group is "an"; a lone "@" gives an empty group, which still counts as a query;
    // "me@an" does not match, because a word character stands before the sign.
    static const QRegularExpression re(QStringLiteral("(?<![\\w@])@([A-Za-z0-9_]{0,32})$"));
    return re;
}

// Joins the names that are present with one space. A part that is present but empty still adds the
// space, which is why mentionCandidateRows trims the result.
QString fullName(const GroupMemberEntity &m)
{
    QStringList parts;
    if (m.firstName)
        parts << *m.firstName;
    if (m.lastName)
        parts << *m.lastName;
    return shownName(parts.join(u' '));
}

// An ApiException is shown by its own toString(); for the rest, the bytes of what() are read as
// UTF-8.
QString errorText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

// The timers take the clock from m_deps and not from the parameter, which has been moved from.
// That works because m_deps is declared before them and so is initialised first. The clock has to
// be set: it is dereferenced right there.
ChatComposer::ChatComposer(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_typingTimer(*m_deps.clock),
      m_draftTimer(*m_deps.clock)
{
    Q_ASSERT(m_deps.sink && m_deps.state && m_deps.clock);
    // One firing per start: a pause in typing leads to one notice and one draft save, not to a
    // series of them.
    m_typingTimer.setSingleShot(true);
    m_draftTimer.setSingleShot(true);
    connect(&m_typingTimer, &ClockTimer::timeout, this, [this] {
        if (!m_typingSent || !open())
            return;
        // Lowered before the sink is called, so the next change of the text announces typing
        // again.
        m_typingSent = false;
        m_deps.sink(SendTyping{m_deps.conversationId, false});
    });
    // Saves the text as it is when the timer fires, not as it was at the start. No topic check is
    // needed, because scheduleDraftSync does not start this timer for a topic.
    connect(&m_draftTimer, &ClockTimer::timeout, this, [this] {
        if (open())
            m_deps.sink(SaveDraft{m_deps.conversationId, m_text});
    });
    // The line is a finished sentence: it is written again in a newly chosen language.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ChatComposer::updateTypingLine);
}

ChatComposer::~ChatComposer() = default;

// Conversation "c1" with topic "t2" gives "c1:t2"; without a topic it is "c1". The same key finds
// the typing entries in updateTypingLine.
QString ChatComposer::draftKey() const
{
    return m_deps.topicId ? m_deps.conversationId + u':' + *m_deps.topicId : m_deps.conversationId;
}

// Bypasses onTextChanged, so a restored text is neither saved back as a draft nor announced as
// typing.
void ChatComposer::setInitialText(const QString &text)
{
    m_text = text;
    m_selStart = m_selEnd = int(text.size());
    emit textChanged();
}

// ---- Text ------------------------------------------------------------------------------------

void ChatComposer::edited(const QString &text, int selectionStart, int selectionEnd)
{
    // A report equal to what is already held, such as an echo of setText, ends here and restarts
    // no timer.
    if (text == m_text && selectionStart == m_selStart && selectionEnd == m_selEnd)
        return;
    const bool differs = text != m_text;
    m_text = text;
    m_selStart = selectionStart;
    m_selEnd = selectionEnd;
    // No textChanged signal on this path: the text came from the field, which already shows it.
    onTextChanged(differs);
}

void ChatComposer::setText(const QString &text, int cursor)
{
    // A cursor outside the text lands at its end: for a text of 5 units both -1 and 6 become 5.
    const int at = cursor < 0 || cursor > text.size() ? int(text.size()) : cursor;
    const bool differs = text != m_text;
    m_text = text;
    m_selStart = m_selEnd = at;
    emit textChanged();
    onTextChanged(differs);
}

void ChatComposer::onTextChanged(bool textDiffers)
{
    // Runs before the early return, because moving the cursor is enough to enter or leave a
    // mention.
    updateMentionQuery();
    // A cursor move alone changes no draft and says nothing about typing.
    if (!textDiffers || !open())
        return;
    saveLocalDraft();
    scheduleDraftSync();
    // Announced once per burst: the flag stays up until the timer, a sent message or endTyping
    // lowers it. Emptying the field announces nothing.
    if (!m_text.isEmpty() && !m_typingSent) {
        m_typingSent = true;
        m_deps.sink(SendTyping{m_deps.conversationId, true});
    }
    m_typingTimer.start(kTypingOffMs);
}

void ChatComposer::saveLocalDraft()
{
    if (!m_deps.saveLocalDraft)
        return;
    // The text stays in the field either way; the user hears once that it is not kept.
    const bool kept = m_deps.saveLocalDraft(draftKey(), m_text);
    if (!kept && !m_draftNotKeptSaid)
        emit notice(Localization::instance().current().chatDraftNotKept(), true);
    // Follows the latest outcome, so a success arms the notice again: refused, refused, kept,
    // refused gives two notices.
    m_draftNotKeptSaid = !kept;
}

void ChatComposer::scheduleDraftSync()
{
    // SaveDraft carries no topic, so a topic's text would land as the draft of the whole
    // conversation. Topics keep their draft on the device alone.
    if (m_deps.topicId)
        return;
    m_draftTimer.start(kDraftSyncMs);
}

// ---- Keys and sending ------------------------------------------------------------------------

int ChatComposer::handleKey(int key, int modifiers, bool autoRepeat, bool preeditActive)
{
    // A held key acts once, and Enter during an input method's composition belongs to that
    // composition.
    if (autoRepeat || preeditActive || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return NotHandled;
    if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
        const int size = int(m_text.size());
        // An invalid end of the selection counts as the end of the text, and the ends may come in
        // either order. With "abcd" and a selection from 3 to 1, from is 1 and to is 3: the text
        // becomes "a", a line break and "d", with the cursor at 2.
        auto valid = [size](int at) { return at >= 0 && at <= size ? at : size; };
        const int a = valid(m_selStart);
        const int b = valid(m_selEnd);
        const int from = std::min(a, b);
        const int to = std::max(a, b);
        setText(m_text.left(from) + u'\n' + m_text.mid(to), from + 1);
        return LineBreak;
    }
    send();
    return Send;
}

void ChatComposer::send()
{
    if (m_deps.sendStaged && m_deps.sendStaged())
        return;
    sendMessage();
}

// Sends the trimmed text either as a change to the message being edited or as a new message. Blank
// text does nothing and leaves a running edit or reply in place.
void ChatComposer::sendMessage()
{
    const QString content = m_text.trimmed();
    if (content.isEmpty())
        return;
    if (m_editing) {
        const MessageEntity edited = *m_editing;
        m_deps.sink(EditMessage{edited.conversationId, edited.id, content});
        clear();
        cancelEditing();
        return;
    }
    SendMessage message;
    message.conversationId = m_deps.conversationId;
    message.content = content;
    message.topicId = m_deps.topicId;
    message.replyToId = replyToId();
    m_deps.sink(std::move(message));
    // Typing ends with the message, without waiting for the timer. The clear() below may start
    // that timer again through onTextChanged; its handler then finds the flag down and does
    // nothing.
    if (m_typingSent) {
        m_typingSent = false;
        m_typingTimer.stop();
        m_deps.sink(SendTyping{m_deps.conversationId, false});
    }
    clear();
    // Has to follow clear(), which may just have started this timer through onTextChanged. The
    // empty draft goes out at once instead.
    m_draftTimer.stop();
    if (!m_deps.topicId)
        m_deps.sink(SaveDraft{m_deps.conversationId, QString()});
    cancelReply();
    emit messageSent();
}

bool ChatComposer::beginSendOptions()
{
    // During an edit the options would send the edited text as a new message.
    if (m_editing)
        return false;
    // sendSilently and scheduleAt send this kept copy, not what the field holds by then.
    m_keptOptionsText = m_text.trimmed();
    return !m_keptOptionsText.isEmpty();
}

void ChatComposer::sendSilently()
{
    if (m_keptOptionsText.isEmpty() || !open())
        return;
    SendMessage message;
    message.conversationId = m_deps.conversationId;
    // Takes the kept text out, so a second call sends nothing until beginSendOptions has run
    // again.
    message.content = std::exchange(m_keptOptionsText, QString());
    message.topicId = m_deps.topicId;
    message.replyToId = replyToId();
    message.silent = true;
    m_deps.sink(std::move(message));
    clear();
    cancelReply();
}

QVariantMap ChatComposer::beginLater()
{
    const QDateTime now = m_deps.clock->nowLocal();
    // Counts days, not a calendar year: from 1 January 2024, a leap year, the last day is 31
    // December 2024.
    const QDate last = now.addDays(365).date();
    const QTime at = now.addSecs(3600).time();
    return {{QStringLiteral("year"), now.date().year()},
            {QStringLiteral("month"), now.date().month()},
            {QStringLiteral("day"), now.date().day()},
            {QStringLiteral("lastYear"), last.year()},
            {QStringLiteral("lastMonth"), last.month()},
            {QStringLiteral("lastDay"), last.day()},
            {QStringLiteral("hour"), at.hour()},
            {QStringLiteral("minute"), at.minute()}};
}

void ChatComposer::scheduleAt(int year, int month, int day, int hour, int minute)
{
    if (m_keptOptionsText.isEmpty() || !open())
        return;
    // An impossible date such as 31 April is invalid. The kept text is taken out only after this
    // check, so another date can still be picked.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, 0), Qt::LocalTime);
    if (!local.isValid())
        return;
    ScheduleRequest request{m_deps.conversationId, std::exchange(m_keptOptionsText, QString()),
                            IsoDateTime::fromQDateTime(local.toUTC()), replyToId(),
                            m_deps.topicId};
    runDetached(schedule(std::move(request)), QStringLiteral("[chat] schedule message"));
}

// Posts the request and reports the outcome as a notice. The request is taken by value, because
// scheduleAt has returned by the time the answer comes; after the wait the composer is reached
// through self alone.
QCoro::Task<> ChatComposer::schedule(ScheduleRequest request)
{
    QPointer<ChatComposer> self(this);
    if (!m_deps.schedule)
        co_return;
    QString failure;
    try {
        QCoro::Task<Json> call = m_deps.schedule(request);
        co_await std::move(call);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // With the composer gone or the room closed, neither the field nor the user hears of the
    // outcome.
    if (!self || !self->open())
        co_return;
    const AppLocalizations &texts = Localization::instance().current();
    if (!failure.isEmpty()) {
        emit self->notice(texts.errorWithMessage(failure), true);
        co_return;
    }
    self->clear();
    self->cancelReply();
    emit self->notice(texts.chatSendScheduled(), false);
}

// ---- Editing and replying --------------------------------------------------------------------

void ChatComposer::startEditing(const MessageEntity &message)
{
    m_editing = message;
    const bool hadReply = m_replyTo.has_value();
    // EditMessage carries no reply, so a pending one is dropped when an edit begins.
    m_replyTo.reset();
    m_replySender.reset();
    emit editChanged();
    if (hadReply)
        emit replyChanged();
    setText(message.content);
    emit focusRequested();
}

void ChatComposer::cancelEditing()
{
    if (m_editing) {
        m_editing.reset();
        emit editChanged();
    }
    // The field is emptied even when no edit was running.
    clear();
}

void ChatComposer::setReply(const MessageEntity &message, const QString &senderLabel)
{
    m_replyTo = message;
    m_replySender = senderLabel;
    emit replyChanged();
    emit focusRequested();
}

void ChatComposer::cancelReply()
{
    // sendMessage calls this after each new message, with or without a reply; the check keeps
    // replyChanged for real changes.
    if (!m_replyTo && !m_replySender)
        return;
    m_replyTo.reset();
    m_replySender.reset();
    emit replyChanged();
}

std::optional<QString> ChatComposer::replyToId() const
{
    if (!m_replyTo)
        return std::nullopt;
    return m_replyTo->id;
}

QString ChatComposer::cut(const QString &text, int limit, const QString &ellipsis)
{
    if (text.size() <= limit)
        return text;
    // With limit 60 and a surrogate pair starting at index 59, n drops to 59 and the pair is left
    // out whole. A text of exactly 60 units has already been returned unchanged.
    int n = limit;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n) + ellipsis;
}

QString ChatComposer::editPreview() const
{
    return m_editing ? cut(m_editing->content, kPreviewLength, QStringLiteral("...")) : QString();
}

QString ChatComposer::replyPreview() const
{
    if (!m_replyTo)
        return {};
    // A reply to a file shows the file's name in place of its content; a missing or empty name
    // becomes the localised word for a file.
    if (m_replyTo->fileUrl) {
        const QString name = m_replyTo->fileName.value_or(QString());
        return QStringLiteral("📎 ") +
               cut(name.isEmpty() ? Localization::instance().current().chatFile() : name,
                   kPreviewLength, QStringLiteral("..."));
    }
    return cut(m_replyTo->content, kPreviewLength, QStringLiteral("..."));
}

// ---- Mentions --------------------------------------------------------------------------------

void ChatComposer::updateMentionQuery()
{
    std::optional<QString> query;
    const bool valid = m_selStart >= 0 && m_selEnd >= 0 && m_selStart <= m_text.size();
    // A selected range has no query. Only the text before the cursor is matched: with the cursor
    // after "@an" in "@anna" the query is "an".
    if (valid && m_selStart == m_selEnd) {
        const QRegularExpressionMatch match = mentionPattern().match(m_text.left(m_selStart));
        if (match.hasMatch())
            query = match.captured(1);
    }
    // No value and an empty value differ: the first means no mention, the second an "@" with
    // nothing after it yet.
    if (query == m_mentionQuery)
        return;
    m_mentionQuery = query;
    // Stored before the signal, because mentionCandidateRows builds its rows from this list.
    m_lastCandidates = mentionCandidates();
    emit mentionsChanged();
}

// Walks the members in the state's order and stops at kMentionLimit, so earlier members win. A
// username has to start with the query, while a full name may contain it anywhere: "an" finds the
// username "anna" and the name "Joan Lee", but not the username "joan" by itself.
QList<GroupMemberEntity> ChatComposer::mentionCandidates() const
{
    if (!m_mentionQuery)
        return {};
    const MessengerState &state = m_deps.state();
    const auto members = state.groupMembers.constFind(m_deps.conversationId);
    if (members == state.groupMembers.cend())
        return {};
    const QString query = m_mentionQuery->toLower();
    QList<GroupMemberEntity> out;
    for (const GroupMemberEntity &m : *members) {
        const QString username = m.username.value_or(QString());
        if (username.isEmpty() || (state.currentUserId && m.userId == *state.currentUserId))
            continue;
        if (!query.isEmpty() && !username.toLower().startsWith(query) &&
            !fullName(m).toLower().contains(query))
            continue;
        out << m;
        if (out.size() == kMentionLimit)
            break;
    }
    return out;
}

QVariantList ChatComposer::mentionCandidateRows() const
{
    QVariantList rows;
    for (const GroupMemberEntity &m : m_lastCandidates) {
        const QString username = m.username.value_or(QString());
        const QString name = fullName(m).trimmed();
        // Not empty, as at(0) below requires: the candidates all have a username, and the fallback
        // puts "@" before it.
        const QString title = name.isEmpty() ? u'@' + username : name;
        rows << QVariantMap{
            {QStringLiteral("userId"), m.userId},
            {QStringLiteral("username"), username},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), name.isEmpty() ? QString() : u'@' + username},
            {QStringLiteral("letter"), title.left(title.at(0).isHighSurrogate() ? 2 : 1).toUpper()},
            {QStringLiteral("avatarUrl"), bubble::loadableImageUrl(m.avatarUrl.value_or(QString()))},
        };
    }
    return rows;
}

void ChatComposer::insertMention(const QString &username)
{
    const int base = m_selStart < 0 || m_selStart > m_text.size() ? int(m_text.size()) : m_selStart;
    const QRegularExpressionMatch match = mentionPattern().match(m_text.left(base));
    if (!match.hasMatch())
        return;
    // Replaces the typed part and ends it with a space: "hi @an" with "anna" becomes "hi @anna "
    // with the cursor at 9, while the text after the old cursor is kept.
    const QString before = m_text.left(match.capturedStart(0)) + u'@' + username + u' ';
    setText(before + m_text.mid(base), int(before.size()));
    if (m_mentionQuery) {
        m_mentionQuery.reset();
        m_lastCandidates.clear();
        emit mentionsChanged();
    }
}

// ---- State -----------------------------------------------------------------------------------

QString ChatComposer::typingLineFor(const TypingEntries *entry)
{
    if (!entry || entry->isEmpty())
        return {};
    QStringList texts;
    for (const QString &user : entry->keys()) {
        const QString text = entry->value(user).value_or(QString());
        if (!text.isEmpty())
            texts << text;
    }
    return orvel::typingLine(texts);
}

void ChatComposer::stateChanged()
{
    const MessengerState &state = m_deps.state();
    // A group's members feed the mention suggestions; asked for once.
    if (!m_membersRequested && open()) {
        for (const ConversationEntity &c : state.conversations) {
            if (c.id == m_deps.conversationId) {
                if (c.type == u"GROUP") {
                    // Raised before the sink is called, so a state change caused by the request
                    // itself does not ask a second time. Until the conversation shows up as a
                    // group, each new state looks again.
                    m_membersRequested = true;
                    m_deps.sink(LoadGroupMembers{m_deps.conversationId});
                }
                break;
            }
        }
    }
    updateTypingLine();
    const QList<GroupMemberEntity> candidates = mentionCandidates();
    if (candidates != m_lastCandidates) {
        m_lastCandidates = candidates;
        emit mentionsChanged();
    }
}

void ChatComposer::updateTypingLine()
{
    const MessengerState &state = m_deps.state();
    const auto entry = state.typingUsers.constFind(draftKey());
    const QString line =
        typingLineFor(entry == state.typingUsers.cend() ? nullptr : &entry.value());
    if (line != m_typingLine) {
        m_typingLine = line;
        emit typingLineChanged();
    }
}

// Sends the typing-off notice without asking open(), since the timer's handler would keep silent
// in a closed room.
void ChatComposer::endTyping()
{
    m_typingTimer.stop();
    if (m_typingSent) {
        m_typingSent = false;
        m_deps.sink(SendTyping{m_deps.conversationId, false});
    }
}

void ChatComposer::flushDraft()
{
    // An idle timer means that no save is waiting.
    if (!m_draftTimer.isActive())
        return;
    m_draftTimer.stop();
    if (!m_deps.topicId)
        m_deps.sink(SaveDraft{m_deps.conversationId, m_text});
}

} // namespace orvel

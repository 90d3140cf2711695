/*
 * Answers what the call screen's panels ask for, mostly by passing the request to helper objects
 * and checking first that they and the room are there. Adding a participant is a chain: opening
 * the sheet empties m_userResults, a search fills it, and an invitation picks a row from it by
 * index. m_searchGeneration guards that chain, since opening the sheet or searching again raises
 * it and an answer carrying an older number is dropped. The search and the invitation run as
 * detached coroutines, so they look again after their wait whether the controller still exists.
 */
#include "voice_call_controller.h"
#include "voice_call_controller_internal.h"

#include "core/services/call_state_service.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/voice/presentation/controllers/call_chat_session.h"

// What the screen's panels and sheets ask for: recording, the assistant and the translator,
// the room chat, the room link and adding participants.

namespace orvel {

void VoiceCallController::toggleRecording()
{
    m_consent->toggleRecordingWithConsent(false);
}

// Whether the assistant runs is read from m_deps.assistant, while speaking and starting go through
// m_assistant; the two pointers are checked separately.
bool VoiceCallController::assistantActive() const
{
    return m_deps.assistant && m_deps.assistant->running();
}

bool VoiceCallController::assistantSpeaking() const
{
    return m_assistant && m_assistant->speaking();
}

bool VoiceCallController::translationOn() const
{
    return m_translator && m_translator->translationOn();
}

bool VoiceCallController::translationActive() const
{
    return m_translator && m_translator->translationActive();
}

QString VoiceCallController::listeningLanguage() const
{
    return m_translator ? m_translator->listeningLanguage() : QString();
}

void VoiceCallController::showLangPicker()
{
    if (!m_languages || !mounted())
        return;
    // The reset comes before the signal, so a slot that runs directly on the emit already meets
    // the reset languages.
    m_languages->reset();
    emit langPickerRequested();
}

void VoiceCallController::startAssistant()
{
    // A start needs a room and an assistant that is not yet running, so a tap while it runs does
    // nothing.
    if (m_assistant && !m_assistant->running() && m_room)
        runDetached(m_assistant->start(), QStringLiteral("[InCallAssistant] start"));
}

void VoiceCallController::stopAssistant()
{
    if (m_deps.assistant->running())
        runDetached(m_deps.assistant->stop(), QStringLiteral("[InCallAssistant] stop"));
}

// --- room chat -------------------------------------------------------------------------------

RoomChatController *VoiceCallController::chat() const
{
    // Null when there is no chat session or the session has no current chat, so callers test the
    // pointer before use.
    return m_chatSession ? m_chatSession->current() : nullptr;
}

bool VoiceCallController::chatOpen() const
{
    const RoomChatController *c = chat();
    return c && c->isOpen();
}

int VoiceCallController::chatUnread() const
{
    const RoomChatController *c = chat();
    return c ? c->unread() : 0;
}

void VoiceCallController::toggleChat()
{
    if (m_chatSession)
        m_chatSession->toggle();
}

void VoiceCallController::sendChatMessage(const QString &text)
{
    if (m_chatSession && mounted())
        runDetached(m_chatSession->sendDetached(text), QStringLiteral("[VoiceCall] chat send"));
}

void VoiceCallController::retryChatMessage(const QString &clientMsgId)
{
    if (m_chatSession && mounted())
        m_chatSession->retry(clientMsgId);
}

// Gives false without sending when there is no chat session or the screen is gone; otherwise the
// result is the session's own.
QCoro::Task<bool> VoiceCallController::sendChatMessageAsync(QString text)
{
    if (!m_chatSession || !mounted())
        co_return false;
    co_return co_await m_chatSession->send(std::move(text));
}

// --- adding participants ---------------------------------------------------------------------

void VoiceCallController::copyRoomLink()
{
    // A public code wins over the room name, and an empty one counts as absent: with publicCode ""
    // and room "abc" the link ends in /room/abc.
    const QString code = m_route.publicCode && !m_route.publicCode->isEmpty() ? *m_route.publicCode
                         : m_roomName && !m_roomName->isEmpty()              ? *m_roomName
                                                                              : QString();
    // The code becomes one segment of the link's path, so one that is empty or does not pass as a
    // segment gives no link and no notice.
    if (code.isEmpty() || !isSafePathSegment(code))
        return;
    const QString base = m_deps.primaryBase ? m_deps.primaryBase() : QString();
    const QString link = base + QStringLiteral("/room/") + pathSegment(code);
    if (m_deps.copyText)
        m_deps.copyText(link);
    if (alive())
        emit timedNotice(text(QStringLiteral("voiceLinkCopied")), 2000, false);
}

void VoiceCallController::addParticipant()
{
    // The controller's own room name comes first; the call state service fills in when it is unset
    // or empty.
    std::optional<QString> room = m_roomName;
    if (!room || room->isEmpty())
        room = m_deps.calls->roomName();
    if (!room || room->isEmpty() || !mounted())
        return;
    // Raising the number makes a search left from an earlier opening stale, so its late answer
    // cannot fill the emptied sheet.
    m_searchGeneration++;
    m_userResults.clear();
    m_userSearchLoading = false;
    refresh();
    emit addParticipantRequested();
}

void VoiceCallController::searchUsers(const QString &text)
{
    const QString query = text.trimmed();
    // Raised before the length check, so shortening the text also drops the answer to the longer
    // query. If "an" went out as 5, deleting a letter makes it 6 and clears the list, and answer 5
    // is ignored when it arrives.
    const int generation = ++m_searchGeneration;
    if (query.size() < 2) {
        m_userResults.clear();
        refresh();
        return;
    }
    m_userSearchLoading = true;
    refresh();
    runDetached(searchUsersAsync(query, generation), QStringLiteral("[VoiceCall] user search"));
}

QCoro::Task<> VoiceCallController::searchUsersAsync(QString query, int generation)
{
    QPointer<VoiceCallController> self(this);
    Json answer;
    bool ok = false;
    try {
        // Thrown inside the try on purpose: a missing search function ends the same way as a
        // failed request, with ok still false.
        if (!m_deps.searchUsers)
            throw std::runtime_error("no user search");
        QCoro::Task<Json> searching = m_deps.searchUsers(query);
        answer = co_await std::move(searching);
        ok = true;
    } catch (const std::exception &e) {
        qCDebug(lcVoiceCall).noquote() << "[VoiceCall] user search failed: " + QString::fromUtf8(e.what());
    }
    // A newer query owns the sheet now: its answer decides what is shown.
    if (!self || !mounted() || generation != m_searchGeneration)
        co_return;
    // After a failure the earlier rows stay as they are and only the loading state ends.
    if (ok) {
        QVariantList rows;
        // The answer may be a bare array or an object holding it under "users"; any other shape
        // counts as an empty list.
        const Json &list = answer.is_array() ? answer
                           : answer.is_object() && answer.contains("users") ? answer.at("users")
                                                                             : Json::array();
        if (list.is_array()) {
            for (const Json &u : list) {
                const std::optional<QString> id = stringAt(u, "id");
                // An invitation is sent by id, so an entry without one is left out of the rows.
                if (!id || id->isEmpty())
                    continue;
                const QString email = stringAt(u, "email").value_or(QString());
                const QString username = stringAt(u, "username").value_or(QString());
                QStringList parts;
                // Missing or empty parts are skipped: a first name "Ann" alone gives the title
                // "Ann", and with neither part the email becomes the title.
                for (const char *key : {"firstName", "lastName"})
                    if (const auto part = stringAt(u, key); part && !part->isEmpty())
                        parts << *part;
                const QString name = parts.join(u' ');
                rows << QVariantMap{{QStringLiteral("id"), *id},
                                    {QStringLiteral("title"), name.isEmpty() ? email : name},
                                    {QStringLiteral("subtitle"),
                                     username.isEmpty() ? QString() : u'@' + username},
                                    {QStringLiteral("username"), username},
                                    {QStringLiteral("email"), email}};
            }
        }
        m_userResults = rows;
    }
    m_userSearchLoading = false;
    refresh();
}

void VoiceCallController::inviteUser(int row)
{
    // The row is an index into the results as they are now. The chosen entry is passed by value,
    // so a later search cannot change who gets invited.
    if (row < 0 || row >= m_userResults.size())
        return;
    runDetached(inviteUserAsync(m_userResults.at(row).toMap()), QStringLiteral("[VoiceCall] invite"));
}

QCoro::Task<> VoiceCallController::inviteUserAsync(QVariantMap user)
{
    std::optional<QString> room = m_roomName;
    if (!room || room->isEmpty())
        room = m_deps.calls->roomName();
    if (!room || room->isEmpty() || !mounted())
        co_return;
    // Found like the room name, but a missing conversation does not stop the invitation; it is
    // sent as an empty string.
    std::optional<QString> conversation = m_lineConversation;
    if (!conversation || conversation->isEmpty())
        conversation = m_deps.calls->conversationId();
    QPointer<VoiceCallController> self(this);
    // Copied before the wait, so the join and the invitation name the same room even if m_roomName
    // changes meanwhile.
    const QString roomName = *room;
    try {
        // The join request has to succeed first; when it throws, the user sees the reason if the
        // screen is still up, and no invitation goes out.
        QCoro::Task<Json> joining = m_deps.post(
            QStringLiteral("/voice/rooms/") + pathSegment(roomName) + QStringLiteral("/join"),
            Json::object());
        co_await std::move(joining);
    } catch (const std::exception &e) {
        if (self && mounted()) {
            const QString reason = m_deps.describeError ? m_deps.describeError(e)
                                                        : QString::fromUtf8(e.what());
            emit toast(text(QStringLiteral("errorWithMessage"), reason), 4000, true);
        }
        co_return;
    }
    // From here only the controller has to exist: the invitation still goes out when the screen
    // closed during the join, and just the toast is left out.
    if (!self)
        co_return;
    m_deps.realtime->sendParticipantInvite(conversation.value_or(QString()), roomName,
                                           user.value(QStringLiteral("id")).toString());
    if (!mounted())
        co_return;
    const QString username = user.value(QStringLiteral("username")).toString();
    const QString recipient =
        username.isEmpty() ? user.value(QStringLiteral("email")).toString() : u'@' + username;
    emit toast(text(QStringLiteral("voiceInvitationSent"), recipient), 4000, false);
}

} // namespace orvel

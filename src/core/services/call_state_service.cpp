/*
 * Tracks the calls the client is in as a list of lines, with the active one named by m_activeRoom
 * and the others normally on hold with microphone and camera off. Lines enter through setRoom(),
 * directly or at the end of a background connect, and leave through endLine(), endCall() or
 * notifyEnded(). A generation counter lets those last two cancel a connect that is still waiting
 * on the network. The object may be destroyed while a coroutine is suspended, so coroutines that
 * use members after an await check a QPointer to it first.
 */
#include "call_state_service.h"

#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"
#include "core/media/room_settings.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "core/utils/exception_text.h"

#include <QLoggingCategory>
#include <QPointer>
#include <coroutine>
#include <vector>

Q_LOGGING_CATEGORY(lcCallState, "orvel.callstate")

namespace orvel {

// The result of one background connect, shared by everybody who waits for it.
class CallStateService::Completion
{
public:
    bool done = false;
    bool value = false;

    // Only the first call counts; a later one changes neither the value nor the waiters.
    void complete(bool v)
    {
        if (done)
            return;
        done = true;
        value = v;
        // The list is moved out before anything is resumed, because a resumed coroutine runs right
        // here and may touch this object again. As done is already true, a wait() made from there
        // returns at once instead of queueing.
        const auto waiters = std::exchange(m_waiters, {});
        for (std::coroutine_handle<> h : waiters)
            h.resume();
    }
    // The awaiter keeps a plain pointer, so whoever awaits must hold a shared_ptr to the
    // Completion until it resumes, as the callers below do with a local copy.
    auto wait()
    {
        struct Awaiter
        {
            Completion *c;
            bool await_ready() const noexcept { return c->done; }
            void await_suspend(std::coroutine_handle<> h) { c->m_waiters.push_back(h); }
            bool await_resume() const noexcept { return c->value; }
        };
        return Awaiter{this};
    }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace {

// Not owned: setInstance() stores it and the destructor clears it, so instance() does not return a
// destroyed service.
CallStateService *g_registered = nullptr;

// Switches a line's microphone back on unless it was off before the hold; failures ignored.
QCoro::Task<> restoreMicrophone(std::shared_ptr<CallLine> line)
{
    if (line->mutedBeforeHold || !line->room)
        co_return;
    LocalParticipant *local = line->room->localParticipant();
    if (!local)
        co_return;
    try {
        co_await local->setMicrophoneEnabled(true);
    } catch (const std::exception &e) {
        qCDebug(lcCallState).noquote()
            << "[CallState] microphone on failed, room=" + line->roomName + ": " + exceptionText(e);
    }
}

} // namespace

CallStateService::CallStateService() : CallStateService(Deps{}) {}

CallStateService::CallStateService(Deps deps, QObject *parent)
    : QObject(parent), m_deps(deps)
{
}

CallStateService::~CallStateService()
{
    if (g_registered == this)
        g_registered = nullptr;
}

CallStateService &CallStateService::instance()
{
    if (g_registered)
        return *g_registered;
    // Fallback while no service is registered, built from default Deps. It is a separate object,
    // so lines stored in it are not seen by a service registered later.
    static CallStateService unconfigured;
    return unconfigured;
}

void CallStateService::setInstance(CallStateService *service)
{
    g_registered = service;
}

Clock &CallStateService::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::instance();
}

std::shared_ptr<CallLine> CallStateService::line(const QString &roomName) const
{
    // The shared_ptr handed out keeps the line alive for a coroutine even when it is removed from
    // the list meanwhile.
    for (const auto &l : m_lines)
        if (l->roomName == roomName)
            return l;
    return nullptr;
}

std::shared_ptr<CallLine> CallStateService::activeLine() const
{
    return m_activeRoom ? line(*m_activeRoom) : nullptr;
}

std::shared_ptr<MediaRoom> CallStateService::room() const
{
    const auto l = activeLine();
    return l ? l->room : nullptr;
}

std::optional<QString> CallStateService::roomName() const
{
    const auto l = activeLine();
    return l ? std::optional<QString>(l->roomName) : std::nullopt;
}

std::optional<QString> CallStateService::conversationId() const
{
    const auto l = activeLine();
    return l ? l->conversationId : std::nullopt;
}

std::optional<QString> CallStateService::e2eeKey() const
{
    const auto l = activeLine();
    return l ? l->e2eeKey : std::nullopt;
}

std::optional<QString> CallStateService::lkToken() const
{
    const auto l = activeLine();
    return l ? std::optional<QString>(l->token) : std::nullopt;
}

// Makes the room the active line, adding it or replacing the line of the same name. It does not
// put the previously active line on hold; the background connect does that itself before it gets
// here.
void CallStateService::setRoom(std::shared_ptr<MediaRoom> room, const QString &roomName,
                               const std::optional<QString> &conversationId,
                               const std::optional<QString> &e2eeKey, const QString &token,
                               const std::optional<QString> &calleeName)
{
    auto fresh = std::make_shared<CallLine>();
    fresh->room = std::move(room);
    fresh->roomName = roomName;
    fresh->conversationId = conversationId;
    fresh->e2eeKey = e2eeKey;
    fresh->token = token;
    fresh->calleeName = calleeName;
    bool replaced = false;
    for (auto &l : m_lines) {
        if (l->roomName == roomName) {
            // A reconnect renews the line: the recording the user started in the room goes on.
            fresh->ownRecording = l->ownRecording;
            // The new line takes the old one's index, which matters because the first line in the
            // list is promoted when the active call ends. It is a new object, so code still
            // holding the old shared_ptr can tell by pointer comparison that the line was renewed.
            l = fresh;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_lines << fresh;
    m_activeRoom = roomName;
    emit callPresenceChanged(true);
    emit activeRoomChanged(roomName);
}

QCoro::Task<> CallStateService::holdLine(std::shared_ptr<CallLine> held)
{
    LocalParticipant *local = held->room ? held->room->localParticipant() : nullptr;
    // Must be read before the microphone is switched off below, or every line would look muted and
    // stay silent after the hold. A line without a local participant counts as muted, so
    // restoreMicrophone() leaves it alone.
    held->mutedBeforeHold = !(local && local->isMicrophoneEnabled());
    held->isHeld = true;
    if (!local)
        co_return;
    // The participant can disappear while the microphone switch is awaited; the camera is then
    // skipped.
    QPointer<LocalParticipant> guard(local);
    try {
        co_await local->setMicrophoneEnabled(false);
        if (guard)
            co_await guard->setCameraEnabled(false);
    } catch (const std::exception &e) {
        qCDebug(lcCallState).noquote()
            << "[CallState] hold switch failed, room=" + held->roomName + ": " + exceptionText(e);
    }
}

// Puts the active line on hold, then makes the named one active and restores its microphone. When
// the named line is already active the hold is skipped, but both signals are still sent.
QCoro::Task<> CallStateService::holdAndSwitch(QString roomName)
{
    QPointer<CallStateService> self(this);
    if (const auto active = activeLine(); active && active->roomName != roomName) {
        co_await holdLine(active);
        if (!self)
            co_return;
    }
    // Looked up only after the hold has finished, since lines can be added, replaced or ended
    // during that await.
    const auto target = line(roomName);
    if (!target)
        co_return;
    target->isHeld = false;
    m_activeRoom = roomName;
    co_await restoreMicrophone(target);
    if (!self)
        co_return;
    emit callPresenceChanged(true);
    emit activeRoomChanged(roomName);
}

// Ends one line, active or held. With A active and B held, ending A promotes B, while ending B
// leaves A active and only reports that calls are still present.
QCoro::Task<> CallStateService::endLine(QString roomName)
{
    QPointer<CallStateService> self(this);
    std::shared_ptr<CallLine> removed;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i]->roomName == roomName) {
            // Taken off the list before the disconnect is awaited, so lookups and the line limit
            // stop counting it at once; the local pointer keeps the room alive until it has been
            // left.
            removed = m_lines.takeAt(i);
            break;
        }
    }
    clearAnsweredState(roomName);
    if (removed && removed->room) {
        try {
            co_await removed->room->disconnectRoom();
        } catch (const std::exception &e) {
            qCDebug(lcCallState).noquote()
                << "[CallState] disconnect failed, room=" + roomName + ": " + exceptionText(e);
        }
        if (!self)
            co_return;
    }
    // Checked after the disconnect, so a switch to another line made during the wait is respected
    // and nothing is promoted over it.
    if (m_activeRoom == roomName) {
        if (m_lines.isEmpty()) {
            m_activeRoom.reset();
            emit activeRoomChanged(QString());
        } else {
            const auto first = m_lines.first();
            m_activeRoom = first->roomName;
            first->isHeld = false;
            co_await restoreMicrophone(first);
            if (!self)
                co_return;
            emit activeRoomChanged(first->roomName);
        }
    }
    emit callPresenceChanged(!m_lines.isEmpty());
}

QCoro::Task<> CallStateService::endCall()
{
    // All state is emptied and announced before the first disconnect, so listeners need not wait
    // for the network. From here the loop uses only this local list and no members, which is why
    // it needs no check that the service still exists.
    const auto lines = std::exchange(m_lines, {});
    m_activeRoom.reset();
    m_backgroundConnecting = false;
    // Cancels a running background connect. If it started as generation 4, this makes the counter
    // 5, and its next comparison fails, so it gives up instead of adding a line after the hang-up.
    ++m_generation;
    m_answeredElsewhere.clear();
    m_selfAnswered.clear();
    emit callPresenceChanged(false);
    emit activeRoomChanged(QString());
    for (const auto &l : lines) {
        if (!l->room)
            continue;
        try {
            co_await l->room->disconnectRoom();
        } catch (const std::exception &e) {
            qCDebug(lcCallState).noquote()
                << "[CallState] disconnect failed, room=" + l->roomName + ": " + exceptionText(e);
        }
    }
}

// Drops the active line without disconnecting its room and promotes the first one left. With no
// active room, all lines are dropped. This is not a coroutine, so the microphone is restored
// detached; that task holds its own reference to the line.
void CallStateService::notifyEnded()
{
    if (!m_activeRoom) {
        m_lines.clear();
    } else {
        const QString active = *m_activeRoom;
        m_lines.removeIf([&](const auto &l) { return l->roomName == active; });
        if (!m_lines.isEmpty()) {
            const auto first = m_lines.first();
            m_activeRoom = first->roomName;
            first->isHeld = false;
            // The promoted line was held with its microphone off; without this it would stay
            // silent although it is now the call in progress.
            runDetached(restoreMicrophone(first), QStringLiteral("[CallState] notifyEnded"));
        } else {
            m_activeRoom.reset();
        }
    }
    m_backgroundConnecting = false;
    ++m_generation;
    emit callPresenceChanged(!m_lines.isEmpty());
}

void CallStateService::setScreen(QObject *screen, std::function<std::optional<QString>()> shownRoom)
{
    // Removing first keeps a single entry per screen, so registering again replaces the old
    // callback.
    clearScreen(screen);
    m_screens.append(Screen{screen, std::move(shownRoom)});
}

void CallStateService::clearScreen(QObject *screen)
{
    // Entries whose screen has become null are swept out on the same pass.
    m_screens.removeIf([screen](const Screen &s) { return !s.screen || s.screen == screen; });
}

bool CallStateService::shownByScreen(const QString &roomName) const
{
    // A screen that currently shows no room returns an empty optional, which equals no room name.
    for (const Screen &s : m_screens)
        if (s.screen && s.shownRoom && s.shownRoom() == roomName)
            return true;
    return false;
}

void CallStateService::clearAnsweredState(const QString &room)
{
    m_answeredElsewhere.remove(room);
    m_selfAnswered.remove(room);
}

void CallStateService::markOutgoing(const QString &calleeId, const std::optional<QString> &room)
{
    m_outgoingCalleeId = calleeId;
    m_outgoingRoom = room;
}

void CallStateService::clearOutgoing(const std::optional<QString> &peerId)
{
    // With a peer given, only the outgoing call to that peer is cleared, so news about someone
    // else leaves it in place; without one it is cleared unconditionally.
    if (peerId && peerId != m_outgoingCalleeId)
        return;
    m_outgoingCalleeId.reset();
    m_outgoingRoom.reset();
}

// Waits for the running connect and returns its outcome. With none running it answers at once
// whether there is any line.
QCoro::Task<bool> CallStateService::waitForBackgroundConnect()
{
    if (m_backgroundConnecting && m_completion) {
        // This copy keeps the Completion alive, since settle() drops the member before it resumes
        // the waiters.
        const auto completion = m_completion;
        co_return co_await completion->wait();
    }
    co_return hasLines();
}

void CallStateService::settle(const std::shared_ptr<Completion> &completion, bool value)
{
    // A newer connect may have stored its own Completion by now, and that one must stay. The
    // member is cleared before completing, so a resumed waiter does not find the finished one.
    if (m_completion == completion)
        m_completion.reset();
    completion->complete(value);
}

// Throws when there is no HTTP client; the background connect turns that into its failure path.
QCoro::Task<Json> CallStateService::requestJoin(QString roomName)
{
    if (!m_deps.dio)
        throw std::runtime_error("no HTTP client");
    const QString path = QStringLiteral("/voice/rooms/") + pathSegment(roomName) +
                         QStringLiteral("/join");
    const Json body = Json::object();
    co_return co_await m_deps.dio->post(path, body);
}

QCoro::Task<bool> CallStateService::connectInBackground(QString roomName, QString conversationId,
                                                        std::optional<QString> e2eeKey)
{
    // The order of the checks matters: a room that already has a line succeeds even at the line
    // limit, and only then can the limit refuse. A call made during a running connect waits for
    // that one's result instead of starting a second.
    if (line(roomName))
        co_return true;
    if (lineCount() >= kMaxLines)
        co_return false;
    if (m_backgroundConnecting) {
        const auto running = m_completion;
        if (!running)
            co_return false;
        co_return co_await running->wait();
    }
    co_return co_await runBackgroundConnect(std::move(roomName), std::move(conversationId),
                                            std::move(e2eeKey));
}

// Holds the active call, asks the server for a token, connects the media room, stores the line,
// then sets microphone and audio route. The generation taken at the start is compared after the
// join and after the connect, the two long waits during which the user may hang up.
QCoro::Task<bool> CallStateService::runBackgroundConnect(QString roomName, QString conversationId,
                                                         std::optional<QString> e2eeKey)
{
    QPointer<CallStateService> self(this);
    m_backgroundConnecting = true;
    const auto completion = std::make_shared<Completion>();
    m_completion = completion;
    const quint64 generation = ++m_generation;

    std::shared_ptr<CallLine> held;
    std::shared_ptr<MediaRoom> room;
    QString failure;
    try {
        if (const auto active = activeLine()) {
            held = active;
            co_await holdLine(active);
            if (!self)
                co_return false;
        }
        // Checked inside the try, after the hold, so a bad name takes the same path as a network
        // error and the held call is resumed.
        if (!isSafePathSegment(roomName))
            throw std::runtime_error("invalid room name");
        const Json answer = co_await requestJoin(roomName);
        if (!self)
            co_return false;
        // Nothing has been connected yet, so there is no room to leave. m_backgroundConnecting is
        // not touched, because it may already belong to a newer connect.
        if (m_generation != generation) {
            qCInfo(lcCallState).noquote()
                << "[CallState] connectInBackground cancelled after join, room=" + roomName;
            settle(completion, false);
            co_return false;
        }
        const std::optional<QString> token = stringAt(answer, "token");
        if (!token)
            throw std::runtime_error("join answer without a token");
        if (!m_deps.rooms || !m_deps.endpoints)
            throw std::runtime_error("no media client");
        room = m_deps.rooms->createRoom(callRoomOptions(e2eeKey));
        const ConnectOptions options;
        co_await room->connectRoom(mediaUrl(m_deps.endpoints->mediaBaseUrl()), *token, options);
        if (!self)
            co_return false;
        if (m_generation == generation) {
            // From here line() finds the room and the call counts as established; microphone and
            // audio route problems below are tolerated and do not undo it.
            setRoom(room, roomName, conversationId, e2eeKey, *token);
            if (LocalParticipant *local = room->localParticipant()) {
                try {
                    co_await local->setMicrophoneEnabled(true);
                } catch (const std::exception &) {
                }
            }
            co_await clock().sleep(500);
            if (!self)
                co_return false;
            try {
                // A missing audio channel is thrown only to reach the handler below, which logs it
                // and lets the connect succeed.
                if (!m_deps.audio)
                    throw std::runtime_error("no audio channel");
                co_await m_deps.audio->setAudioOutput(QStringLiteral("earpiece"));
                co_await room->setSpeakerphoneOn(false);
            } catch (const std::exception &e) {
                qCDebug(lcCallState).noquote()
                    << "[CallState] connectInBackground audio route: " + exceptionText(e);
            }
            if (!self)
                co_return false;
            qCInfo(lcCallState).noquote()
                << QStringLiteral("[CallState] connectInBackground OK, room=%1, e2ee=%2, lines=%3")
                       .arg(roomName, e2eeKey ? QStringLiteral("true") : QStringLiteral("false"))
                       .arg(lineCount());
            // Cleared before the waiters resume, so one that starts another connect straight away
            // is not taken for a latecomer to this one.
            m_backgroundConnecting = false;
            settle(completion, true);
            co_return true;
        }
        qCInfo(lcCallState).noquote()
            << "[CallState] connectInBackground cancelled after connect, room=" + roomName;
    } catch (const std::exception &e) {
        // Only the text is kept here, because C++ does not allow co_await inside a catch handler
        // and the recovery below has to await.
        failure = exceptionText(e);
    }
    if (!self)
        co_return false;
    // A null text means no exception was thrown. The only way to arrive here like that is the
    // cancellation after the connect, so room is set.
    if (failure.isNull()) {
        // Cancelled after the connect: the room joined for nothing is left again.
        try {
            co_await room->disconnectRoom();
        } catch (const std::exception &) {
        }
        if (self)
            settle(completion, false);
        co_return false;
    }
    qCWarning(lcCallState).noquote() << "[CallState] connectInBackground failed: " + failure;
    // If the generation has moved on, the flag may describe a newer connect and must be left as it
    // is.
    if (m_generation == generation)
        m_backgroundConnecting = false;
    // The call that was held for this one goes on: un-hold it rather than leave it silent.
    if (held && m_generation == generation && activeLine() == held && held->isHeld) {
        // Reached only if nobody cancelled, switched or renewed the line in the meantime;
        // otherwise this could open the microphone of a call the user has left or put aside.
        held->isHeld = false;
        co_await restoreMicrophone(held);
        if (!self)
            co_return false;
    }
    // Waiters hear of the failure only after the earlier call has been given its microphone back.
    settle(completion, false);
    co_return false;
}

} // namespace orvel

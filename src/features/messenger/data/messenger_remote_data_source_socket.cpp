// The realtime side of MessengerRemoteDataSource: building and rebuilding the socket, endpoint
// fall-back, re-joins, the listened events and the emitting operations.
#include "messenger_remote_data_source.h"

#include "core/api/endpoint_service.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "features/billing/data/billing_socket_listener.h"
#include "socket_token_source.h"

#include <QPointer>
#include <QUrl>

namespace orvel {

namespace {

// Socket.IO namespace that rebuild() puts into the options of every socket it builds.
const QString kNamespace = QStringLiteral("/messenger");
// Wait between reopening an existing but disconnected socket and emitting the call invite on it,
// see sendCallInvite().
constexpr qint64 kCallInviteDelayMs = 500;
// Count of "connect_error" events without a successful connect between them at which
// onConnectError() asks for another endpoint.
constexpr int kFailuresBeforeFallback = 3;

// Used in log lines. It keeps "no socket" ("null") apart from "socket exists but is not connected"
// ("false").
QString connectedFlag(const SocketIoClient *socket)
{
    if (!socket)
        return QStringLiteral("null");
    return socket->isConnected() ? QStringLiteral("true") : QStringLiteral("false");
}

// Errors name the JSON type, never the value: payloads may carry keys and tokens.
[[noreturn]] void wrongType(const std::string &what, const Json &value)
{
    // The expected type follows from the name: "payload" means object, any other name means text.
    // wrongType("roomName", 5) gives "roomName: expected text, got number".
    throw JsonFormatError(what + ": expected " + (what == "payload" ? "object" : "text") +
                          ", got " + value.type_name());
}

// "roomName" of a call event: absent or null gives the empty text.
QString roomNameOf(const Json &payload)
{
    // Throws on a payload that is not an object and on a roomName of another type, so callers run
    // it inside a try block. Only a missing or null name is tolerated.
    if (!payload.is_object())
        wrongType("payload", payload);
    const auto it = payload.find("roomName");
    if (it == payload.end() || it->is_null())
        return QString();
    if (!it->is_string())
        wrongType("roomName", *it);
    return toQString(it->get<std::string>());
}

// The text form of a value: a text as it is, anything else as JSON.
QString textForm(const Json &value)
{
    // Json("busy") gives busy without quotes, while the number 42 gives "42" and an object gives
    // its JSON text.
    return value.is_string() ? toQString(value.get<std::string>()) : dumpJson(value);
}

Json idPayload(const char *key, const QString &value)
{
    return Json{{key, toStd(value)}};
}

} // namespace

// Builds an instance without endpoints or token source. rebuild() then logs and returns before
// creating a socket, so the emitting operations have nowhere to send and drop their payloads.
MessengerRemoteDataSource::MessengerRemoteDataSource(DioClient &dio, QObject *parent)
    : QObject(parent), m_dio(dio), m_clock(Clock::instance())
{
}

// The services are kept by address or reference, not owned, so they must outlive this object. An
// empty socketFactory is replaced by one that builds a real SocketIoClient.
MessengerRemoteDataSource::MessengerRemoteDataSource(DioClient &dio, EndpointService &endpoints,
                                                     SocketTokenSource &tokens, Clock &clock,
                                                     SocketFactory socketFactory,
                                                     BillingListenerLookup billingListener,
                                                     QObject *parent)
    : QObject(parent), m_dio(dio), m_endpoints(&endpoints), m_tokens(&tokens), m_clock(clock),
      m_socketFactory(std::move(socketFactory)), m_billingListener(std::move(billingListener))
{
    if (!m_socketFactory) {
        // The clock is captured by reference, since the factory is stored and runs again on each
        // rebuild.
        m_socketFactory = [&clock](const SocketIoClient::Options &options,
                                   SocketIoClient::AuthProvider auth) {
            return std::make_unique<SocketIoClient>(options, std::move(auth), clock);
        };
    }
    // Queued: a fall-back reported from inside a socket's handler rebuilds after it returned.
    m_endpointConnection = QObject::connect(
        &endpoints, &EndpointService::activeUrlChanged, this, [this] { onEndpointChanged(); },
        Qt::QueuedConnection);
}

// Signals are disconnected before the socket is disposed, so nothing it raises while closing
// reaches an object under destruction. Unlike disposeSocket(), the socket is deleted here at once,
// because its handlers hold a raw pointer to this object.
MessengerRemoteDataSource::~MessengerRemoteDataSource()
{
    m_disposed = true;
    if (m_rebuildTimer)
        m_clock.cancel(m_rebuildTimer);
    if (m_socket) {
        QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
        m_socket->dispose();
        m_socket.reset();
    }
}

bool MessengerRemoteDataSource::isConnected() const
{
    return m_socket && m_socket->isConnected();
}

// An explicit connect starts with a clean refusal count and so gets one token renewal of its own.
// The rebuild after a renewal skips this reset, which is what ends the cycle at a second refusal.
// The name hides QObject::connect, so signal wiring in this class has to be qualified.
void MessengerRemoteDataSource::connect(const QString &token)
{
    m_authRefusals = 0;
    rebuild(token);
}

// Replaces the socket with a fresh one for the current endpoint. The joined conversations and the
// error and refusal counters are left alone, so onConnected() can re-join and onRefused() can
// recognise a repeat.
void MessengerRemoteDataSource::rebuild(const QString &token)
{
    if (m_disposed)
        return;
    if (!m_endpoints) {
        qCDebug(lcSocket).noquote() << "[Socket] connect(): no realtime connection configured";
        return;
    }
    // onEndpointChanged() passes m_lastToken itself by reference, so m_lastToken must not be reset
    // while token is still read further down.
    m_lastToken = token;
    qCDebug(lcSocket).noquote() << "[Socket] connect(): rebuilding socket (old connected=" +
                                       connectedFlag(m_socket.get()) + ")";
    // Zero means no timer is pending. Cancelling here keeps a rebuild scheduled by an earlier
    // renewal from replacing the socket built now.
    if (m_rebuildTimer)
        m_clock.cancel(std::exchange(m_rebuildTimer, 0));
    disposeSocket();
    // Each build has its own number. Coroutines started for an earlier one compare it after their
    // wait and give up when it differs.
    ++m_build;
    m_refused = false;

    SocketIoClient::Options options;
    options.baseUrl = QUrl(m_endpoints->baseUrl());
    options.nsp = kNamespace;
    options.timeoutMs = 10000;
    options.reconnectionDelayMs = 1000;
    options.reconnectionDelayMaxMs = 30000;
    const quint64 build = m_build;
    // Shared so that the provider can be asked many times yet hand out this token once:
    // credentialsFor() empties it at the first request, and later requests go to the token source.
    auto firstToken = std::make_shared<std::optional<QString>>(token);
    m_socket = m_socketFactory(
        options, [this, firstToken, build] { return credentialsFor(firstToken, build); });
    // Handlers and the billing listener are attached before open(), so no event of the new
    // connection can arrive unheard. attachBilling() registers on m_socket, so it must follow the
    // assignment above.
    registerHandlers(*m_socket, options.baseUrl);
    attachBilling();
    m_socket->open();
}

// Supplies the credentials for a connection attempt. The first attempt takes the token given to
// rebuild() unchecked; later ones read the stored token and renew it when it is missing, empty or
// due. firstToken is taken by value, so the coroutine frame keeps it alive across the wait.
QCoro::Task<SocketIoClient::Credentials>
MessengerRemoteDataSource::credentialsFor(std::shared_ptr<std::optional<QString>> firstToken,
                                          quint64 build)
{
    using Credentials = SocketIoClient::Credentials;
    if (*firstToken) {
        // Copied before the reset, which destroys the text inside the optional.
        const QString token = **firstToken;
        firstToken->reset();
        m_lastToken = token;
        co_return Credentials::ready(Json{{"token", toStd(token)}});
    }
    // The object may be destroyed during the renewal below. The guard is tested before any member
    // is touched again.
    QPointer<MessengerRemoteDataSource> self(this);
    std::optional<QString> token = m_tokens->accessToken();
    if (!token || token->isEmpty() || tokenNeedsRenewal(*token, m_clock.nowUtc())) {
        token = co_await m_tokens->renewAccessToken();
        // A changed build number means the socket that asked has been replaced or dropped, so a
        // token for it is of no use and m_lastToken stays as the newer build left it.
        if (!self || m_disposed || build != m_build)
            co_return Credentials::none();
        if (!token || token->isEmpty()) {
            // A renewal without a result has two meanings. With a session still present it counts
            // as temporary and the answer is "later"; without one there is nothing to sign in
            // with, and the answer is "none".
            if (m_tokens->hasSession()) {
                qCDebug(lcSocket).noquote() << "[Socket] token renewal failed; trying again later";
                co_return Credentials::later();
            }
            qCDebug(lcSocket).noquote() << "[Socket] no access token; connection stopped";
            co_return Credentials::none();
        }
    }
    // Remembered so that a change of endpoint rebuilds with the newest token rather than the one
    // first passed to connect().
    m_lastToken = *token;
    co_return Credentials::ready(Json{{"token", toStd(*token)}});
}

// Leaves m_socket null, with no effect if it already is. The signal connections go first, so a
// refusal raised during disposal does not start a renewal.
void MessengerRemoteDataSource::disposeSocket()
{
    if (!m_socket)
        return;
    QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
    m_socket->dispose();
    // Possibly called from one of its own handlers: it goes once they have returned.
    m_socket.release()->deleteLater();
}

// Ends the connection and forgets everything tied to it. Unlike rebuild() it also clears the
// joined conversations, so a later connect does not re-join those of the previous sign-in.
void MessengerRemoteDataSource::disconnect()
{
    if (m_rebuildTimer)
        m_clock.cancel(std::exchange(m_rebuildTimer, 0));
    // Makes a renewal still in flight stale; otherwise it could finish after this call and
    // schedule a new socket.
    ++m_build;
    disposeSocket();
    // Without a last token onEndpointChanged() does nothing, so an endpoint change does not reopen
    // a connection that was closed on purpose.
    m_lastToken.reset();
    m_joinedConversationIds.clear();
    m_joinedSet.clear();
    m_connectErrorCount = 0;
    m_authRefusals = 0;
    m_refused = false;
}

// Final, unlike disconnect(): with m_disposed set, rebuild() returns at once and later connects
// have no effect.
void MessengerRemoteDataSource::dispose()
{
    disconnect();
    m_disposed = true;
    QObject::disconnect(m_endpointConnection);
}

// Goes through connect() and not rebuild(), so the new endpoint starts with no refusals counted
// against it.
void MessengerRemoteDataSource::onEndpointChanged()
{
    if (m_disposed || !m_lastToken)
        return;
    connect(*m_lastToken);
}

// Wires one socket's events to this object's signals. It runs for each new socket, since the
// handlers belong to the socket and go with it. base is the address of that same build.
void MessengerRemoteDataSource::registerHandlers(SocketIoClient &socket, const QUrl &base)
{
    // Forwards an event's JSON unchanged to the given signal. Payloads that are not objects are
    // dropped without a log line, so the listeners of these signals can rely on getting an object.
    const auto mapEvent = [this, &socket](const char *name,
                                          void (MessengerRemoteDataSource::*stream)(const Json &)) {
        socket.on(QString::fromLatin1(name), [this, stream](const Json &payload) {
            if (payload.is_object())
                emit(this->*stream)(payload);
        });
    };
    // Registers an empty handler: the event is accepted and raises no signal.
    const auto ignored = [&socket](const char *name) {
        socket.on(QString::fromLatin1(name), [](const Json &) {});
    };

    // File addresses in the message are resolved against base, captured by value because the
    // handler outlives this call. A message that fails to parse is logged and goes no further.
    socket.on(QStringLiteral("new_message"), [this, base](const Json &payload) {
        try {
            if (!payload.is_object())
                wrongType("payload", payload);
            const MessageEntity message =
                withResolvedFileAddresses(MessageEntity::fromJson(payload), base);
            emit messageStream(message);
        } catch (const std::exception &e) {
            qCDebug(lcSocket).noquote()
                << "[Socket] new_message parse error: " + QString::fromUtf8(e.what());
        }
    });
    mapEvent("call_invite", &MessengerRemoteDataSource::callInviteStream);
    // A missing or null roomName still raises the signal, with an empty text, so listeners must
    // cope with an unnamed room. A roomName of another type raises nothing.
    socket.on(QStringLiteral("call_ended"), [this](const Json &payload) {
        try {
            const QString roomName = roomNameOf(payload);
            qCDebug(lcSocket).noquote() << "[Socket] call_ended received: roomName=" + roomName;
            emit callEndedStream(roomName);
        } catch (const std::exception &e) {
            qCDebug(lcSocket).noquote()
                << "[Socket] call_ended parse error: " + QString::fromUtf8(e.what());
        }
    });
    mapEvent("message_updated", &MessengerRemoteDataSource::messageUpdatedStream);
    mapEvent("messages_read", &MessengerRemoteDataSource::messagesReadStream);
    mapEvent("conversation_read", &MessengerRemoteDataSource::conversationReadStream);
    // Reads the payload by the same rules as "call_ended", but a malformed one is dropped without
    // a log line.
    socket.on(QStringLiteral("call_answered"), [this](const Json &payload) {
        try {
            emit callAnsweredStream(roomNameOf(payload));
        } catch (const std::exception &) {
        }
    });
    socket.on(QStringLiteral("call_ai_twin_offer"), [this](const Json &payload) {
        if (!payload.is_object()) {
            qCDebug(lcSocket).noquote()
                << QStringLiteral(
                       "[Socket] call_ai_twin_offer parse error: expected object, got ") +
                       QString::fromLatin1(payload.type_name());
            return;
        }
        emit callAiTwinOfferStream(payload);
    });
    mapEvent("call_ai_twin_joined", &MessengerRemoteDataSource::callAiTwinJoinedStream);
    mapEvent("call_ai_twin_left", &MessengerRemoteDataSource::callAiTwinLeftStream);
    mapEvent("group_updated", &MessengerRemoteDataSource::groupUpdatedStream);
    mapEvent("group_member_added", &MessengerRemoteDataSource::groupMemberAddedStream);
    mapEvent("group_member_removed", &MessengerRemoteDataSource::groupMemberRemovedStream);
    mapEvent("group_role_changed", &MessengerRemoteDataSource::groupRoleChangedStream);
    mapEvent("group_created", &MessengerRemoteDataSource::groupCreatedStream);
    mapEvent("group_deleted", &MessengerRemoteDataSource::groupDeletedStream);
    mapEvent("group_call_started", &MessengerRemoteDataSource::groupCallStartedStream);
    // One event name serves two kinds of call, told apart by the presence of the key.
    // {"groupCallId": null} still goes to gcEndedStream, since contains() does not look at the
    // value.
    socket.on(QStringLiteral("group_call_ended"), [this](const Json &payload) {
        if (!payload.is_object())
            return;
        if (payload.contains("groupCallId"))
            emit gcEndedStream(payload);
        else
            emit groupCallEndedStream(payload);
    });
    ignored("group_call_invite");
    mapEvent("group_call_status", &MessengerRemoteDataSource::gcStatusStream);
    ignored("group_call_joined");
    ignored("group_call_left");
    mapEvent("group_call_kicked", &MessengerRemoteDataSource::gcKickedStream);
    mapEvent("group_call_mute_request", &MessengerRemoteDataSource::gcMuteRequestStream);
    mapEvent("group_call_host_changed", &MessengerRemoteDataSource::gcHostChangedStream);
    mapEvent("message_pinned", &MessengerRemoteDataSource::messagePinnedStream);
    mapEvent("conversation_state", &MessengerRemoteDataSource::conversationStateStream);
    mapEvent("message_unpinned", &MessengerRemoteDataSource::messageUnpinnedStream);
    mapEvent("pins_cleared", &MessengerRemoteDataSource::pinsClearedStream);
    mapEvent("message_deleted", &MessengerRemoteDataSource::messageDeletedStream);
    mapEvent("message_acked", &MessengerRemoteDataSource::messageAckedStream);
    mapEvent("typing", &MessengerRemoteDataSource::typingStream);
    // Parsed into a typed chunk before the signal is raised; one that fails to parse is skipped,
    // and the following chunks are still handled.
    socket.on(QStringLiteral("analyst_chunk"), [this](const Json &payload) {
        if (!payload.is_object())
            return;
        try {
            const AnalystChunk chunk = AnalystChunk::fromJson(payload);
            emit analystChunkStream(chunk);
        } catch (const std::exception &) {
        }
    });
    socket.on(QStringLiteral("analyst_seam"), [this](const Json &payload) {
        if (!payload.is_object())
            return;
        try {
            const AnalystSeam seam = AnalystSeam::fromJson(payload);
            emit analystSeamStream(seam);
        } catch (const std::exception &) {
        }
    });
    mapEvent("message_reaction_updated", &MessengerRemoteDataSource::reactionUpdatedStream);
    mapEvent("topic_updated", &MessengerRemoteDataSource::topicUpdatedStream);
    mapEvent("contact_request", &MessengerRemoteDataSource::contactRequestStream);
    mapEvent("contact_request_accepted", &MessengerRemoteDataSource::contactAcceptedStream);
    mapEvent("outbound_listen", &MessengerRemoteDataSource::outboundListenStream);
    socket.on(QStringLiteral("error"), [this, &socket](const Json &payload) {
        // A refusal stops the socket before its "error" is raised; it is reported through
        // refusedStream, never as a notice of the service's own words.
        if (!socket.isActive())
            return;
        // Picks the text to show: {"message": "Busy"} gives Busy, {"message": 42} gives "42", {}
        // or a null message gives the default word, and a payload that is not an object is shown
        // in its own text form.
        QString text;
        if (payload.is_object()) {
            const auto message = payload.find("message");
            text = message == payload.end() || message->is_null() ? QStringLiteral("Ошибка")
                                                                  : textForm(*message);
        } else {
            text = textForm(payload);
        }
        emit socketErrorStream(text);
    });
    socket.on(QStringLiteral("connect"), [this](const Json &) { onConnected(); });
    socket.on(QStringLiteral("connect_error"), [this](const Json &) { onConnectError(); });
    // Listeners get a non-empty reason: an absent, empty or non-text one becomes "disconnected".
    socket.on(QStringLiteral("disconnect"), [this](const Json &reason) {
        const QString text = reason.is_string() ? toQString(reason.get<std::string>()) : QString();
        qCDebug(lcSocket).noquote() << "[Socket] disconnect event, reason=" + text;
        emit disconnectStream(text.isEmpty() ? QStringLiteral("disconnected") : text);
    });
    // A Qt signal and not a socket event, so it is the connection that QObject::disconnect() cuts
    // in disposeSocket() and the destructor.
    QObject::connect(&socket, &SocketIoClient::refused, this,
                     [this](const Json &error) { onRefused(error); });
}

// Lets the billing listener add its own events to the new socket; it has to be repeated on each
// rebuild. An exception from it is logged and swallowed, because rebuild() still has to open the
// socket afterwards.
void MessengerRemoteDataSource::attachBilling()
{
    if (!m_billingListener)
        return;
    try {
        BillingSocketListener *listener = m_billingListener();
        if (!listener)
            return;
        // The registrar looks up m_socket at the time of the call instead of capturing the socket,
        // so it does nothing once the socket is gone.
        listener->attach([this](const QString &event, BillingSocketListener::Handler handler) {
            if (m_socket)
                m_socket->on(event, std::move(handler));
        });
    } catch (const std::exception &e) {
        qCDebug(lcSocket).noquote()
            << "[Socket] billing listener attach skipped: " + QString::fromUtf8(e.what());
    } catch (...) {
        qCDebug(lcSocket).noquote() << "[Socket] billing listener attach skipped: unknown error";
    }
}

// A successful connect clears both counters, so failures and refusals count only when no connect
// lies between them.
void MessengerRemoteDataSource::onConnected()
{
    m_connectErrorCount = 0;
    m_authRefusals = 0;
    m_refused = false;
    m_endpoints->reportSuccess();
    // Re-joins go out before the listeners hear of the connection, so whatever they send
    // (resent messages) reaches conversations already joined.
    for (const QString &id : std::as_const(m_joinedConversationIds))
        emitOnSocket(QStringLiteral("join"), idPayload("conversationId", id));
    emit reconnectStream();
}

// With two or more candidates, errors one and two are merely counted and the third triggers the
// fall-back. With a single candidate the count keeps growing and nothing else happens.
void MessengerRemoteDataSource::onConnectError()
{
    ++m_connectErrorCount;
    if (m_connectErrorCount >= kFailuresBeforeFallback && m_endpoints->candidates().size() > 1) {
        // Reset here because rebuild() does not do it; the next endpoint thus gets its own three
        // attempts.
        m_connectErrorCount = 0;
        m_endpoints->reportFailureAndFallback();
    }
}

// Decides whether a refusal is worth a token renewal. A 401 under data.status or data.code is
// decisive; otherwise the message is searched for telling words, ignoring case. {"data": {"code":
// "401"}} and {"message": "JWT malformed"} give true, {"data": {"status": 403}, "message":
// "Forbidden"} gives false.
bool MessengerRemoteDataSource::isAuthRefusal(const Json &error)
{
    if (!error.is_object())
        return false;
    const auto data = error.find("data");
    if (data != error.end() && data->is_object()) {
        for (const char *key : {"status", "code"}) {
            const auto v = data->find(key);
            if (v == data->end())
                continue;
            // Compared as a double, so 401 matches whether the JSON number was parsed as an
            // integer or as 401.0.
            if (v->is_number() && v->get<double>() == 401.0)
                return true;
            if (v->is_string() && v->get<std::string>() == "401")
                return true;
        }
    }
    const QString message = stringAt(error, "message").value_or(QString());
    for (const char *word : {"unauthorized", "jwt", "token", "expired"})
        if (message.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// The flag is set before the signal, so a listener that reacts by connecting again has it cleared
// by rebuild() and not set afterwards.
void MessengerRemoteDataSource::stopRefused(const QString &message)
{
    m_refused = true;
    emit refusedStream(message);
}

// Allows one renewal per connection attempt. The first credential refusal raises m_authRefusals
// from 0 to 1 and renews; a second one with no connect between finds 1 and stops. Refusals for
// other reasons stop at once, as a new token would not change them.
void MessengerRemoteDataSource::onRefused(const Json &error)
{
    const QString message = stringAt(error, "message").value_or(QString());
    if (!isAuthRefusal(error)) {
        qCDebug(lcSocket).noquote()
            << "[Socket] connection refused by the service; stopped until the next connect";
        stopRefused(message);
        return;
    }
    if (m_authRefusals > 0) {
        qCDebug(lcSocket).noquote()
            << "[Socket] credentials refused again; stopped until the next connect";
        stopRefused(message);
        return;
    }
    ++m_authRefusals;
    qCDebug(lcSocket).noquote() << "[Socket] credentials refused; renewing the access token";
    // The rebuild waits as long as the socket's own next reconnection would, or one second if
    // there is no socket.
    const qint64 delay = m_socket ? m_socket->nextReconnectionDelay() : 1000;
    runDetached(renewAndRebuild(m_build, delay), QStringLiteral("[Socket] renewal"));
}

// Fetches a new token and schedules a rebuild with it. build is the number at the time of the
// refusal; any connect, disconnect or rebuild during the wait makes it stale and ends the
// coroutine without effect.
QCoro::Task<> MessengerRemoteDataSource::renewAndRebuild(quint64 build, qint64 delayMs)
{
    QPointer<MessengerRemoteDataSource> self(this);
    const std::optional<QString> token = co_await m_tokens->renewAccessToken();
    if (!self || m_disposed || build != m_build)
        co_return; // connected anew, signed out or disposed meanwhile
    if (!token || token->isEmpty()) {
        qCDebug(lcSocket).noquote() << "[Socket] token renewal gave no token; connection stopped";
        // The service said nothing about this failure, so the signal carries an empty message.
        stopRefused(QString());
        co_return;
    }
    // The handle is kept so that rebuild(), disconnect() and the destructor can cancel the wait.
    // The token is copied into the callback, since the coroutine has ended by the time it runs.
    m_rebuildTimer = m_clock.schedule(delayMs, [self, token = *token] {
        if (!self)
            return;
        // Cleared first, because rebuild() would otherwise cancel a timer that has already fired.
        self->m_rebuildTimer = 0;
        // Calling connect() here would set m_authRefusals back to 0, and a token refused each time
        // would be renewed without end.
        self->rebuild(token);
    });
}

// Shared exit of most sending operations. Without a socket the event is dropped silently; nothing
// is queued here.
void MessengerRemoteDataSource::emitOnSocket(const QString &event, const Json &payload)
{
    if (m_socket)
        m_socket->emitEvent(event, payload);
}

// Builds the "message" event. Most optional fields are left out when unset, while the basic file
// fields are written as null, so the receiver sees either no file at all or a complete set of
// them.
void MessengerRemoteDataSource::sendMessage(const QString &conversationId, const QString &content,
                                            const SendMessageOptions &o)
{
    Json p = Json::object();
    p["conversationId"] = toStd(conversationId);
    p["content"] = toStd(content);
    const auto text = [&p](const char *key, const std::optional<QString> &value) {
        if (value)
            p[key] = toStd(*value);
    };
    const auto textOrNull = [&p](const char *key, const std::optional<QString> &value) {
        p[key] = value ? Json(toStd(*value)) : Json();
    };
    text("clientTempId", o.clientTempId);
    text("topicId", o.topicId);
    text("origin", o.origin);
    text("replyToId", o.replyToId);
    // An empty waveform leaves the key out instead of sending an empty array.
    if (!o.waveform.isEmpty()) {
        Json wave = Json::array();
        for (double v : o.waveform)
            wave.push_back(v);
        p["waveform"] = std::move(wave);
    }
    if (o.durationMs)
        p["durationMs"] = *o.durationMs;
    if (o.silent)
        p["silent"] = true;
    // fileUrl decides whether there is a file. Without it the other file fields are ignored even
    // if set; with just the address, fileName, fileSize and fileType go out as null and the
    // storage key, thumbnails and record id are absent.
    if (o.fileUrl) {
        p["fileUrl"] = toStd(*o.fileUrl);
        textOrNull("fileName", o.fileName);
        p["fileSize"] = o.fileSize ? Json(*o.fileSize) : Json();
        textOrNull("fileType", o.fileType);
        text("s3Key", o.s3Key);
        text("thumbnailSmallUrl", o.thumbnailSmallUrl);
        text("thumbnailMediumUrl", o.thumbnailMediumUrl);
        text("thumbnailLargeUrl", o.thumbnailLargeUrl);
        text("fileRecordId", o.fileRecordId);
    }
    qCDebug(lcSocket).noquote() << "[Socket] sendMessage tempId=" +
                                       o.clientTempId.value_or(QStringLiteral("null")) +
                                       " connected=" + connectedFlag(m_socket.get());
    emitOnSocket(QStringLiteral("message"), p);
}

// The id is remembered even when there is no socket yet, and onConnected() sends the join later.
// The set answers whether an id is known, the list keeps the order of joining; both must change
// together. Joining twice stores one entry but emits again.
void MessengerRemoteDataSource::joinConversation(const QString &conversationId)
{
    if (!m_joinedSet.contains(conversationId)) {
        m_joinedSet.insert(conversationId);
        m_joinedConversationIds.append(conversationId);
    }
    emitOnSocket(QStringLiteral("join"), idPayload("conversationId", conversationId));
}

void MessengerRemoteDataSource::sendTyping(const QString &conversationId, bool isTyping)
{
    emitOnSocket(QStringLiteral("typing"),
                 Json{{"conversationId", toStd(conversationId)}, {"isTyping", isTyping}});
}

// Names just the conversation; emitMarkRead() sends the same event with an upper bound.
void MessengerRemoteDataSource::markRead(const QString &conversationId)
{
    emitOnSocket(QStringLiteral("mark_read"), idPayload("conversationId", conversationId));
}

// The bound is a time together with a message id. The time is converted to UTC before formatting,
// so the text does not depend on the caller's time zone.
void MessengerRemoteDataSource::emitMarkRead(const QString &conversationId,
                                             const IsoDateTime &upToSentAt,
                                             const QString &upToMessageId)
{
    emitOnSocket(QStringLiteral("mark_read"),
                 Json{{"conversationId", toStd(conversationId)},
                      {"upToSentAt", toStd(upToSentAt.toUtc().toIsoString())},
                      {"upToMessageId", toStd(upToMessageId)}});
}

void MessengerRemoteDataSource::reactToMessage(const QString &conversationId,
                                               const QString &messageId, const QString &emoji)
{
    emitOnSocket(QStringLiteral("react_message"), Json{{"conversationId", toStd(conversationId)},
                                                       {"messageId", toStd(messageId)},
                                                       {"emoji", toStd(emoji)}});
}

void MessengerRemoteDataSource::editMessage(const QString &conversationId, const QString &messageId,
                                            const QString &content)
{
    emitOnSocket(QStringLiteral("edit_message"), Json{{"conversationId", toStd(conversationId)},
                                                      {"messageId", toStd(messageId)},
                                                      {"content", toStd(content)}});
}

void MessengerRemoteDataSource::deleteMessage(const QString &conversationId,
                                              const QString &messageId, const QString &scope)
{
    emitOnSocket(QStringLiteral("delete_message"), Json{{"conversationId", toStd(conversationId)},
                                                        {"messageId", toStd(messageId)},
                                                        {"scope", toStd(scope)}});
}

// Sends at once on a connected socket. A disconnected one is reopened and the invite follows after
// kCallInviteDelayMs; with no socket at all the invite is dropped, as this method does not build
// one.
void MessengerRemoteDataSource::sendCallInvite(const QString &conversationId,
                                               const QString &roomName,
                                               const std::optional<QString> &inviteeId)
{
    Json p{{"conversationId", toStd(conversationId)}, {"roomName", toStd(roomName)}};
    if (inviteeId)
        p["inviteeId"] = toStd(*inviteeId);
    if (m_socket && m_socket->isConnected()) {
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sending via connected socket";
        m_socket->emitEvent(QStringLiteral("call_invite"), p);
        return;
    }
    qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: socket disconnected, reconnecting...";
    if (!m_socket)
        return;
    m_socket->open();
    QPointer<MessengerRemoteDataSource> self(this);
    // The timer's handle is not kept, so disconnect() does not cancel it; the checks inside the
    // callback take that role. If the socket was rebuilt during the wait, the invite goes out on
    // the new one.
    m_clock.schedule(kCallInviteDelayMs, [self, p] {
        if (!self || self->m_disposed || !self->m_socket)
            return;
        self->m_socket->emitEvent(QStringLiteral("call_invite"), p);
        qCDebug(lcSocket).noquote() << "[Socket] sendCallInvite: sent after reconnect";
    });
}

void MessengerRemoteDataSource::sendCallAnswered(const QString &conversationId,
                                                 const QString &roomName)
{
    emitOnSocket(QStringLiteral("call_answered"),
                 Json{{"conversationId", toStd(conversationId)}, {"roomName", toStd(roomName)}});
}

void MessengerRemoteDataSource::sendCallEnded(const QString &conversationId,
                                              const QString &roomName)
{
    emitOnSocket(QStringLiteral("call_ended"),
                 Json{{"conversationId", toStd(conversationId)}, {"roomName", toStd(roomName)}});
}

// The answer to an offer names the room alone, without a conversation id, unlike the other call
// events sent here.
void MessengerRemoteDataSource::acceptAiTwinOffer(const QString &roomName)
{
    emitOnSocket(QStringLiteral("call_ai_twin_accepted"), idPayload("roomName", roomName));
}

void MessengerRemoteDataSource::declineAiTwinOffer(const QString &roomName)
{
    emitOnSocket(QStringLiteral("call_ai_twin_declined"), idPayload("roomName", roomName));
}

} // namespace orvel

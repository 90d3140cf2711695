/*
 * Speaks Socket.IO over one QWebSocket, with reconnects, buffered emits and named handlers.
 * attempt() gets credentials, startTransport() opens the socket, the engine's open packet triggers
 * our CONNECT, and the server's answer leads to onConnected() or onRefused(). Frames pass through
 * a queue so that large ones can be decoded on another thread without changing their order.
 * m_state decides which events count, while m_generation and m_transport expose results of an
 * await that belong to an earlier attempt or socket. Handlers may call close() from inside
 * raise(), so the reconnect paths look at the state again afterwards.
 */
#include "socket_io_client.h"

#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace orvel {

namespace {
const QString kClientDisconnect = QStringLiteral("io client disconnect");
const QString kServerDisconnect = QStringLiteral("io server disconnect");
} // namespace

SocketIoClient::SocketIoClient(Options options, AuthProvider auth, Clock &clock,
                               std::function<double()> random, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_auth(std::move(auth)), m_clock(clock),
      m_random(random ? std::move(random)
                      : std::function<double()>([] { return QRandomGenerator::global()->generateDouble(); })),
      m_connectTimer(new ClockTimer(clock, this)), m_pingTimer(new ClockTimer(clock, this)),
      m_reconnectTimer(new ClockTimer(clock, this))
{
    for (ClockTimer *t : {m_connectTimer, m_pingTimer, m_reconnectTimer})
        t->setSingleShot(true);
    connect(m_connectTimer, &ClockTimer::timeout, this,
            [this] { failAttempt(QStringLiteral("timeout")); });
    connect(m_pingTimer, &ClockTimer::timeout, this,
            [this] { onTransportClosed(QStringLiteral("ping timeout")); });
    connect(m_reconnectTimer, &ClockTimer::timeout, this, [this] {
        // Only a client still waiting may start an attempt here; otherwise a late tick could run a
        // second one beside the current.
        if (m_state != State::ReconnectWait)
            return;
        m_state = State::Opening;
        runDetached(attempt(), QStringLiteral("[SocketIO] reconnect"));
    });
}

SocketIoClient::~SocketIoClient()
{
    // No "disconnect" is raised here and, unlike in close(), no DISCONNECT packet is sent; the
    // socket is just released.
    m_handlers.clear();
    teardownTransport();
}

void SocketIoClient::on(const QString &event, Handler handler)
{
    m_handlers[event].append(std::move(handler));
}

qint64 SocketIoClient::reconnectionDelay(int attempt) const
{
    // The delay doubles per attempt up to the cap, then jitter spreads it. With a delay of 1000, a
    // cap of 5000, a factor of 0.5 and a random value of 0.75, attempt 2 gives 4000 * 1.25 = 5000
    // ms. Attempt 3 is capped to 5000 first and gives 6250, so jitter can exceed the cap. The
    // clamp keeps the shift within 64 bits.
    const int n = std::clamp(attempt, 0, 30);
    const double base = std::min<double>(double(m_options.reconnectionDelayMs) * double(1LL << n),
                                         double(m_options.reconnectionDelayMaxMs));
    const double jitter = (m_random() * 2.0 - 1.0) * m_options.randomizationFactor;
    return qint64(std::max(0.0, base * (1.0 + jitter)));
}

void SocketIoClient::open()
{
    // Calls during an attempt, a connection or a reconnect wait do nothing, so there is one
    // attempt chain at a time.
    if (m_state != State::Idle)
        return;
    m_state = State::Opening;
    runDetached(attempt(), QStringLiteral("[SocketIO] connect"));
}

QCoro::Task<> SocketIoClient::attempt()
{
    // close() and failAttempt() raise this number too, so an attempt whose credentials arrive
    // after either of them gives up. The QPointer covers the client being deleted during the
    // await.
    const quint64 generation = ++m_generation;
    QPointer<SocketIoClient> self(this);
    // Starting from "later" makes a provider that throws end in failAttempt() and its retry, not
    // in Idle.
    Credentials credentials = Credentials::later();
    try {
        credentials = co_await m_auth();
    } catch (const std::exception &) {
        // A failing store must not leave the socket stuck in "connecting". Its text is not
        // logged: it could quote what it was reading.
        qCDebug(lcSocketIo).noquote() << "[SocketIO] reading the credentials failed";
    }
    if (!self || generation != m_generation || m_state != State::Opening)
        co_return;
    switch (credentials.kind) {
    case Credentials::Kind::Ready:
        startTransport(credentials.auth);
        break;
    case Credentials::Kind::Later:
        failAttempt(QStringLiteral("credentials unavailable"));
        break;
    case Credentials::Kind::None:
        qCDebug(lcSocketIo).noquote() << "[SocketIO] no credentials; not connecting";
        // No event is raised and no retry is planned: only another open() tries again. Buffered
        // emits are kept for it.
        m_state = State::Idle;
        break;
    }
}

void SocketIoClient::startTransport(const Json &auth)
{
    teardownTransport();
    // Must follow the teardown, which clears this field. It is held until the engine's open packet
    // arrives, when CONNECT can be sent.
    m_pendingAuth = auth;
    QUrl url = m_options.baseUrl;
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    // The base address supplies host and port; its own path and query are replaced.
    url.setPath(QStringLiteral("/socket.io/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);

    m_ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Gives each socket its own number, by which decodeApart() tells whether a packet came from
    // the current one.
    ++m_transport;
    // The slots capture this pointer and compare it with m_ws, so a signal of a replaced socket is
    // ignored.
    QWebSocket *ws = m_ws;
    // Pushes carry what other people sent; a message past this ends the connection (which
    // reconnects) rather than being read into memory.
    ws->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
    ws->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingMessageBytes));
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &frame) {
        if (ws == m_ws)
            onFrameReceived(frame);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [] {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a binary frame";
    });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
        if (ws == m_ws)
            onTransportClosed(QStringLiteral("transport close"));
    });
    connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, ws](QAbstractSocket::SocketError error) {
                if (ws != m_ws)
                    return;
                // The peer ending the connection is a close, as the npm client reports it.
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    onTransportClosed(QStringLiteral("transport close"));
                    return;
                }
                qCDebug(lcSocketIo).noquote() << "[SocketIO] transport error:" << ws->errorString();
                onTransportClosed(QStringLiteral("transport error"));
            });
    // This limit covers the opening of the socket and the handshake up to the server's CONNECT
    // answer, but not the wait for credentials before it.
    m_connectTimer->start(m_options.timeoutMs);
    ws->open(url);
}

void SocketIoClient::sendRaw(const QString &frame)
{
    if (m_ws)
        m_ws->sendTextMessage(frame);
}

void SocketIoClient::armPingTimer()
{
    // This is the deadline for the server's next ping: with the defaults, 25000 + 20000 = 45000
    // ms. Only the open packet and pings set it anew; other traffic does not.
    m_pingTimer->start(m_pingIntervalMs + m_pingTimeoutMs);
}

void SocketIoClient::onFrameReceived(const QString &frame)
{
    m_incoming.append(frame);
    takeIncoming();
}

void SocketIoClient::takeIncoming()
{
    // While a frame is being decoded apart, later ones stay queued, so handlers get events in the
    // order of arrival.
    while (!m_decoding && !m_incoming.isEmpty()) {
        const QString frame = m_incoming.takeFirst();
        if (frame.size() >= kDecodeApartChars && frame.at(0) == u'4') {
            m_decoding = true;
            runDetached(decodeApart(frame, m_transport), QStringLiteral("[SocketIO] decode"));
            return;
        }
        onText(frame);
    }
}

QCoro::Task<> SocketIoClient::decodeApart(QString frame, quint64 transport)
{
    const QPointer<SocketIoClient> self(this);
    // The lambda owns its frame and touches no member, so the worker shares no state with the
    // client. mid(1) drops the engine type digit.
    QFuture<std::optional<socketio::Packet>> decoding = QtConcurrent::run(
        [frame = std::move(frame)] { return socketio::decodePacket(frame.mid(1)); });
    const std::optional<socketio::Packet> packet = co_await decoding;
    if (!self)
        co_return;
    // teardownTransport() leaves this flag set, so frames of a newer socket wait until the old
    // decode ends. That is why takeIncoming() runs below even when the packet itself was
    // discarded.
    m_decoding = false;
    // A packet of a transport that has ended since is not this connection's any more.
    if (transport == m_transport && m_ws)
        onSocketPacket(packet);
    if (self)
        takeIncoming();
}

// Delivers the events left in the queue when a live connection ends. The list is moved out of
// m_incoming first, because a handler that closes the client clears m_incoming while the loop is
// still running.
void SocketIoClient::handOnQueued()
{
    // Only the frame being decoded goes down with its transport; the ones that arrived whole
    // behind it (a call invitation, say) are events the service already sent us.
    const QList<QString> queued = std::exchange(m_incoming, {});
    QPointer<SocketIoClient> self(this);
    for (const QString &frame : queued) {
        if (frame.isEmpty() || frame.at(0) != u'4')
            continue;
        const std::optional<socketio::Packet> packet = socketio::decodePacket(frame.mid(1));
        // Events only: a DISCONNECT handled here would set the state to Idle and so cancel the
        // reconnect that onTransportClosed() is about to plan.
        if (packet && packet->type == socketio::Event)
            onSocketPacket(packet);
        if (!self || m_state != State::Connected)
            return;
    }
}

void SocketIoClient::onText(const QString &text)
{
    const auto frame = socketio::decodeFrame(text);
    if (!frame) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed frame";
        return;
    }
    switch (frame->type) {
    case socketio::EngineType::Open: {
        const auto open = socketio::parseBoundedJson(frame->body);
        // A second open packet on the same socket is dropped as well; it would send CONNECT again
        // after the credentials were cleared.
        if (!open || !open->is_object() || m_engineOpen) {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed open packet";
            return;
        }
        const auto interval = open->find("pingInterval");
        const auto timeout = open->find("pingTimeout");
        // A value is capped at an hour, so 7200000 becomes 3600000 and the sum in armPingTimer()
        // cannot overflow. A missing, negative or fractional one gives the default.
        m_pingIntervalMs = interval != open->end() && interval->is_number_unsigned()
                               ? qint64(std::min<quint64>(interval->get<quint64>(), 3600000))
                               : 25000;
        m_pingTimeoutMs = timeout != open->end() && timeout->is_number_unsigned()
                              ? qint64(std::min<quint64>(timeout->get<quint64>(), 3600000))
                              : 20000;
        m_engineOpen = true;
        armPingTimer();
        socketio::Packet connectPacket;
        connectPacket.type = socketio::Connect;
        connectPacket.nsp = m_options.nsp;
        connectPacket.data = m_pendingAuth;
        // The leading 4 marks an engine message, the same digit that mid(1) strips from received
        // frames.
        sendRaw(u'4' + socketio::encodePacket(connectPacket));
        m_pendingAuth = nullptr; // the credentials are not kept longer than needed
        return;
    }
    case socketio::EngineType::Close:
        onTransportClosed(QStringLiteral("transport close"));
        return;
    case socketio::EngineType::Ping:
        // The pong repeats the body of the ping, so "2probe" is answered with "3probe".
        sendRaw(u'3' + frame->body);
        armPingTimer();
        return;
    case socketio::EngineType::Message:
        onSocketPacket(socketio::decodePacket(frame->body));
        return;
    case socketio::EngineType::Pong:
    case socketio::EngineType::Upgrade:
    case socketio::EngineType::Noop:
        return; // nothing to do on a websocket-only client that never pings
    }
}

void SocketIoClient::onSocketPacket(const std::optional<socketio::Packet> &packet)
{
    if (!packet) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed packet";
        return;
    }
    if (packet->nsp != m_options.nsp) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a packet of another namespace";
        return;
    }
    switch (packet->type) {
    case socketio::Connect:
        // Accepted only while opening and after the engine handshake: a repeated CONNECT on a live
        // connection would otherwise raise "connect" again.
        if (m_state == State::Opening && m_engineOpen)
            onConnected();
        return;
    case socketio::Disconnect: { // ordered by the server: no reconnection
        const bool wasConnected = m_state == State::Connected;
        teardownTransport();
        // Set before the event is raised, so a handler can call open() at once.
        m_state = State::Idle;
        if (wasConnected)
            raise(QStringLiteral("disconnect"), toStd(kServerDisconnect));
        return;
    }
    case socketio::Event: { // an ack id, if any, is ignored: we never acknowledge
        if (!(*packet->data)[0].is_string()) {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped an event without a name";
            return;
        }
        const QString name = toQString((*packet->data)[0].get<std::string>());
        // These names report the client's own connection state, so handlers must not get them from
        // a server event.
        if (name == u"connect" || name == u"connect_error" || name == u"disconnect") {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a reserved event name";
            return;
        }
        // Only the first argument is handed on: ["msg", a, b] gives a, and ["msg"] gives null.
        raise(name, packet->data->size() > 1 ? (*packet->data)[1] : Json());
        return;
    }
    case socketio::Ack: // we never ask for one
        return;
    case socketio::ConnectError:
        if (m_state == State::Opening)
            onRefused(packet->data);
        return;
    default:
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a binary packet";
    }
}

void SocketIoClient::onConnected()
{
    m_connectTimer->stop();
    // Must precede raise(): an emit made by a "connect" handler is then sent directly instead of
    // going into the buffer. Resetting the attempts makes the next drop start from the shortest
    // delay again.
    m_state = State::Connected;
    m_attempts = 0;
    // Buffered emits go first, so the "connect" handlers' own emits (re-joins) follow them.
    const QList<QString> buffered = std::exchange(m_sendBuffer, {});
    for (const QString &frame : buffered)
        sendRaw(frame);
    raise(QStringLiteral("connect"));
}

void SocketIoClient::onRefused(const std::optional<Json> &data)
{
    // The service refuses us: no retry. Buffered emits stay for a later open().
    m_connectTimer->stop();
    teardownTransport();
    m_state = State::Idle;
    // Handlers get an object in every case: a bare text is wrapped under "message", and anything
    // else gives an empty object.
    Json error = Json::object();
    if (data && data->is_object())
        error = *data;
    else if (data && data->is_string())
        error["message"] = *data;
    QPointer<SocketIoClient> self(this);
    raise(QStringLiteral("error"), error);
    // An "error" handler may have deleted or disposed the client, and then the signal is left out.
    if (self && !m_disposed)
        emit refused(error);
}

void SocketIoClient::onTransportClosed(const QString &reason)
{
    // A close while opening is a failed attempt and raises "connect_error"; a close while
    // connected raises "disconnect". In the other states it is ignored.
    if (m_state == State::Opening) {
        failAttempt(reason);
        return;
    }
    if (m_state != State::Connected)
        return;
    QPointer<SocketIoClient> self(this);
    // Has to run before the teardown, which empties the queue, and while the state is still
    // Connected, since the loop stops in any other state.
    handOnQueued();
    if (!self || m_state != State::Connected) // a handler closed the socket meanwhile
        return;
    teardownTransport();
    m_state = State::ReconnectWait; // not connected while the handlers run
    raise(QStringLiteral("disconnect"), toStd(reason));
    if (m_state == State::ReconnectWait && !m_reconnectTimer->isActive()) // unless closed meanwhile
        scheduleReconnect();
}

void SocketIoClient::failAttempt(const QString &reason)
{
    if (m_state != State::Opening)
        return;
    teardownTransport();
    // The new number makes a running attempt() give up. It also shows whether a handler called
    // close(): the state alone would not tell, because after close() and open() it is Opening
    // again.
    const quint64 generation = ++m_generation;
    raise(QStringLiteral("connect_error"), toStd(reason));
    if (generation == m_generation && m_state == State::Opening)
        scheduleReconnect();
}

void SocketIoClient::scheduleReconnect()
{
    if (!m_options.reconnection) {
        // With reconnection off the client rests here until the next open().
        m_state = State::Idle;
        return;
    }
    // The count is used before it is raised, so with a delay of 1000 the retries wait 1000, 2000
    // and 4000 ms, before cap and jitter.
    const qint64 delay = reconnectionDelay(m_attempts);
    ++m_attempts;
    m_state = State::ReconnectWait;
    m_reconnectTimer->start(delay);
}

void SocketIoClient::teardownTransport()
{
    // Resets what belongs to one socket and also works without one. m_state and m_sendBuffer are
    // left alone: callers set the state themselves, and buffered emits outlive a lost connection.
    m_connectTimer->stop();
    m_pingTimer->stop();
    m_engineOpen = false;
    m_pendingAuth = nullptr;
    m_incoming.clear();
    if (!m_ws)
        return;
    QWebSocket *ws = std::exchange(m_ws, nullptr);
    // Done before abort(), whose signals would otherwise come back as a closed transport.
    // deleteLater() is needed because this can run inside one of the socket's own signals.
    QObject::disconnect(ws, nullptr, this, nullptr);
    ws->abort();
    ws->deleteLater();
}

void SocketIoClient::close()
{
    // Remembered because the state is already Idle when the event is raised at the end.
    const bool wasConnected = m_state == State::Connected;
    if (wasConnected) {
        socketio::Packet disconnect;
        disconnect.type = socketio::Disconnect;
        disconnect.nsp = m_options.nsp;
        sendRaw(u'4' + socketio::encodePacket(disconnect));
    }
    ++m_generation; // an attempt waiting for credentials gives up
    m_reconnectTimer->stop();
    if (m_ws && m_ws->state() == QAbstractSocket::ConnectedState) {
        // The DISCONNECT and the close frame are still in the write buffer: let the WebSocket
        // finish its closing handshake on its own instead of aborting it.
        QWebSocket *ws = std::exchange(m_ws, nullptr);
        QObject::disconnect(ws, nullptr, this, nullptr);
        // Without a parent the socket outlives a client that is deleted during the closing
        // handshake.
        ws->setParent(nullptr);
        connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        ws->close();
        // Frees the socket when the peer never completes the close; the QPointer is null if it is
        // already gone.
        m_clock.schedule(5000, [ws = QPointer<QWebSocket>(ws)] {
            if (ws)
                ws->deleteLater();
        });
    }
    // After the hand-off above m_ws is null, so this aborts only a socket that was not connected
    // yet, besides resetting timers and queue.
    teardownTransport();
    m_state = State::Idle;
    m_attempts = 0;
    // An explicit close discards buffered emits, unlike a refusal or a lost connection.
    m_sendBuffer.clear();
    if (wasConnected)
        raise(QStringLiteral("disconnect"), toStd(kClientDisconnect));
}

void SocketIoClient::dispose()
{
    m_disposed = true;
    // Cleared before close(), so not even a live connection raises "disconnect" to its handlers.
    m_handlers.clear();
    close();
}

void SocketIoClient::emitEvent(const QString &event, const Json &payload)
{
    socketio::Packet packet;
    packet.type = socketio::Event;
    packet.nsp = m_options.nsp;
    packet.data = Json::array({toStd(event), payload});
    const QString frame = u'4' + socketio::encodePacket(packet);
    // Emits made in any other state are kept as encoded frames, which onConnected() sends in their
    // original order.
    if (m_state == State::Connected)
        sendRaw(frame);
    else
        m_sendBuffer.append(frame);
}

void SocketIoClient::raise(const QString &event, const Json &arg)
{
    const auto it = m_handlers.find(event);
    if (it == m_handlers.end())
        return;
    const QList<Handler> handlers = it->second; // a handler may add or remove handlers
    QPointer<SocketIoClient> self(this);
    for (const Handler &h : handlers) {
        if (!self || m_handlers.empty())
            return; // disposed by an earlier handler
        h(arg);
    }
}

} // namespace orvel

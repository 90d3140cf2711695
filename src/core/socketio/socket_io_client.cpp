#include "socket_io_client.h"

#include "core/utils/clock.h"
#include "core/utils/logging.h"
#include "core/utils/run_detached.h"

#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>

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
        if (m_state != State::ReconnectWait)
            return;
        m_state = State::Opening;
        runDetached(attempt(), QStringLiteral("[SocketIO] reconnect"));
    });
}

SocketIoClient::~SocketIoClient()
{
    m_handlers.clear();
    teardownTransport();
}

void SocketIoClient::on(const QString &event, Handler handler)
{
    m_handlers[event].append(std::move(handler));
}

qint64 SocketIoClient::reconnectionDelay(int attempt) const
{
    const int n = std::clamp(attempt, 0, 30);
    const double base = std::min<double>(double(m_options.reconnectionDelayMs) * double(1LL << n),
                                         double(m_options.reconnectionDelayMaxMs));
    const double jitter = (m_random() * 2.0 - 1.0) * m_options.randomizationFactor;
    return qint64(std::max(0.0, base * (1.0 + jitter)));
}

void SocketIoClient::open()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Opening;
    runDetached(attempt(), QStringLiteral("[SocketIO] connect"));
}

QCoro::Task<> SocketIoClient::attempt()
{
    const quint64 generation = ++m_generation;
    QPointer<SocketIoClient> self(this);
    std::optional<Json> auth = co_await m_auth();
    if (!self || generation != m_generation || m_state != State::Opening)
        co_return;
    if (!auth) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] no credentials; not connecting";
        m_state = State::Idle;
        co_return;
    }
    startTransport(*auth);
}

void SocketIoClient::startTransport(const Json &auth)
{
    teardownTransport();
    m_pendingAuth = auth;
    QUrl url = m_options.baseUrl;
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/socket.io/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);

    m_ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QWebSocket *ws = m_ws;
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &frame) {
        if (ws == m_ws)
            onText(frame);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [] {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a binary frame";
    });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
        if (ws == m_ws)
            onTransportClosed(QStringLiteral("transport close"));
    });
    connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, ws](QAbstractSocket::SocketError) {
        if (ws != m_ws)
            return;
        qCDebug(lcSocketIo).noquote() << "[SocketIO] transport error:" << ws->errorString();
        onTransportClosed(QStringLiteral("transport error"));
    });
    m_connectTimer->start(m_options.timeoutMs);
    ws->open(url);
}

QString SocketIoClient::nspPrefix() const
{
    return m_options.nsp == u"/" ? QString() : m_options.nsp + u',';
}

void SocketIoClient::sendRaw(const QString &frame)
{
    if (m_ws)
        m_ws->sendTextMessage(frame);
}

void SocketIoClient::armPingTimer()
{
    m_pingTimer->start(m_pingIntervalMs + m_pingTimeoutMs);
}

void SocketIoClient::onText(const QString &frame)
{
    if (frame.isEmpty()) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped an empty frame";
        return;
    }
    const QChar type = frame.at(0);
    if (type == u'0') {
        const auto open = parseJson(frame.mid(1));
        if (!open || !open->is_object() || m_engineOpen) {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed open packet";
            return;
        }
        m_pingIntervalMs = open->value("pingInterval", qint64(25000));
        m_pingTimeoutMs = open->value("pingTimeout", qint64(20000));
        m_engineOpen = true;
        armPingTimer();
        sendRaw(QStringLiteral("40") + nspPrefix() + dumpJson(m_pendingAuth));
        m_pendingAuth = nullptr; // the credentials are not kept longer than needed
    } else if (type == u'1') {
        onTransportClosed(QStringLiteral("transport close"));
    } else if (type == u'2') {
        sendRaw(u'3' + frame.mid(1));
        armPingTimer();
    } else if (type == u'4') {
        onSocketPacket(frame.mid(1));
    } else if (type == u'3' || type == u'5' || type == u'6') {
        // pong, upgrade, noop: nothing to do on a websocket-only client
    } else {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a frame of unknown type";
    }
}

std::optional<SocketIoClient::Packet> SocketIoClient::parsePacket(const QString &text)
{
    if (text.isEmpty() || !text.at(0).isDigit())
        return std::nullopt;
    Packet p;
    p.type = text.at(0).digitValue();
    if (p.type > 6)
        return std::nullopt;
    qsizetype i = 1;
    if (p.type == 5 || p.type == 6) {
        const qsizetype dash = text.indexOf(u'-', i);
        if (dash < 0)
            return std::nullopt;
        i = dash + 1;
    }
    if (i < text.size() && text.at(i) == u'/') {
        const qsizetype comma = text.indexOf(u',', i);
        p.nsp = comma < 0 ? text.mid(i) : text.mid(i, comma - i);
        i = comma < 0 ? text.size() : comma + 1;
    }
    qsizetype digits = i;
    while (digits < text.size() && text.at(digits).isDigit() && text.at(digits).unicode() < 128)
        ++digits;
    if (digits > i) {
        bool ok = false;
        p.ackId = text.mid(i, digits - i).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        i = digits;
    }
    if (i < text.size()) {
        auto data = parseJson(text.mid(i));
        if (!data)
            return std::nullopt;
        p.data = std::move(*data);
    }
    return p;
}

void SocketIoClient::onSocketPacket(const QString &text)
{
    const auto packet = parsePacket(text);
    if (!packet) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed packet";
        return;
    }
    if (packet->nsp != m_options.nsp) {
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a packet of namespace" << packet->nsp;
        return;
    }
    switch (packet->type) {
    case 0: { // CONNECT
        if (m_state != State::Opening)
            return;
        m_connectTimer->stop();
        m_state = State::Connected;
        m_attempts = 0;
        // Buffered emits go first, so the "connect" handlers' own emits (re-joins) follow them.
        const QList<QString> buffered = std::exchange(m_sendBuffer, {});
        for (const QString &frame : buffered)
            sendRaw(frame);
        raise(QStringLiteral("connect"));
        return;
    }
    case 1: { // DISCONNECT ordered by the server: no reconnection
        const bool wasConnected = m_state == State::Connected;
        teardownTransport();
        m_state = State::Idle;
        if (wasConnected)
            raise(QStringLiteral("disconnect"), toStd(kServerDisconnect));
        return;
    }
    case 2: { // EVENT (an ack id, if any, is ignored: we never acknowledge)
        if (!packet->data || !packet->data->is_array() || packet->data->empty()
            || !(*packet->data)[0].is_string()) {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a malformed event";
            return;
        }
        const QString name = toQString((*packet->data)[0].get<std::string>());
        if (name == u"connect" || name == u"connect_error" || name == u"disconnect") {
            qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a reserved event name from the server";
            return;
        }
        raise(name, packet->data->size() > 1 ? (*packet->data)[1] : Json());
        return;
    }
    case 3: // ACK: we never ask for one
        return;
    case 4: { // CONNECT_ERROR: the service refuses us; no retry
        m_connectTimer->stop();
        teardownTransport();
        m_state = State::Idle;
        Json error = Json::object();
        if (packet->data && packet->data->is_object())
            error = *packet->data;
        else if (packet->data && packet->data->is_string())
            error["message"] = *packet->data;
        raise(QStringLiteral("error"), error);
        return;
    }
    default:
        qCDebug(lcSocketIo).noquote() << "[SocketIO] dropped a binary packet";
    }
}

void SocketIoClient::onTransportClosed(const QString &reason)
{
    if (m_state == State::Opening) {
        failAttempt(reason);
        return;
    }
    if (m_state != State::Connected)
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
    const quint64 generation = ++m_generation;
    raise(QStringLiteral("connect_error"), toStd(reason));
    if (generation == m_generation && m_state == State::Opening)
        scheduleReconnect();
}

void SocketIoClient::scheduleReconnect()
{
    if (!m_options.reconnection) {
        m_state = State::Idle;
        return;
    }
    const qint64 delay = reconnectionDelay(m_attempts);
    ++m_attempts;
    m_state = State::ReconnectWait;
    m_reconnectTimer->start(delay);
}

void SocketIoClient::teardownTransport()
{
    m_connectTimer->stop();
    m_pingTimer->stop();
    m_engineOpen = false;
    m_pendingAuth = nullptr;
    if (!m_ws)
        return;
    QWebSocket *ws = std::exchange(m_ws, nullptr);
    QObject::disconnect(ws, nullptr, this, nullptr);
    ws->abort();
    ws->deleteLater();
}

void SocketIoClient::close()
{
    const bool wasConnected = m_state == State::Connected;
    if (wasConnected)
        sendRaw(QStringLiteral("41") + nspPrefix());
    ++m_generation; // an attempt waiting for credentials gives up
    m_reconnectTimer->stop();
    if (m_ws)
        m_ws->close(); // after DISCONNECT, a clean close; teardown then drops it
    teardownTransport();
    m_state = State::Idle;
    m_attempts = 0;
    m_sendBuffer.clear();
    if (wasConnected)
        raise(QStringLiteral("disconnect"), toStd(kClientDisconnect));
}

void SocketIoClient::dispose()
{
    m_handlers.clear();
    close();
}

void SocketIoClient::emitEvent(const QString &event, const Json &payload)
{
    const QString frame =
        QStringLiteral("42") + nspPrefix() + dumpJson(Json::array({toStd(event), payload}));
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

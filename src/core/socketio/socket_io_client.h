#pragma once

#include "core/socketio/socket_io_codec.h"
#include "core/utils/json.h"

#include <QList>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

class QWebSocket;

namespace orvel {

class Clock;
class ClockTimer;

// Our Engine.IO 4 / Socket.IO 5 client over one WebSocket: one namespace, websocket
// transport only, server-driven heartbeat, automatic reconnection with a growing randomised
// delay, and a send buffer for emits made while not connected.
//
// Handlers are registered per event name. Besides the server's events the client raises
// "connect" (no argument), "connect_error" (the reason text), "disconnect" (the reason text)
// and "error" (the refusal's object: {"message", "data"?}); an "error" event of the server
// reaches the same handlers, and only a refusal is also signalled by refused().
class SocketIoClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QUrl baseUrl;                    // http(s)://host:port, without a path
        QString nsp = QStringLiteral("/");
        qint64 timeoutMs = 10000;        // WebSocket open, Engine.IO open, CONNECT answer
        qint64 reconnectionDelayMs = 1000;
        qint64 reconnectionDelayMaxMs = 30000;
        double randomizationFactor = 0.5;
        bool reconnection = true;
    };
    // What the auth provider answers before an attempt: the auth object to present; nobody to
    // sign in as (the socket stops); or not now (the attempt fails as a transport failure and
    // the usual reconnection follows).
    struct Credentials
    {
        enum class Kind { Ready, None, Later };
        Kind kind = Kind::None;
        Json auth;

        static Credentials ready(Json auth) { return {Kind::Ready, std::move(auth)}; }
        static Credentials none() { return {Kind::None, nullptr}; }
        static Credentials later() { return {Kind::Later, nullptr}; }
    };
    using AuthProvider = std::function<QCoro::Task<Credentials>()>;
    // The largest push read: above every HTTP answer the client reads (a message of a few
    // megabytes still arrives), far below what would strain memory.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;
    // A message frame of at least this many characters is decoded on a worker thread, so
    // that a peer's long text cannot hold up the window; frames behind it wait their turn.
    static constexpr qsizetype kDecodeApartChars = 64 * 1024;
    using Handler = std::function<void(const Json &)>;

    SocketIoClient(Options options, AuthProvider auth, Clock &clock,
                   std::function<double()> random = {}, QObject *parent = nullptr);
    ~SocketIoClient() override;

    // Starts connecting (socket.io's connect()); does nothing while connected, connecting or
    // waiting for a reconnection.
    void open();
    // Sends DISCONNECT when connected, closes the transport, raises "disconnect" with
    // "io client disconnect" when it was connected, and drops the send buffer. No retry.
    void close();
    // Removes every handler, then close(): nothing of this socket runs any more, not even its
    // own "disconnect".
    void dispose();

    bool isConnected() const { return m_state == State::Connected; }
    bool isActive() const { return m_state != State::Idle; }

    void on(const QString &event, Handler handler);
    void offAll() { m_handlers.clear(); }
    // Sends now when connected, else keeps it in the send buffer for the next connection.
    void emitEvent(const QString &event, const Json &payload);

    // The delay before reconnection attempt n (0 = first after a success).
    qint64 reconnectionDelay(int attempt) const;
    // The delay the next reconnection would wait, counting the attempts since the last success.
    qint64 nextReconnectionDelay() const { return reconnectionDelay(m_attempts); }

signals:
    // The service refused the namespace connection (CONNECT_ERROR), raised right after the
    // "error" handlers with the same object. The socket has stopped.
    void refused(const Json &error);

private:
    enum class State { Idle, Opening, Connected, ReconnectWait };

    QCoro::Task<> attempt();
    void startTransport(const Json &auth);
    void onFrameReceived(const QString &frame);
    void takeIncoming();
    QCoro::Task<> decodeApart(QString body, quint64 transport);
    // The connection dropped: raises the events still queued behind a decode, in order.
    void handOnQueued();
    void onText(const QString &frame);
    void onSocketPacket(const std::optional<socketio::Packet> &packet);
    void onConnected();
    void onRefused(const std::optional<Json> &data);
    void onTransportClosed(const QString &reason);
    void failAttempt(const QString &reason);
    void scheduleReconnect();
    void teardownTransport();
    void armPingTimer();
    void sendRaw(const QString &frame);
    void raise(const QString &event, const Json &arg = nullptr);

    Options m_options;
    AuthProvider m_auth;
    Clock &m_clock;
    std::function<double()> m_random;
    State m_state = State::Idle;
    bool m_disposed = false;
    int m_attempts = 0; // failed attempts since the last success
    quint64 m_generation = 0;
    QWebSocket *m_ws = nullptr;
    quint64 m_transport = 0; // counts transports, so a late decode knows its own is gone
    QList<QString> m_incoming; // frames not yet handled, in arrival order
    bool m_decoding = false;   // a frame is being decoded apart; the rest wait
    bool m_engineOpen = false;
    Json m_pendingAuth;
    qint64 m_pingIntervalMs = 25000;
    qint64 m_pingTimeoutMs = 20000;
    ClockTimer *m_connectTimer;
    ClockTimer *m_pingTimer;
    ClockTimer *m_reconnectTimer;
    QList<QString> m_sendBuffer;
    std::map<QString, QList<Handler>> m_handlers;
};

} // namespace orvel

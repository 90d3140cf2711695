#pragma once

#include "core/utils/json.h"

#include <QList>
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
// and "error" (the refusal's object: {"message", "data"?}).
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
    // The auth object for the next attempt; nullopt stops the socket (nobody to sign in as).
    using AuthProvider = std::function<QCoro::Task<std::optional<Json>>()>;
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
    // close(), then removes every handler: nothing of this socket runs any more.
    void dispose();

    bool isConnected() const { return m_state == State::Connected; }
    bool isActive() const { return m_state != State::Idle; }

    void on(const QString &event, Handler handler);
    void offAll() { m_handlers.clear(); }
    // Sends now when connected, else keeps it in the send buffer for the next connection.
    void emitEvent(const QString &event, const Json &payload);

    // The delay before reconnection attempt n (0 = first after a success).
    qint64 reconnectionDelay(int attempt) const;

    // Parses one Socket.IO packet (the text after the Engine.IO "4"). nullopt when malformed.
    struct Packet
    {
        int type = -1;
        QString nsp = QStringLiteral("/");
        std::optional<qint64> ackId;
        std::optional<Json> data;
    };
    static std::optional<Packet> parsePacket(const QString &text);

private:
    enum class State { Idle, Opening, Connected, ReconnectWait };

    QCoro::Task<> attempt();
    void startTransport(const Json &auth);
    void onText(const QString &frame);
    void onSocketPacket(const QString &text);
    void onTransportClosed(const QString &reason);
    void failAttempt(const QString &reason);
    void scheduleReconnect();
    void teardownTransport();
    void armPingTimer();
    void sendRaw(const QString &frame);
    void raise(const QString &event, const Json &arg = nullptr);
    QString nspPrefix() const;

    Options m_options;
    AuthProvider m_auth;
    Clock &m_clock;
    std::function<double()> m_random;
    State m_state = State::Idle;
    int m_attempts = 0; // failed attempts since the last success
    quint64 m_generation = 0;
    QWebSocket *m_ws = nullptr;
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

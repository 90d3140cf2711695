#pragma once

#include "core/realtime_voice/realtime_voice_protocol.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

class QWebSocket;

namespace orvel {

// One connection to the realtime voice proxy, as every voice opener sees it. The protocol
// (decoding with its drop rules, gathering tool calls, the answer buffer, encoding events) is
// here; the transport is the subclass's, so a test can stand in for the socket.
class RealtimeVoiceConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RealtimeVoiceConnection() override = default;

    // Opens the connection; throws (with a text free of the token) when it cannot.
    virtual QCoro::Task<> open(QUrl url) = 0;
    // Closes normally (no code, no reason); closed() follows. Nothing when not open.
    virtual QCoro::Task<> close() = 0;
    virtual bool isOpen() const = 0;
    // Bytes handed to the transport and not yet written.
    virtual qint64 pendingBytes() const { return 0; }

    // One event as one compact JSON text frame, members in their order; dropped when not open.
    void sendEvent(const Json &event);

    // The answer being received; audio deltas land here before audioDelta() is emitted.
    RealtimeAnswerBuffer &answer() { return m_answer; }

    // One incoming text frame.
    void receiveFrame(const QByteArray &utf8);

signals:
    // Every decoded event except the argument deltas, which the gatherer keeps.
    void serverEvent(const orvel::RealtimeServerEvent &event);
    void functionCall(const orvel::RealtimeFunctionCall &call);
    // The connection ended, whoever closed it.
    void closed();
    // The transport reported an error (already free of the token).
    void failed(const QString &error);

protected:
    virtual bool sendText(const QString &text) = 0;

private:
    FunctionCallGatherer m_gatherer;
    RealtimeAnswerBuffer m_answer;
};

// The connection over a QWebSocket: no subprotocol, no extra headers, no pings, 10 s to
// connect, incoming messages bounded.
class RealtimeVoiceClient final : public RealtimeVoiceConnection
{
    Q_OBJECT
public:
    explicit RealtimeVoiceClient(QObject *parent = nullptr, int connectTimeoutMs = kRealtimeConnectTimeoutMs);
    ~RealtimeVoiceClient() override;

    QCoro::Task<> open(QUrl url) override;
    QCoro::Task<> close() override;
    bool isOpen() const override;
    qint64 pendingBytes() const override { return m_pending; }

protected:
    bool sendText(const QString &text) override;

private:
    std::unique_ptr<QWebSocket> m_socket;
    int m_connectTimeoutMs;
    qint64 m_pending = 0;
    bool m_closedEmitted = false;
};

} // namespace orvel

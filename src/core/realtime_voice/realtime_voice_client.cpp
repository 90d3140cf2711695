/*
 * Turns the voice service's text frames into signals and carries events both ways over one
 * QWebSocket. open() creates the socket and, once connected, feeds its messages to receiveFrame(),
 * which gathers tool call arguments, stores answer audio and emits what listeners need. Outgoing
 * events pass through sendEvent(), whose isOpen() check must come before sendText() uses the
 * socket. One object serves one connection.
 */
#include "core/realtime_voice/realtime_voice_client.h"

#include <QCoroSignal>
#include <QCoroWebSocket>
#include <QWebSocket>
#include <chrono>
#include <stdexcept>

namespace orvel {

namespace {
// How long a normal close may take before the socket is dropped.
constexpr int kCloseWaitMs = 2000;
} // namespace

void RealtimeVoiceConnection::sendEvent(const Json &event)
{
    if (!isOpen())
        return;
    sendText(dumpJson(event));
}

void RealtimeVoiceConnection::receiveFrame(const QByteArray &utf8)
{
    auto event = decodeRealtimeFrame(utf8);
    if (!event)
        return;
    if (auto *delta = std::get_if<rt::CallArgumentsDelta>(&*event)) {
        m_gatherer.add(*delta);
        return;
    }
    if (auto *done = std::get_if<rt::CallArgumentsDone>(&*event)) {
        // The gatherer is reset before the tool runs.
        const RealtimeFunctionCall call = m_gatherer.finish(*done);
        emit functionCall(call);
        return;
    }
    if (auto *audio = std::get_if<rt::AudioDelta>(&*event))
        m_answer.append(audio->pcm);
    emit serverEvent(*event);
}

RealtimeVoiceClient::RealtimeVoiceClient(QObject *parent, int connectTimeoutMs)
    : RealtimeVoiceConnection(parent), m_connectTimeoutMs(connectTimeoutMs)
{
}

RealtimeVoiceClient::~RealtimeVoiceClient()
{
    if (m_socket) {
        // Cutting the signals first keeps abort() from running this object's handlers while it is
        // being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QCoro::Task<> RealtimeVoiceClient::open(QUrl url)
{
    QPointer<RealtimeVoiceClient> self(this);
    // The socket stays set after a failed attempt too, so a retry needs a new object.
    if (m_socket)
        throw std::runtime_error("realtime connection already opened");
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket *socket = m_socket.get();
    socket->setMaxAllowedIncomingMessageSize(quint64(kRealtimeMaxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kRealtimeMaxMessageBytes));
    const bool opened =
        co_await qCoro(socket).open(url, std::chrono::milliseconds(m_connectTimeoutMs));
    // The object may have been deleted during the wait, and its socket with it, so neither may be
    // touched.
    if (!self)
        co_return;
    if (!opened) {
        QString reason = socket->errorString();
        if (reason.isEmpty() || socket->error() == QAbstractSocket::UnknownSocketError)
            reason = QStringLiteral("the voice service did not answer");
        socket->abort();
        throw std::runtime_error(
            ("Could not connect to the voice service: " + redactRealtimeSecrets(reason))
                .toStdString());
    }
    // Handlers are connected only after success: a failed open reports through its exception
    // alone, without failed() or closed().
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { receiveFrame(text.toUtf8()); });
    // The floor covers a report larger than the count: 108 bytes written with 100 pending gives 0,
    // not -8.
    connect(socket, &QWebSocket::bytesWritten, this,
            [this](qint64 bytes) { m_pending = std::max<qint64>(0, m_pending - bytes); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        emit failed(redactRealtimeSecrets(socket->errorString()));
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        m_pending = 0;
        if (!m_closedEmitted) {
            m_closedEmitted = true;
            emit closed();
        }
    });
}

QCoro::Task<> RealtimeVoiceClient::close()
{
    QPointer<RealtimeVoiceClient> self(this);
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    QWebSocket *socket = m_socket.get();
    // QWebSocket always writes a status: 1000, the normal one, with no reason.
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    // The close may finish inside the call above; waiting for a signal already emitted would use
    // up the whole two seconds.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket, &QWebSocket::disconnected, std::chrono::milliseconds(kCloseWaitMs));
    if (!self)
        co_return;
    // Reached with a live socket when the wait ran out before the closing handshake ended.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool RealtimeVoiceClient::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool RealtimeVoiceClient::sendText(const QString &text)
{
    const qint64 sent = m_socket->sendTextMessage(text);
    m_pending += sent;
    return sent > 0;
}

} // namespace orvel

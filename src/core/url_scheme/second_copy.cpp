#include "second_copy.h"

#include "core/utils/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace orvel {

namespace {

// A connection that sends no full line in this time is closed.
constexpr int kIdleMs = 5000;
const QByteArray kAck = QByteArrayLiteral("ok\n");

} // namespace

QString SecondCopyChannel::serverName(const QString &dataDir)
{
    const QByteArray path = QDir(dataDir).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("orvelid-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(16)));
}

SecondCopyChannel::HandOver SecondCopyChannel::handOver(const QString &name, const QString &line,
                                                        int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NoRunningCopy;
    QByteArray bytes = line.toUtf8();
    bytes.replace('\n', ' ');
    bytes.replace('\r', ' ');
    if (bytes.size() > kMaxLineBytes)
        return HandOver::Failed;
    socket.write(bytes + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOver::Failed;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOver::Failed;
        answer += socket.readAll();
    }
    return answer.startsWith(kAck) ? HandOver::Delivered : HandOver::Failed;
}

SecondCopyChannel::SecondCopyChannel(QString name, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SecondCopyChannel::onConnection);
}

SecondCopyChannel::~SecondCopyChannel() = default;

bool SecondCopyChannel::listen()
{
    // Asked first: with access options set, listening would quietly replace the socket of a
    // copy that runs. Nobody answering means a crashed copy left its socket behind.
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(1000))
        return false;
    QLocalServer::removeServer(m_name);
    return m_server->listen(m_name);
}

bool SecondCopyChannel::isListening() const
{
    return m_server->isListening();
}

void SecondCopyChannel::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        QTimer::singleShot(kIdleMs, socket, [socket] { socket->abort(); });
        onReadable(socket);
    }
}

void SecondCopyChannel::onReadable(QLocalSocket *socket)
{
    if (socket->property("done").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray();
    buffer += socket->read(kMaxLineBytes + 2 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > kMaxLineBytes) {
            qCWarning(lcDeepLink).noquote() << "[SecondCopy] over-long line dropped";
            socket->abort();
            return;
        }
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("done", true);
    QByteArray line = buffer.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineBytes) {
        qCWarning(lcDeepLink).noquote() << "[SecondCopy] over-long line dropped";
        socket->abort();
        return;
    }
    socket->write(kAck);
    socket->disconnectFromServer();
    if (line.isEmpty())
        emit activationRequested();
    else
        emit lineReceived(QString::fromUtf8(line));
}

} // namespace orvel

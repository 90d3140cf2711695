#include "second_copy.h"

#include "core/utils/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel {

namespace {

// A connection that sends no full line in this time is closed.
constexpr int kIdleMs = 5000;
const QByteArray kAck = QByteArrayLiteral("ok\n");

// A directory of this user that nobody else may enter or write.
bool isPrivateDirectory(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
#if defined(SO_PEERCRED)
    struct ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return std::nullopt;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

bool isOwnPeer(qintptr descriptor)
{
    const std::optional<uid_t> uid = peerUid(descriptor);
    return uid && *uid == ::getuid();
}

} // namespace

QString SecondCopyChannel::serverName(const QString &dataDir)
{
    return serverName(dataDir, qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString SecondCopyChannel::serverName(const QString &dataDir, const QString &runtimeDir)
{
    const QString absolute = QDir(dataDir).absolutePath();
    const QByteArray hash =
        QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString inRuntime =
        QDir(runtimeDir).filePath(QStringLiteral("orvelid-%1.sock")
                                      .arg(QString::fromLatin1(hash.left(16))));
    // A socket path must fit the address structure; a long one falls back to the data
    // directory, which start-up makes private.
    if (isPrivateDirectory(runtimeDir) &&
        QFile::encodeName(inRuntime).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return inRuntime;
    return QDir(absolute).filePath(QStringLiteral("instance.sock"));
}

SecondCopyChannel::HandOver SecondCopyChannel::handOver(const QString &name, const QString &line,
                                                        int timeoutMs)
{
    // Only a socket of this user: nobody else could have made one here, so another owner
    // means the name is not ours to trust.
    struct stat st{};
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
        return HandOver::NoRunningCopy;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return HandOver::Refused;

    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NoRunningCopy;
    if (!isOwnPeer(socket.socketDescriptor()))
        return HandOver::Refused;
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
        if (!isOwnPeer(socket->socketDescriptor())) {
            qCWarning(lcDeepLink).noquote() << "[SecondCopy] connection of another user refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
    // Answered before the line is handled: opening its page can hold this event loop for
    // longer than the second copy waits, and a buffered answer would leave only after it.
    socket->write(kAck);
    socket->flush();
    socket->disconnectFromServer();
    if (line.isEmpty())
        emit activationRequested();
    else
        emit lineReceived(QString::fromUtf8(line));
}

DataDirLock::DataDirLock(const QString &dataDir)
    : m_path(QDir(dataDir).filePath(QStringLiteral("instance.lock")))
{
}

DataDirLock::~DataDirLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

bool DataDirLock::tryLock()
{
    if (m_locked)
        return true;
    m_heldElsewhere = false;
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return false;
    }
    // flock, not a lock file with a process id: the system releases it when the holder ends,
    // so no stale lock can keep the next start out.
    m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    m_heldElsewhere = !m_locked && errno == EWOULDBLOCK;
    return m_locked;
}

} // namespace orvel

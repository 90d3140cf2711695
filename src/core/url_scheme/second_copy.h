#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace orvel {

// Links for the client that is already running: a second copy started with a link hands it
// over through a local socket and exits; the running copy reads one line per connection.
// The socket is one per data directory, so clients on other directories (test instances, say)
// never reach each other. It lives in a directory only the user can enter, and both ends talk
// only to a peer of the same user: another local user can neither take the name first nor read
// a link (an OAuth request with its "state") nor send one.
class SecondCopyChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;

    // Refused: the socket, or the process behind it, belongs to another user.
    enum class HandOver { Delivered, NoRunningCopy, Failed, Refused };

    // The socket's absolute path for a data directory: in $XDG_RUNTIME_DIR when that is a
    // directory of the user's own that nobody else may enter, else inside the data directory
    // (which the client keeps private). `runtimeDir` stands in for $XDG_RUNTIME_DIR.
    static QString serverName(const QString &dataDir);
    static QString serverName(const QString &dataDir, const QString &runtimeDir);

    // Sends one line (a link, or nothing to bring the running copy forward) and waits for
    // its acknowledgement; blocks for at most `timeoutMs`. Used before the event loop runs.
    static HandOver handOver(const QString &name, const QString &line, int timeoutMs = 5000);

    explicit SecondCopyChannel(QString name, QObject *parent = nullptr);
    ~SecondCopyChannel() override;

    // Listens, removing the socket a crashed copy left behind. Only the holder of the data
    // directory's lock listens. False when another copy listens already or the socket cannot
    // be made.
    bool listen();
    bool isListening() const;
    QString name() const { return m_name; }

signals:
    // A line handed over by a second copy (not yet checked to be a link).
    void lineReceived(const QString &line);
    // A second copy was started without a link.
    void activationRequested();

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);

    QString m_name;
    QLocalServer *m_server;
};

// One running copy per data directory: an exclusive lock on a file inside it, held for the
// life of the object (the system drops it when the process ends, however it ends).
class DataDirLock
{
public:
    explicit DataDirLock(const QString &dataDir);
    ~DataDirLock();
    DataDirLock(const DataDirLock &) = delete;
    DataDirLock &operator=(const DataDirLock &) = delete;

    // True when this object holds the lock (now or already); false while another holds it
    // or the lock file cannot be made.
    bool tryLock();
    bool isLocked() const { return m_locked; }
    // Whether the last tryLock() failed because another process holds the lock (not because
    // the directory cannot take a lock file).
    bool heldElsewhere() const { return m_heldElsewhere; }
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    bool m_heldElsewhere = false;
};

} // namespace orvel

#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace orvel {

// Links for the client that is already running: a second copy started with a link hands it
// over through a local socket and exits; the running copy reads one line per connection.
// The socket is named per user and per data directory, so clients on other directories (test
// instances, say) never reach each other.
class SecondCopyChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;

    enum class HandOver { Delivered, NoRunningCopy, Failed };

    // The socket name for a data directory.
    static QString serverName(const QString &dataDir);

    // Sends one line (a link, or nothing to bring the running copy forward) and waits for
    // its acknowledgement; blocks for at most `timeoutMs`. Used before the event loop runs.
    static HandOver handOver(const QString &name, const QString &line, int timeoutMs = 5000);

    explicit SecondCopyChannel(QString name, QObject *parent = nullptr);
    ~SecondCopyChannel() override;

    // Listens, removing the socket a crashed copy left behind. False when another copy
    // listens already or the socket cannot be made.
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

} // namespace orvel

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>

namespace orvel::test {

// A bare HTTP/1.1 server on the test's event loop, for answers no real service gives: it reads
// each request (head and a Content-Length body), records it, and writes the scripted answer,
// or closes the connection without one. Every connection ends after one request.
class ScriptedServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };
    // The raw answer for a request; nullopt closes the connection without answering.
    using Script = std::function<std::optional<QByteArray>(const Request &)>;

    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Request> &seen() const { return m_seen; }
    int count(const QByteArray &path) const
    {
        int n = 0;
        for (const Request &r : m_seen)
            n += r.path.startsWith(path) ? 1 : 0;
        return n;
    }

    static QByteArray answer(int status, const QByteArray &body,
                             const QByteArray &contentType = "application/json",
                             const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0 || socket->property("done").toBool())
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        qsizetype length = 0;
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        socket->setProperty("done", true);
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        Request request{first.value(0), first.value(1), buffer.mid(headEnd + 4, length)};
        m_seen << request;
        const std::optional<QByteArray> reply = m_script(request);
        if (reply)
            socket->write(*reply);
        socket->disconnectFromHost();
    }

    Script m_script;
    QTcpServer m_server;
    QList<Request> m_seen;
};

} // namespace orvel::test

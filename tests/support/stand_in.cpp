/*
 * Launches a Node.js server as a child process and drives it over loopback HTTP. Starting it reads
 * one JSON line from the child's stdout to learn the ports, and each later request builds its
 * address from that list, so a successful start must come first. Requests all pass through one
 * blocking helper that returns status and body. Control operations that change the server's
 * behaviour add a check on top and throw on failure, while those that return data hand back what
 * was answered.
 */
#include "stand_in.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <stdexcept>

namespace orvel::test {

StandIn::StandIn(int instances) : m_instances(instances) {}

StandIn::~StandIn()
{
    stop();
}

void StandIn::stop()
{
    // Does nothing without a running process, so the destructor may follow an explicit stop. The
    // port list is left untouched because start() reads it to ask for the same ports.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        m_process->terminate();
        // The wait after terminate() is bounded at three seconds; a process still alive then is
        // killed and waited for again, so QProcess can collect its exit.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

bool StandIn::start()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_error = QStringLiteral("node is not installed");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(node);
    m_process->setWorkingDirectory(QStringLiteral(ORVEL_STAND_IN_DIR));
    QStringList arguments{QStringLiteral(ORVEL_STAND_IN_DIR "/server.js"),
                          QStringLiteral("--instances"), QString::number(m_instances),
                          QStringLiteral("--exit-on-stdin-close")};
    if (!m_ports.isEmpty()) { // a restart: the same ports again
        QStringList ports;
        for (int p : std::as_const(m_ports))
            ports << QString::number(p);
        arguments << QStringLiteral("--ports") << ports.join(u',');
        // Cleared once copied into the arguments, because the ready line below appends its ports:
        // two instances restarted without this would give a list of four. A first start has an
        // empty list and passes no --ports.
        m_ports.clear();
    }
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    // The stand-in's own log goes to this process's stderr for failing tests to show.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    QByteArray buffer;
    // Only an upper bound: under a loaded machine node alone can take many seconds to load.
    while (timer.elapsed() < 60000) {
        // A wait of half a second without output is no failure while the process lives; only one
        // that has also exited ends the loop early.
        if (!m_process->waitForReadyRead(500) && m_process->state() == QProcess::NotRunning)
            break;
        buffer += m_process->readAllStandardOutput();
        const qsizetype nl = buffer.indexOf('\n');
        // Output may arrive in pieces, so the buffer grows until it holds a whole line.
        if (nl < 0)
            continue;
        const auto ready = parseJson(buffer.left(nl));
        if (!ready || !ready->value("ready", false) || !ready->contains("ports")) {
            m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(buffer.left(nl));
            return false;
        }
        for (const auto &p : (*ready)["ports"])
            m_ports << p.get<int>();
        return true;
    }
    m_error = QStringLiteral("stand-in did not report ready");
    return false;
}

QUrl StandIn::baseUrl(int instance) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port(instance)));
}

StandIn::Reply StandIn::call(int instance, const QByteArray &method, const QString &path,
                             const Json &body, int timeoutMs) const
{
    // A null body becomes empty text, which also leaves out the content type header below; an
    // empty JSON object is still sent as {}.
    return callWithText(instance, method, path, body.is_null() ? QByteArray() : dumpJsonBytes(body),
                        timeoutMs);
}

StandIn::Reply StandIn::callWithText(int instance, const QByteArray &method, const QString &path,
                                     const QByteArray &jsonText, int timeoutMs) const
{
    QNetworkAccessManager nam;
    QUrl url = baseUrl(instance);
    // QUrl::setPath would encode a question mark as part of the path, so the query is set apart:
    // "/a?b=1" gives path "/a" and query "b=1".
    const qsizetype q = path.indexOf(u'?');
    url.setPath(q < 0 ? path : path.left(q));
    if (q >= 0)
        url.setQuery(path.mid(q + 1));
    QNetworkRequest req(url);
    req.setTransferTimeout(timeoutMs);
    if (!jsonText.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = nam.sendCustomRequest(req, method, jsonText);
    // The nested loop keeps this thread's sockets and timers served while the caller waits. The
    // transfer timeout set above aborts a stalled request, which also emits finished and so ends
    // the loop.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = reply->readAll();
    // An answer that is not JSON is kept as a JSON string, so its text stays available to the
    // caller.
    if (auto parsed = parseJson(data))
        out.body = *parsed;
    else
        out.body = toStd(QString::fromUtf8(data));
    reply->deleteLater();
    return out;
}

void StandIn::control(int instance, const QByteArray &method, const QString &path, const Json &body)
{
    const Reply r = call(instance, method, QStringLiteral("/__control") + path, body);
    // Status 0, meaning no answer, falls outside the range too and throws.
    if (r.status < 200 || r.status > 299)
        throw std::runtime_error("stand-in control " + toStd(path) + " failed with "
                                 + std::to_string(r.status));
}

namespace {
// Fields shared by the fault requests. An empty path or method is left out of the object instead
// of being sent as an empty string.
Json rule(int count, const QString &path, const QString &method)
{
    Json j = Json::object();
    j["count"] = count;
    if (!path.isEmpty())
        j["path"] = toStd(path);
    if (!method.isEmpty())
        j["method"] = toStd(method);
    return j;
}
} // namespace

void StandIn::fail(int instance, int status, const Json &body, int count, const QString &path,
                   const QString &method)
{
    Json j = rule(count, path, method);
    j["status"] = status;
    j["body"] = body;
    control(instance, "POST", QStringLiteral("/fail"), j);
}

void StandIn::delay(int instance, int ms, int count, const QString &path)
{
    Json j = rule(count, path, {});
    // Passed on unchanged, including the -1 that hang() uses.
    j["ms"] = ms;
    control(instance, "POST", QStringLiteral("/delay"), j);
}

void StandIn::drop(int instance, int count, const QString &path)
{
    control(instance, "POST", QStringLiteral("/drop"), rule(count, path, {}));
}

void StandIn::trickle(int instance, int everyMs, std::optional<int> bytes, int count,
                      const QString &path)
{
    Json body = rule(count, path, {});
    body["everyMs"] = everyMs;
    if (bytes)
        body["bytes"] = *bytes;
    control(instance, "POST", QStringLiteral("/trickle"), body);
}

Json StandIn::requests(int instance) const
{
    return call(instance, "GET", QStringLiteral("/__control/requests")).body;
}

void StandIn::clearRequests(int instance)
{
    control(instance, "DELETE", QStringLiteral("/requests"), nullptr);
}

QString StandIn::issueToken(int instance, const QString &userId)
{
    const Reply r = call(instance, "POST", QStringLiteral("/__control/tokens"),
                         Json{{"userId", toStd(userId)}});
    // A missing token gives an empty string, not an exception, so callers must check for it.
    return stringAt(r.body, "token").value_or(QString());
}

int StandIn::emitEvent(int instance, const QString &userId, const QString &event, const Json &data)
{
    const Reply r = call(instance, "POST", QStringLiteral("/__control/emit"),
                         Json{{"userId", toStd(userId)}, {"event", toStd(event)}, {"data", data}});
    // An answer object without a "delivered" field gives -1, which keeps it distinct from a count
    // of 0.
    return r.body.value("delivered", -1);
}

void StandIn::reset(int instance)
{
    control(instance, "POST", QStringLiteral("/reset"), Json::object());
}

} // namespace orvel::test

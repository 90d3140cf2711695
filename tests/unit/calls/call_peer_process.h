#pragma once

#include "core/utils/json.h"

#include <QProcess>
#include <QTest>
#include <functional>
#include <optional>

namespace orvel::test {

// One call_peer process and the JSON lines it printed.
struct CallPeerProcess
{
    QProcess process;
    QList<Json> lines;
    QByteArray partial;

    explicit CallPeerProcess(const QStringList &arguments = {})
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            partial += process.readAllStandardOutput();
            qsizetype end;
            while ((end = partial.indexOf('\n')) >= 0) {
                if (std::optional<Json> line = parseJson(partial.left(end)))
                    lines << *line;
                partial.remove(0, end + 1);
            }
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORVEL_CALL_PEER_BINARY), arguments);
    }
    ~CallPeerProcess()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    QList<Json> events(const char *name) const
    {
        QList<Json> out;
        for (const Json &l : lines)
            if (l.value("event", std::string()) == name)
                out << l;
        return out;
    }
    // The first event of `name` whose `key` is `value`, waiting for it.
    std::optional<Json> waitFor(const char *name, const char *key = nullptr,
                                const Json &value = nullptr, int timeoutMs = 10000)
    {
        std::optional<Json> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Json &l : events(name))
                    if (!key || l.value(key, Json()) == value) {
                        found = l;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The first event of `name` that `accepts`, waiting for it.
    std::optional<Json> waitUntil(const char *name, const std::function<bool(const Json &)> &accepts,
                                  int timeoutMs = 20000)
    {
        std::optional<Json> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Json &l : events(name))
                    if (accepts(l)) {
                        found = l;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Runs one command and answers its error text (empty when it succeeded). The peer answers
    // every command itself, within the client's own limits (a room connects within 10 s, a
    // request waits 30 s for its answer), and its first command also waits for the process to
    // start: the wait only catches a peer that hangs, so it outlasts them all.
    QString run(Json line, int timeoutMs = 60000)
    {
        const std::string cmd = line.at("cmd").get<std::string>();
        const auto answered = [&] {
            qsizetype n = 0;
            for (const Json &l : lines)
                if (l.value("cmd", std::string()) == cmd)
                    ++n;
            return n;
        };
        const qsizetype before = answered();
        process.write(dumpJsonBytes(line) + '\n');
        if (!QTest::qWaitFor([&] { return answered() > before; }, timeoutMs))
            return u"no answer to "_qs + toQString(cmd);
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].value("cmd", std::string()) == cmd)
                return lines[i].value("event", std::string()) == "done"
                           ? QString()
                           : toQString(lines[i].value("message", std::string("?")));
        return {};
    }
    // Asks for the audio it played until it has `frames` 20 ms frames; the last report.
    Json audio(double hz, int frames)
    {
        Json last;
        (void)QTest::qWaitFor(
            [&] {
                const qsizetype before = events("audio").size();
                if (!run(Json{{"cmd", "audio"}, {"hz", hz}}).isEmpty() || events("audio").size() == before)
                    return false;
                last = events("audio").last();
                return last.value("bytes", 0) >= frames * 640;
            },
            10000);
        return last;
    }
    qint64 bytesFrom(const QString &identity)
    {
        const qsizetype before = events("bytes").size();
        run(Json{{"cmd", "bytes"}, {"identity", toStd(identity)}});
        const QList<Json> all = events("bytes");
        return all.size() > before ? all.last().value("bytes", qint64(-1)) : -1;
    }
};


} // namespace orvel::test

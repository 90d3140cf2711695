#pragma once

#include "core/utils/json.h"
#include "core/utils/run_detached.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace orvel::test {

// The helper processes the tests drive speak JSON lines: commands arrive on stdin, one object
// per line; events and answers leave on stdout the same way; the end of input ends the program.

inline void printLine(const Json &line)
{
    const std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Hands each command of stdin to `run`. In order: a command that waits finishes before the
// next starts. Side by side: each starts when it arrives. A command that throws, and a line
// that is no JSON object, are answered with an "error" event.
class CommandServer : public QObject
{
public:
    enum Order { InOrder, SideBySide };
    using Run = std::function<QCoro::Task<>(Json)>;

    CommandServer(Run run, Order order, QObject *parent = nullptr)
        : QObject(parent), m_run(std::move(run)), m_order(order),
          m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &CommandServer::read);
    }

private:
    void read()
    {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const std::optional<Json> line = parseJson(m_pending.left(end));
            m_pending.remove(0, end + 1);
            if (!line || !line->is_object()) {
                printLine(Json{{"event", "error"}, {"message", "not a JSON object"}});
                continue;
            }
            m_queue << *line;
        }
        // Commands start from the event loop, never inside this read.
        QMetaObject::invokeMethod(this, &CommandServer::next, Qt::QueuedConnection);
    }

    void next()
    {
        while (!m_queue.isEmpty() && !(m_order == InOrder && m_busy)) {
            m_busy = true;
            runDetached(runOne(m_queue.takeFirst()), QStringLiteral("peer command"));
        }
    }

    QCoro::Task<> runOne(Json line)
    {
        QPointer<CommandServer> self(this);
        const std::string cmd = line.value("cmd", std::string());
        try {
            co_await m_run(std::move(line));
        } catch (const std::exception &e) {
            printLine(Json{{"event", "error"}, {"cmd", cmd}, {"message", e.what()}});
        }
        if (!self)
            co_return;
        m_busy = false;
        next();
    }

    Run m_run;
    Order m_order;
    QSocketNotifier m_input;
    QByteArray m_pending;
    QList<Json> m_queue;
    bool m_busy = false;
};

} // namespace orvel::test

#pragma once

#include "core/utils/json.h"
#include "support/patience.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace orvel::test {

// Runs the Node.js stand-in service (tests/stand-in) with N instances on free loopback
// ports for the lifetime of this object. The process also ends by itself when this test
// process dies (it watches its stdin), so nothing is left running after ctest.
class StandIn
{
public:
    explicit StandIn(int instances = 1);
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    // Starts the process and waits for its ready line; false (with error()) when it fails.
    // After stop(), starts again on the same ports.
    bool start();
    // Ends the process (SIGTERM: sockets are closed, not cut); ports stay known for start().
    void stop();
    bool restart()
    {
        stop();
        return start();
    }
    QString error() const { return m_error; }
    int instanceCount() const { return int(m_ports.size()); }
    int port(int instance = 0) const { return m_ports.value(instance); }
    QUrl baseUrl(int instance = 0) const;

    struct Reply
    {
        int status = 0;
        Json body;
    };
    // A synchronous HTTP call to an instance (for control routes and checks); status 0 when
    // no answer came within `timeoutMs`.
    Reply call(int instance, const QByteArray &method, const QString &path,
               const Json &body = nullptr, int timeoutMs = 10000) const;
    // The same with a body already written as JSON text (a test that times the client builds a
    // large body before its clock starts).
    Reply callWithText(int instance, const QByteArray &method, const QString &path,
                       const QByteArray &jsonText, int timeoutMs = 10000) const;

    // Control routes.
    void fail(int instance, int status, const Json &body, int count = 1, const QString &path = {},
              const QString &method = {});
    void delay(int instance, int ms, int count = 1, const QString &path = {});
    void hang(int instance, int count = 1, const QString &path = {}) { delay(instance, -1, count, path); }
    void drop(int instance, int count = 1, const QString &path = {});
    // A 200 answer a blank at a time, one every `everyMs`; cut after `bytes` when given.
    void trickle(int instance, int everyMs, std::optional<int> bytes = {}, int count = 1,
                 const QString &path = {});
    Json requests(int instance) const;
    void clearRequests(int instance);
    QString issueToken(int instance, const QString &userId);
    int emitEvent(int instance, const QString &userId, const QString &event, const Json &data);
    void reset(int instance);

private:
    void control(int instance, const QByteArray &method, const QString &path, const Json &body);

    int m_instances;
    std::unique_ptr<QProcess> m_process;
    QList<int> m_ports;
    QString m_error;
};

} // namespace orvel::test

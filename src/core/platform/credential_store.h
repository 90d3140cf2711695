#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

// What a credential-store read answered. "No entry" is an answer of a working store; a
// failure means the store could not be asked.
struct CredentialRead
{
    enum class Status { Value, NoEntry, Failure };
    Status status = Status::Failure;
    QString value; // with Value
    QString error; // with Failure; never holds the secret

    static CredentialRead found(QString v) { return {Status::Value, std::move(v), {}}; }
    static CredentialRead none() { return {Status::NoEntry, {}, {}}; }
    static CredentialRead failed(QString e) { return {Status::Failure, {}, std::move(e)}; }
};

struct CredentialWrite
{
    bool ok = false;
    QString error;

    static CredentialWrite done() { return {true, {}}; }
    static CredentialWrite failed(QString e) { return {false, std::move(e)}; }
};

// The operating system's per-user credential store. Answers may take any time (a keyring may
// wait for the user); callers put their own time limit on each call and ignore late answers,
// so an implementation must stay safe to finish after its caller gave up.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // Arguments are taken by value: a call may outlive its caller's frame.
    virtual QCoro::Task<CredentialRead> read(QString key) = 0;
    virtual QCoro::Task<CredentialWrite> write(QString key, QString value) = 0;
    // Removing an entry that is not there succeeds.
    virtual QCoro::Task<CredentialWrite> remove(QString key) = 0;
};

} // namespace orvel

#pragma once

#include "core/platform/credential_store.h"
#include "support/fake_clock.h"

#include <map>

namespace orvel::test {

// A credential store whose answers a test sets: real answers, failures, or answers that come
// late on the fake clock (a keyring waiting for an unlock prompt).
class FakeCredentialStore final : public CredentialStore
{
public:
    enum class Mode { Answer, Fail, Slow };

    explicit FakeCredentialStore(FakeClock &clock) : m_clock(clock) {}

    std::map<QString, QString> entries;
    Mode readMode = Mode::Answer;
    Mode writeMode = Mode::Answer;
    Mode removeMode = Mode::Answer;
    // Reads that fail before readMode applies (a keyring that is only briefly away).
    int failingReads = 0;
    qint64 slowMs = 10000;
    // A removal's own lateness, when it differs from slowMs (-1: slowMs).
    qint64 removeSlowMs = -1;
    int reads = 0;
    int writes = 0;
    int removals = 0;

    QCoro::Task<CredentialRead> read(QString key) override
    {
        ++reads;
        if (failingReads > 0) {
            --failingReads;
            co_return CredentialRead::failed(QStringLiteral("keyring locked"));
        }
        if (readMode == Mode::Fail)
            co_return CredentialRead::failed(QStringLiteral("no keyring"));
        if (readMode == Mode::Slow)
            co_await m_clock.sleep(slowMs);
        const auto it = entries.find(key);
        co_return it == entries.end() ? CredentialRead::none() : CredentialRead::found(it->second);
    }

    QCoro::Task<CredentialWrite> write(QString key, QString value) override
    {
        ++writes;
        if (writeMode == Mode::Fail)
            co_return CredentialWrite::failed(QStringLiteral("no keyring"));
        if (writeMode == Mode::Slow)
            co_await m_clock.sleep(slowMs);
        // A late write still lands, as a real keyring's would.
        entries[key] = value;
        co_return CredentialWrite::done();
    }

    QCoro::Task<CredentialWrite> remove(QString key) override
    {
        ++removals;
        if (removeMode == Mode::Fail)
            co_return CredentialWrite::failed(QStringLiteral("keyring refused"));
        if (removeMode == Mode::Slow)
            co_await m_clock.sleep(removeSlowMs >= 0 ? removeSlowMs : slowMs);
        entries.erase(key);
        co_return CredentialWrite::done();
    }

private:
    FakeClock &m_clock;
};

// Runs `task` to its end by moving the fake clock in steps; returns the text of the exception
// it ended with, or an empty text. Calls still running afterwards get time to finish so their
// late answers are seen (and ignored) within the test.
inline QString runOnFakeClock(FakeClock &clock, QCoro::Task<> task, qint64 limitMs = 120000)
{
    struct State
    {
        bool done = false;
        QString error;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            s->error = QString::fromUtf8(e.what());
            if (s->error.isEmpty())
                s->error = QStringLiteral("exception");
        }
        s->done = true;
    };
    {
        auto running = wrapper(std::move(task), state);
    }
    for (qint64 waited = 0; !state->done && waited < limitMs; waited += 250)
        clock.advance(250);
    if (!state->done)
        return QStringLiteral("did not finish");
    clock.advance(60000);
    return state->error;
}

} // namespace orvel::test

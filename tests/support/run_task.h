#pragma once

#include <QString>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel::test {

// Runs `task` on the real event loop to its end: the text of the exception it ended with, an
// empty text on success, or "did not finish" after `timeoutMs`.
inline QString runToEnd(QCoro::Task<> task, int timeoutMs = 15000)
{
    struct State
    {
        bool done = false;
        QString error;
    };
    auto state = std::make_shared<State>();
    auto wrap = [](QCoro::Task<> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            s->error = QString::fromUtf8(e.what());
        }
        s->done = true;
    };
    wrap(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs))
        return QStringLiteral("did not finish");
    return state->error;
}

} // namespace orvel::test

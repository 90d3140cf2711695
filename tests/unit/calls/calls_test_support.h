/*
 * Gives call tests a scriptable native audio channel and a way to start a coroutine without
 * awaiting it. launch() runs a task through a wrapper that writes the outcome into a shared
 * Running, so a test can move a fake clock or the event loop and then read done, value and error.
 */
#pragma once

#include "core/media/call_audio_channel.h"
#include "core/media/media_room.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel::test {

// A native audio channel that records its calls and answers or fails as told.
class FakeCallAudioChannel final : public CallAudioChannel
{
    Q_OBJECT
public:
    QStringList calls;
    bool fail = false;
    void sendNative(const QString &name) { emit nativeEvent(name); }

protected:
    QCoro::Task<QVariant> invoke(QString method, QVariant argument) override
    {
        calls << (argument.isValid() ? method + u' ' + argument.toString() : method);
        if (fail)
            throw MediaError(QStringLiteral("native side failed"));
        co_return QVariant();
    }
};

// How a started task is doing; filled in as it runs.
template <typename T> struct Running
{
    bool done = false;
    std::optional<T> value;
    QString error;
};

template <typename T> std::shared_ptr<Running<T>> launch(QCoro::Task<T> task)
{
    auto state = std::make_shared<Running<T>>();
    // The task and the state are parameters, not captures: parameters live in the coroutine frame,
    // while captures would die with this closure when launch() returns before the task ends.
    auto run = [](QCoro::Task<T> t, std::shared_ptr<Running<T>> s) -> QCoro::Task<> {
        try {
            s->value = co_await std::move(t);
        } catch (const std::exception &e) {
            s->error = QString::fromUtf8(e.what());
        }
        s->done = true;
    };
    run(std::move(task), state);
    return state;
}

inline std::shared_ptr<Running<bool>> launch(QCoro::Task<> task)
{
    auto wrap = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    return launch(wrap(std::move(task)));
}

} // namespace orvel::test

#include "run_detached.h"

#include "logging.h"

#include <exception>

namespace orvel {

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCWarning(lcTask).noquote() << tag << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcTask).noquote() << tag << "failed with an unknown error";
    }
}
} // namespace

void runDetached(QCoro::Task<> task, const QString &tag)
{
    // Dropping the returned task detaches it; its frame frees itself when done.
    guarded(std::move(task), tag);
}

} // namespace orvel

/*
 * Lets a save outlive its editor page: the task runs detached, and an exception from it becomes a
 * log line and an error notice.
 */
#include "qml/editor_leave.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "qml/app_notices.h"

#include <QDebug>

namespace orvel {

namespace {

// Both parameters are values, so the coroutine still holds them after keepOnLeave has returned.
QCoro::Task<> keptOrSaid(QCoro::Task<> save, QString tag)
{
    try {
        co_await std::move(save);
    } catch (const std::exception &e) {
        qWarning().noquote() << tag + QStringLiteral(": not stored: ")
                                        + QString::fromUtf8(e.what());
        AppNotices::instance().post(changesNotSavedText(e), true);
    }
}

} // namespace

QString changesNotSavedText(const std::exception &e)
{
    return Localization::instance().current().editorChangesNotSaved(failureText(e));
}

void keepOnLeave(QCoro::Task<> save, const QString &tag)
{
    runDetached(keptOrSaid(std::move(save), tag), tag);
}

} // namespace orvel

#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

// Starts a task that nobody waits for. An exception that escapes it is logged with `tag`
// instead of being lost or ending the process.
void runDetached(QCoro::Task<> task, const QString &tag);

} // namespace orvel

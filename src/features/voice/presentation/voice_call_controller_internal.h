#pragma once

#include "core/utils/json.h"

#include <QLoggingCategory>
#include <QString>
#include <qcoro/qcorotask.h>

// What the call screen controller's source files share; nothing else includes it.

Q_DECLARE_LOGGING_CATEGORY(lcVoiceCall)

namespace orvel::voicecall {

QString yesNo(bool b);

// A request nobody waits for and whose failure does not matter.
QCoro::Task<> quietly(QCoro::Task<Json> task);
QCoro::Task<> quietly(QCoro::Task<> task);

} // namespace orvel::voicecall

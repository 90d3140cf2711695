#pragma once

#include "core/utils/json.h"

#include <QLoggingCategory>
#include <QString>
#include <qcoro/qcorotask.h>

// What the call screen controller's source files share; nothing else includes it.

Q_DECLARE_LOGGING_CATEGORY(lcVoiceCall)

namespace orvel::voicecall {

// The room's bots, by identity.
inline const QString kAssistant = QStringLiteral("ai-assistant");
inline const QString kCallRecorder = QStringLiteral("meeting-recorder");
inline const QString kTranslator = QStringLiteral("voice-translator");

QString yesNo(bool b);

// A request nobody waits for and whose failure does not matter.
QCoro::Task<> quietly(QCoro::Task<Json> task);
QCoro::Task<> quietly(QCoro::Task<> task);

} // namespace orvel::voicecall

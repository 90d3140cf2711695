#pragma once

#include <QLoggingCategory>

// One logging category per log tag. The line itself carries the bracketed tag, written
// exactly, e.g. qCDebug(lcApi).noquote() << "[Api] ...".
Q_DECLARE_LOGGING_CATEGORY(lcMain)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcSecureStorage)
Q_DECLARE_LOGGING_CATEGORY(lcDeviceId)
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)
Q_DECLARE_LOGGING_CATEGORY(lcConnectivity)
Q_DECLARE_LOGGING_CATEGORY(lcRegistry)
Q_DECLARE_LOGGING_CATEGORY(lcTask)

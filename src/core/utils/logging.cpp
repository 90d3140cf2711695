/*
 * Defines the logging categories, whose shared "orvel." prefix lets one filter rule such as
 * "orvel.*.debug=true" cover them together.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcMain, "orvel.main")
Q_LOGGING_CATEGORY(lcApi, "orvel.api")
Q_LOGGING_CATEGORY(lcStorage, "orvel.storage")
Q_LOGGING_CATEGORY(lcSecureStorage, "orvel.securestorage")
Q_LOGGING_CATEGORY(lcDeviceId, "orvel.deviceid")
Q_LOGGING_CATEGORY(lcOutbox, "orvel.outbox")
Q_LOGGING_CATEGORY(lcConnectivity, "orvel.connectivity")
Q_LOGGING_CATEGORY(lcRegistry, "orvel.registry")
Q_LOGGING_CATEGORY(lcTask, "orvel.task")

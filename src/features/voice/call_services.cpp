/*
 * Holds the process-wide call state object and a background connect that always reports false.
 */
#include "call_services.h"

namespace orvel {

CallStateService &CallStateService::instance()
{
    static CallStateService service;
    return service;
}

QCoro::Task<bool> CallStateService::connectInBackground(QString, QString, std::optional<QString>)
{
    co_return false;
}

} // namespace orvel

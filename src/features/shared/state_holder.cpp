/*
 * Picks an error text by rethrowing the captured exception, since what an exception_ptr holds can
 * only be examined by catching it.
 */
#include "state_holder.h"

#include "core/api/api_exception.h"

namespace orvel {

QString serviceMessageOr(std::exception_ptr error, const QString &ownKey)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return ownKey;
    }
}

} // namespace orvel

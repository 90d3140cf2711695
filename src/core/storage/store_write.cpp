/*
 * Logs only the two ends of a failure run: m_failing silences repeated refusals in failed() and
 * keeps succeeded() quiet when nothing had failed.
 */
#include "store_write.h"

#include "core/utils/logging.h"

namespace orvel {

void StoreWriteGuard::failed(const std::exception &e)
{
    if (!m_failing) {
        qCWarning(lcStorage).noquote()
            << "[Storage] " + m_what + " not stored: " + QString::fromUtf8(e.what());
    }
    m_failing = true;
}

void StoreWriteGuard::succeeded()
{
    if (m_failing)
        qCInfo(lcStorage).noquote() << "[Storage] " + m_what + " stored again";
    m_failing = false;
}

} // namespace orvel

/*
 * Opens the preferences box synchronously, so the task is already complete when init returns.
 */
#include "mesh_services.h"

#include "core/storage/box_store.h"
#include "core/utils/logging.h"
#include "features/mesh/data/mesh_transport.h"

#include <algorithm>
#include <stdexcept>

namespace orvel {

QCoro::Task<> MeshPrefsService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

} // namespace orvel

/*
 * Opens the boxes behind the call history and the mesh preferences; the history is also read into
 * memory for entries().
 */
#include "mesh_services.h"

#include "core/storage/box_store.h"
#include "core/utils/logging.h"
#include "features/mesh/mesh_transport.h"

#include <algorithm>
#include <stdexcept>

namespace orvel {

QCoro::Task<> HiveMeshCallHistoryRepository::init()
{
    Box *box = &m_store.openRecreating(kBoxName);
    // Cleared first, so a second init does not double the entries.
    m_entries.clear();
    for (const auto &[key, value] : box->entries())
        m_entries << value;
    m_loaded = true;
    emit changed(m_entries);
    co_return;
}

QCoro::Task<> MeshPrefsService::init()
{
    m_store.openRecreating(kBoxName);
    co_return;
}

} // namespace orvel

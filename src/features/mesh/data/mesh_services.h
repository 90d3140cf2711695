#pragma once

#include "core/utils/json.h"
#include "features/mesh/data/contact_key_store.h"
#include "features/mesh/data/mesh_call_history.h"
#include "features/mesh/data/mesh_messaging_service.h"
#include "features/mesh/data/mesh_peer_eligibility_watcher.h"
#include "features/mesh/data/mesh_status.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Box;
class BoxStore;
namespace mesh {
class MeshTransport;
}

// The mesh switches, in the box "mesh_prefs".
class MeshPrefsService
{
public:
    static inline const QString kBoxName = QStringLiteral("mesh_prefs");
    explicit MeshPrefsService(BoxStore &store) : m_store(store) {}
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

// Parts of the mesh this build does not register; callers ask whether they are there.
class GroupMeshCallService
{
public:
    virtual ~GroupMeshCallService() = default;
};
class MeshVoiceService
{
public:
    virtual ~MeshVoiceService() = default;
    virtual QCoro::Task<> start() = 0;
};
class MeshVoiceUiCoordinator
{
public:
    virtual ~MeshVoiceUiCoordinator() = default;
    virtual QCoro::Task<> start() = 0;
};

} // namespace orvel

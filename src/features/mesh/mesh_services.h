#pragma once

#include "core/utils/json.h"
#include "features/mesh/contact_key_store.h"
#include "features/mesh/mesh_messaging_service.h"
#include "features/mesh/mesh_peer_eligibility_watcher.h"
#include "features/mesh/mesh_status.h"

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

// Past peer-to-peer calls.
class MeshCallHistoryRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<Json> entries() const = 0;

signals:
    void changed(const QList<orvel::Json> &entries);
};

// Over the text box "mesh_call_history".
class HiveMeshCallHistoryRepository final : public MeshCallHistoryRepository
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("mesh_call_history");
    explicit HiveMeshCallHistoryRepository(BoxStore &store) : m_store(store) {}

    // Opens the box (recreating it when it cannot be opened) and loads every entry.
    QCoro::Task<> init();
    bool isLoaded() const { return m_loaded; }
    QList<Json> entries() const override { return m_entries; }

private:
    BoxStore &m_store;
    QList<Json> m_entries;
    bool m_loaded = false;
};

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

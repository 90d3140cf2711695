#pragma once

#include "core/storage/store_write.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Box;
class BoxStore;

// One ended peer-to-peer call, as the client remembers it.
struct MeshCallHistoryEntry
{
    qint64 callId = 0;
    QString peerDevicePkBase64;
    std::optional<QString> peerUserId;
    std::optional<QString> peerName;
    bool isOutgoing = false;
    IsoDateTime startedAt;
    std::optional<IsoDateTime> activatedAt;
    IsoDateTime endedAt;
    std::optional<qint64> durationSec;
    QString endReason;
    std::optional<QString> transport;

    // All eleven keys in order, nulls written, times in UTC.
    Json toJson() const;
    // std::invalid_argument naming the field for a malformed entry.
    static MeshCallHistoryEntry fromJson(const Json &json);

    bool operator==(const MeshCallHistoryEntry &) const = default;
};

size_t qHash(const MeshCallHistoryEntry &entry, size_t seed = 0);

// Past peer-to-peer calls. `changed` is the watch: each new full list after an add; a watcher
// reads cached() right after connecting for the first list.
class MeshCallHistoryRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Newest startedAt first.
    virtual QCoro::Task<QList<MeshCallHistoryEntry>> getAll() = 0;
    virtual QCoro::Task<> add(MeshCallHistoryEntry entry) = 0;
    virtual QList<MeshCallHistoryEntry> cached() const = 0;
    // The cached list in its JSON form (what the call history screen merges).
    virtual QList<Json> entries() const;

signals:
    void changed(const QList<orvel::MeshCallHistoryEntry> &entries);
};

// Over the box "mesh_call_history": the call id in decimal → the entry's JSON text.
class HiveMeshCallHistoryRepository final : public MeshCallHistoryRepository
{
    Q_OBJECT
public:
    static inline const QString kBoxName = QStringLiteral("mesh_call_history");
    explicit HiveMeshCallHistoryRepository(BoxStore &store) : m_store(store) {}

    // Opens the box (recreating it when it cannot be opened) and fills the cache.
    QCoro::Task<> init();
    bool isLoaded() const { return m_box != nullptr; }
    QCoro::Task<QList<MeshCallHistoryEntry>> getAll() override;
    QCoro::Task<> add(MeshCallHistoryEntry entry) override;
    QList<MeshCallHistoryEntry> cached() const override { return m_cache; }

private:
    QList<MeshCallHistoryEntry> readAll() const;

    BoxStore &m_store;
    Box *m_box = nullptr;
    StoreWriteGuard m_writes{QStringLiteral("mesh call history")};
    QList<MeshCallHistoryEntry> m_cache;
};

} // namespace orvel

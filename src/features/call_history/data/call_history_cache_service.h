#pragma once

#include "core/storage/store_write.h"
#include "core/utils/json.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// The call history as last fetched, in the box "call_history_cache": the raw page under
// "history" and the personal room under "personal_room", each as JSON text.
class CallHistoryCacheService
{
public:
    static inline const QString kBoxName = QStringLiteral("call_history_cache");
    explicit CallHistoryCacheService(BoxStore &store) : m_store(store) {}
    // Opens the box, deleting and reopening it when the first opening fails.
    QCoro::Task<> init();

    // The cached page's entry objects; none when the box is closed or the text is not a list
    // of objects.
    std::optional<QList<Json>> getHistory() const;
    QCoro::Task<> saveHistory(QList<Json> entries);
    std::optional<Json> getPersonalRoom() const;
    QCoro::Task<> savePersonalRoom(Json room);
    // Forgets both (sign-out: the next account must not see these calls).
    void clear();

private:
    std::optional<Json> stored(const QString &key) const;
    void store(const QString &key, const Json &value);

    BoxStore &m_store;
    StoreWriteGuard m_writes{QStringLiteral("call history cache")};
};

} // namespace orvel

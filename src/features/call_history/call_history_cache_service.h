#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class BoxStore;

// The call history as last fetched, in the box "call_history_cache".
class CallHistoryCacheService
{
public:
    static inline const QString kBoxName = QStringLiteral("call_history_cache");
    explicit CallHistoryCacheService(BoxStore &store) : m_store(store) {}
    // Opens the box, deleting and reopening it when the first opening fails.
    QCoro::Task<> init();

private:
    BoxStore &m_store;
};

} // namespace orvel

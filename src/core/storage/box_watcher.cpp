#include "box_watcher.h"

#include "box_store.h"

#include <QDebug>
#include <QMetaObject>

namespace orvel {

BoxWatcher::BoxWatcher(Box &box, QObject *parent) : QObject(parent)
{
    connect(&box, &Box::keysChanged, this, &BoxWatcher::schedule);
    schedule();
}

void BoxWatcher::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            try {
                takeSnapshot();
            } catch (const std::exception &e) {
                // A box that cannot be read gives no snapshot; the next change tries again.
                qWarning().noquote() << "[BoxWatcher] read failed:" << e.what();
                return;
            }
            emit updated();
        },
        Qt::QueuedConnection);
}

} // namespace orvel

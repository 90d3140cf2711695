#pragma once

#include <QList>
#include <QObject>
#include <functional>

namespace orvel {

class Box;

// Watches a box for a reader that wants complete snapshots, not single changes: `updated()`
// fires on the next event-loop turn after construction, then once per turn in which the box
// changed (a burst of writes gives one snapshot). Deleting the watcher stops it.
class BoxWatcher : public QObject
{
    Q_OBJECT
public:
    explicit BoxWatcher(Box &box, QObject *parent = nullptr);

signals:
    void updated();

protected:
    // Reads the new snapshot right before `updated()`.
    virtual void takeSnapshot() = 0;

private:
    void schedule();

    bool m_scheduled = false;
};

// A BoxWatcher whose snapshot is `read()`'s value, available as `value()` from `updated()` on.
template <typename T>
class SnapshotWatcher final : public BoxWatcher
{
public:
    SnapshotWatcher(Box &box, std::function<T()> read, QObject *parent = nullptr)
        : BoxWatcher(box, parent), m_read(std::move(read))
    {
    }
    const T &value() const { return m_value; }

protected:
    void takeSnapshot() override { m_value = m_read(); }

private:
    std::function<T()> m_read;
    T m_value{};
};

template <typename T>
using ListWatcher = SnapshotWatcher<QList<T>>;

} // namespace orvel

#pragma once

#include <QString>
#include <exception>
#include <utility>

namespace orvel {

// One kind of store write reached from a slot, a timer or a coroutine, where a refused write
// (a full disk, a read-only folder, a store that will not open) must not end the process: the
// write is dropped and the previous value stays. A run of failures is logged once, when it
// starts; the next write that lands ends the run.
class StoreWriteGuard
{
public:
    explicit StoreWriteGuard(QString what) : m_what(std::move(what)) {}

    // Runs `write`; false when the store refused it.
    template <class Write>
    bool run(Write &&write)
    {
        try {
            std::forward<Write>(write)();
        } catch (const std::exception &e) {
            failed(e);
            return false;
        }
        succeeded();
        return true;
    }

    // Whether the last write was refused.
    bool failing() const { return m_failing; }

private:
    void failed(const std::exception &e);
    void succeeded();

    QString m_what;
    bool m_failing = false;
};

} // namespace orvel

#pragma once

#include "box_store.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orvel {

// Runs synchronous box writes in transactions of at most `chunk` writes each, so a large
// batch costs a few commits instead of one per write. A failing write rolls back its own
// chunk (earlier chunks stay) and is rethrown.
inline void writeInChunks(BoxStore &store, const std::vector<std::function<void()>> &writes,
                          size_t chunk = 100)
{
    for (size_t begin = 0; begin < writes.size(); begin += chunk) {
        const size_t end = std::min(writes.size(), begin + chunk);
        store.transaction([&] {
            for (size_t i = begin; i < end; ++i)
                writes[i]();
        });
    }
}

} // namespace orvel

#pragma once

#include "core/storage/chunked_writes.h"
#include "core/utils/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orvel {

// What a refresh does with the service's copy of one entry.
enum class ServiceCopy {
    take,      // stored, unless the stored entry is the same or has unsent changes
    keepLocal, // not stored; the id still counts as one the service lists
    dropLocal, // not stored, and the id counts as not listed: the stored entry may go
};

// How a feature's store takes the service's list of its entries.
template <typename T> struct ServiceListRules
{
    // The error for an object without an "id" (nothing is written then).
    const char *withoutId = "entry without id";
    // Decided from the local queue (deletions, edits on their way) before anything is written.
    std::function<ServiceCopy(const QString &id)> copyOf;
    // Whether a stored entry without unsent changes that a complete list does not hold is
    // removed (some stores keep entries the request could not have listed).
    std::function<bool(const T &)> removeUnlisted;
};

// Whether the stored entry under `entry.id` stays as it is (it has unsent changes, or it equals
// `entry`). A store that can show its entry without a copy (`visitById`) is asked that way.
template <typename T, typename Local> bool storedEntryStays(Local &local, const T &entry)
{
    const auto stays = [&entry](const T *stored) {
        return stored && (stored->localPending || *stored == entry);
    };
    if constexpr (requires { local.visitById(entry.id, stays); }) {
        return local.visitById(entry.id, stays);
    } else {
        const std::optional<T> stored = local.getById(entry.id);
        return stays(stored ? &*stored : nullptr);
    }
}

// Brings a local-first store in line with the service's list `fetched` (objects read by
// `T::fromServerJson`), in transactions of 100 writes (`writeInChunks`): new and changed
// entries are stored, entries with unsent changes (`localPending`) are never touched, and when
// the list is `complete` the stored entries it does not hold are removed. An object that
// cannot be read stops the run there: what came before it is still written, nothing is
// removed. An object without an id throws before anything is written. `Local` is the
// feature's local data source (getAll, getById, upsert, remove, store).
template <typename T, typename Local>
void applyServiceList(Local &local, const QList<Json> &fetched, bool complete,
                      const ServiceListRules<T> &rules)
{
    QSet<QString> listed;
    listed.reserve(fetched.size());
    for (const Json &object : fetched) {
        const auto id = stringAt(object, "id");
        if (!id)
            throw JsonFormatError(rules.withoutId);
        if (rules.copyOf(*id) != ServiceCopy::dropLocal)
            listed.insert(*id);
    }
    const QList<T> snapshot = local.getAll();

    std::vector<std::function<void()>> writes;
    writes.reserve(size_t(fetched.size()));
    for (const Json &object : fetched) {
        std::optional<T> entry;
        try {
            entry = T::fromServerJson(object);
        } catch (const std::exception &) {
            complete = false; // what came before is still written; no removals
            break;
        }
        if (rules.copyOf(entry->id) != ServiceCopy::take)
            continue;
        if (storedEntryStays(local, *entry))
            continue;
        // Each write runs once (a failing chunk is not retried), so the entry moves in.
        writes.push_back([&local, e = std::move(*entry)]() mutable { local.upsert(std::move(e)); });
    }
    if (complete) {
        for (const T &e : snapshot)
            if (!e.localPending && !listed.contains(e.id) && rules.removeUnlisted(e))
                writes.push_back([&local, id = e.id] { local.remove(id); });
    }
    writeInChunks(local.store(), writes);
}

} // namespace orvel

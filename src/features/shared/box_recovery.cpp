/*
 * Opens boxes and, on BoxOpenError alone, deletes them and tries once more; the retry runs inside
 * the handler, so its own error goes to the caller.
 */
#include "box_recovery.h"

#include "core/storage/box_store.h"

namespace orvel {

Box &openBoxRecreating(BoxStore &store, const QString &name)
{
    try {
        return store.box(name);
    } catch (const BoxOpenError &) {
        store.deleteBox(name);
        return store.box(name);
    }
}

void openBoxesRecreating(BoxStore &store, const QStringList &names)
{
    try {
        for (const QString &name : names)
            store.box(name);
    } catch (const BoxOpenError &) {
        // All are deleted before any is reopened, so boxes that had opened before the failing one
        // also start empty.
        for (const QString &name : names)
            store.deleteBox(name);
        for (const QString &name : names)
            store.box(name);
    }
}

} // namespace orvel

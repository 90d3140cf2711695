/*
 * Replays pin and archive choices kept in a local box as events on the messenger port, then
 * deletes the box. Both lists are read and checked before the first event goes out, so a malformed
 * one stops the run with nothing sent. The box itself marks the work as pending: leaving before
 * the delete keeps it for another run.
 */
#include "local_prefs_migration.h"

#include "core/storage/box_store.h"
#include "features/messenger/presentation/conversations/messenger_state_port.h"

#include <QLoggingCategory>
#include <QStringList>
#include <stdexcept>

namespace orvel {

Q_LOGGING_CATEGORY(lcPrefsMigration, "orvel.conversations.migration")

namespace {

// A list of texts under `key`; a missing key is an empty list, anything else is an error.
QStringList idsAt(const Box &box, const QString &key)
{
    const std::optional<Json> value = box.get(key);
    if (!value || value->is_null())
        return {};
    if (!value->is_array())
        throw std::runtime_error(toStd(QStringLiteral("\"%1\" is not a list").arg(key)));
    QStringList ids;
    for (const Json &item : *value) {
        if (!item.is_string())
            throw std::runtime_error(toStd(QStringLiteral("\"%1\" holds a non-text").arg(key)));
        ids << toQString(item.get<std::string>());
    }
    return ids;
}

} // namespace

void LocalPrefsMigration::run(BoxStore &boxes, MessengerStatePort &port,
                              const std::function<bool()> &shown)
{
    try {
        if (!boxes.boxExists(kBoxName))
            return;
        Box &box = boxes.box(kBoxName);
        const QStringList pinned = idsAt(box, QStringLiteral("pinned"));
        const QStringList archived = idsAt(box, QStringLiteral("archived"));
        // A missing key and an empty list both arrive here as empty, so a box with nothing to move
        // is dropped without asking `shown`.
        if (pinned.isEmpty() && archived.isEmpty()) {
            boxes.deleteBox(kBoxName);
            return;
        }
        // An empty `shown` counts as still on screen.
        if (shown && !shown())
            return;
        // With archived [a, b] and pinned [b] the port gets archive a, archive b, pin b.
        for (const QString &id : archived)
            port.add(SetConversationArchived{id, true});
        for (const QString &id : pinned)
            port.add(SetConversationPinned{id, true});
        boxes.deleteBox(kBoxName);
        qCDebug(lcPrefsMigration).noquote()
            << QStringLiteral("[conversations] migrated %1 pins / %2 archived to the server")
                   .arg(pinned.size())
                   .arg(archived.size());
    } catch (const std::exception &e) {
        qCDebug(lcPrefsMigration).noquote()
            << "[conversations] local prefs migration deferred: " + QString::fromUtf8(e.what());
    }
}

} // namespace orvel

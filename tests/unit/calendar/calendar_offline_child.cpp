// The whole client in a process of its own for the offline calendar test:
//   calendar_offline_child DATA_DIR API_BASE
// signs in from the store of DATA_DIR (its key in the key file: the keyring answers nothing),
// opens the calendar, creates an entry "Draft plan" in the editor and renames it "Final plan"
// in a second editor, all while API_BASE does not answer. Prints "ready" once both writes are
// stored and queued, then waits to be killed.
//   calendar_offline_child DATA_DIR API_BASE notes
// does the same for notes and contacts: creates "Keep", creates "Temp" and deletes it, creates
// "Old" and renames it "New", and accepts the stored request of user u3.
#include "core/storage/outbox_queue.h"
#include "e2e/startup_test_support.h"
#include "features/calendar/presentation/calendar_view_model.h"
#include "features/calendar/presentation/event_editor_view_model.h"
#include "features/contacts/data/contacts_local_data_source.h"
#include "features/notes/data/notes_local_data_source.h"
#include "features/notes/presentation/notes_view_model.h"
#include "core/router/router.h"

#include <QApplication>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

bool fail(const char *what)
{
    std::fprintf(stderr, "calendar_offline_child: %s\n", what);
    return false;
}

template <typename Model> Model *viewModelOf(Client &client, const QString &page)
{
    QQuickItem *item = client.find(page);
    return item ? qobject_cast<Model *>(item->property("viewModel").value<QObject *>()) : nullptr;
}

// The editor on top: its password prompt for a new entry's room is cancelled (no service to
// make a room), then the title is set and saved.
bool saveInEditor(Client &client, const QString &title)
{
    if (!QTest::qWaitFor([&] { return client.find(QStringLiteral("eventEditScreen")); }, 20000))
        return fail("no editor");
    auto *editor = viewModelOf<EventEditorViewModel>(client, QStringLiteral("eventEditScreen"));
    if (!editor)
        return fail("no editor view-model");
    if (editor->isNew()) {
        const auto cancel = [&] { return client.find(QStringLiteral("roomPasswordCancel")); };
        if (QTest::qWaitFor([&] { return cancel() && cancel()->isVisible(); }, 5000))
            QMetaObject::invokeMethod(cancel(), "clicked");
    }
    editor->setTitle(title);
    QMetaObject::invokeMethod(client.find(QStringLiteral("saveButton")), "clicked");
    if (!QTest::qWaitFor([&] { return !client.find(QStringLiteral("eventEditScreen")); }, 20000))
        return fail("the editor did not close");
    return true;
}

bool run(Client &client)
{
    if (!client.startAndWait(60000))
        return fail("no first frame");
    Router &router = client.startup->router();
    // Start-up without the service ends on a signed-in section; the calendar is one click away.
    if (!QTest::qWaitFor([&] { return router.location().startsWith(u"/dashboard/"); }, 30000))
        return fail("not signed in");
    router.go(QStringLiteral("/dashboard/calendar"));
    if (!QTest::qWaitFor([&] { return client.find(QStringLiteral("newEventButton")); }, 20000))
        return fail("no calendar");
    auto *calendar = viewModelOf<CalendarViewModel>(client, QStringLiteral("calendarScreen"));
    if (!calendar)
        return fail("no calendar view-model");

    QMetaObject::invokeMethod(client.find(QStringLiteral("newEventButton")), "clicked");
    if (!saveInEditor(client, QStringLiteral("Draft plan")))
        return false;
    if (!QTest::qWaitFor([&] { return calendar->events().size() == 1; }, 20000))
        return fail("the new entry is not listed");
    calendar->openCard(calendar->events().first().id);
    if (!saveInEditor(client, QStringLiteral("Final plan")))
        return false;

    // Both writes are in the store: the entry renamed and one queued creation carrying it.
    OutboxQueue &queue = client.registry.get<OutboxQueue>();
    const bool stored = QTest::qWaitFor(
        [&] {
            const auto &events = calendar->events();
            const auto ops = queue.pending();
            return events.size() == 1 && events.first().title == u"Final plan" && ops.size() == 1
                   && ops.first().op == OutboxOpKind::create && ops.first().payload
                   && (*ops.first().payload).value("title", "") == "Final plan";
        },
        20000);
    if (!stored)
        return fail("the writes are not stored");
    return true;
}

// A note saved through the editor: a new one from the add button, else the card's.
bool saveNote(Client &client, const QString &openWith, const QString &title)
{
    QQuickItem *opener = client.find(openWith);
    if (!opener)
        return fail("no note to open");
    QMetaObject::invokeMethod(opener, "clicked");
    if (!QTest::qWaitFor([&] { return client.find(QStringLiteral("noteEditScreen")); }, 20000))
        return fail("no note editor");
    auto *editor = viewModelOf<NoteEditorViewModel>(client, QStringLiteral("noteEditScreen"));
    if (!editor)
        return fail("no note editor view-model");
    editor->setTitle(title);
    editor->setContent(title + QStringLiteral(" text"));
    QMetaObject::invokeMethod(client.find(QStringLiteral("saveNote")), "clicked");
    if (!QTest::qWaitFor([&] { return !client.find(QStringLiteral("noteEditScreen")); }, 20000))
        return fail("the note editor did not close");
    return true;
}

bool runNotes(Client &client)
{
    if (!client.startAndWait(60000))
        return fail("no first frame");
    Router &router = client.startup->router();
    if (!QTest::qWaitFor([&] { return router.location().startsWith(u"/dashboard/"); }, 30000))
        return fail("not signed in");
    router.go(QStringLiteral("/dashboard/notes"));
    if (!QTest::qWaitFor([&] { return client.find(QStringLiteral("fab_add")); }, 20000))
        return fail("no notes screen");
    auto &notes = client.registry.get<NotesLocalDataSource>();
    const auto idOf = [&](const QString &title) {
        for (const NoteEntity &n : notes.getAll())
            if (n.title == title)
                return n.id;
        return QString();
    };
    const auto card = [&](const QString &title) {
        return QTest::qWaitFor([&] {
            const QString id = idOf(title);
            return !id.isEmpty() && client.find(QStringLiteral("noteCard_") + id);
        }, 20000);
    };
    for (const char *title : {"Keep", "Temp", "Old"})
        if (!saveNote(client, QStringLiteral("fab_add"), QString::fromLatin1(title))
            || !card(QString::fromLatin1(title)))
            return fail("a new note is not listed");
    if (!saveNote(client, QStringLiteral("noteCard_") + idOf(QStringLiteral("Old")), QStringLiteral("New")))
        return false;
    auto *screen = viewModelOf<NotesViewModel>(client, QStringLiteral("notesScreen"));
    if (!screen)
        return fail("no notes view-model");
    screen->deleteNote(idOf(QStringLiteral("Temp")));
    if (!QTest::qWaitFor([&] { return notes.getAll().size() == 2 && !idOf(QStringLiteral("New")).isEmpty(); }, 20000))
        return fail("the note writes are not stored");

    router.go(QStringLiteral("/dashboard/contacts"));
    const auto accept = [&] {
        QQuickItem *tile = client.find(QStringLiteral("contactTile_u3"));
        return tile ? Client::findItem(tile, QStringLiteral("acceptRequest")) : nullptr;
    };
    if (!QTest::qWaitFor([&] { return accept() != nullptr; }, 20000))
        return fail("no request tile");
    QMetaObject::invokeMethod(accept(), "clicked");
    auto &contacts = client.registry.get<ContactsLocalDataSource>();
    if (!QTest::qWaitFor([&] {
            const auto c = contacts.getById(QStringLiteral("u3"));
            return c && c->status == ContactStatus::accepted && c->localPending;
        }, 20000))
        return fail("the acceptance is not stored");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    Client client({QStringLiteral("--api-base"), args[2], QStringLiteral("--data-dir"), args[1]});
    client.keyring.readMode = FakeCredentialStore::Mode::Fail;
    client.keyring.writeMode = FakeCredentialStore::Mode::Fail;
    const bool notes = args.size() > 3 && args[3] == u"notes";
    if (!(notes ? runNotes(client) : run(client)))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

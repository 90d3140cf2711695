/*
 * Drives the view models, list models and helper functions behind the notes, contacts and calendar
 * task screens, and the file writing of the notes voice answer. Where a view model needs services,
 * the test fills its Deps with lambdas that record each request as a short string, then compares
 * the strings. Rows that must come from storage are put into a LocalFirstStack before the view
 * model is built. Tasks are passed to finish() or their effects awaited with QTRY checks. The
 * lambdas capture locals by reference, so those locals are declared before the view model that
 * calls them.
 */
#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/theme/rainbow.h"
#include "core/utils/log_capture.h"
#include "core/audio/pcm_audio.h"
#include "e2e/startup_test_support.h"
#include "features/calendar/presentation/calendar_models.h"
#include "features/calendar/presentation/calendar_view_model.h"
#include "features/contacts/presentation/contacts_view_model.h"
#include "features/notes/presentation/notes_view_model.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtEndian>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Plays nothing; remembers what it was asked to play.
class RecordingNotesVoice final : public NotesVoiceAssistant
{
public:
    using NotesVoiceAssistant::NotesVoiceAssistant;
    // Only the flags change here, so a test can enter the started state without a microphone.
    void startVoice() override { setFlags(false, true, false); }
    void stopVoice() override { setFlags(false, false, false); }
    void voiceCleanup() override {}
    // The paths in the order they were requested; an empty list after playAnswer() means the base
    // class stopped before reaching playFile().
    QStringList played;
    // Counts the requests to record again; answerPlayback() expects exactly one after playback
    // ends.
    int restarts = 0;

protected:
    void restartRecording() override { ++restarts; }
    // Nothing reports the end of playback from here, so the assistant stays in its speaking state
    // until the test calls playbackFinished() itself.
    void playFile(const QString &path) override { played << path; }
};

// The co_return after the throw is never reached, but it makes this function a coroutine. The
// exception is therefore kept in the returned task and comes out where the task is awaited, as
// with a real failed request, instead of at the call. The text is taken by value so that the
// coroutine owns it.
QCoro::Task<> failWith(QString text)
{
    throw std::runtime_error(text.toStdString());
    co_return;
}

// Ends without suspending, so what follows the await in the view model can run within the same
// call.
QCoro::Task<> succeed()
{
    co_return;
}

// A store write refused as a full disk refuses it.
QCoro::Task<> diskFull()
{
    // This is raw database wording on purpose: editorLeaveWhenTheSaveFails() expects the user to
    // be shown other words for it.
    throw BoxWriteError("write to \"notes_local\" failed: database or disk is full", 13);
    co_return;
}

// Keeps the request body for the test and answers with a fixed room name, which callRoute() then
// looks for in both the invitation and the address. The target of `sent` must outlive the task.
QCoro::Task<Json> roomAnswer(Json *sent, Json body)
{
    *sent = body;
    co_return Json{{"roomName", "room-7"}};
}

// Builds an accepted contact without a conversation, a picture or a request time. Tests that need
// one of these, or another status, set it on the returned copy.
ContactItemEntity contactNamed(const QString &id, const QString &name,
                               std::optional<QString> username = std::nullopt)
{
    ContactItemEntity c;
    c.userId = id;
    c.name = name;
    c.username = std::move(username);
    c.status = ContactStatus::accepted;
    return c;
}

} // namespace

// The rules of the notes, contacts and task screens, without a window.
class TstLocalFirstScreens : public QObject
{
    Q_OBJECT

private slots:
    // Several tests compare English messages word for word, so the locale is fixed before the
    // first of them runs.
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    // The answer's WAV header: sizes, rate and format, little-endian.
    void wavHeader_data()
    {
        QTest::addColumn<int>("bytes");
        // One second is 24000 mono samples of two bytes each, so 48000 bytes.
        QTest::newRow("one second") << 48000;
        QTest::newRow("empty") << 0;
        // Three bytes are not a whole number of 16-bit samples; the header must still report them
        // as they are, giving a file of 47 bytes with nothing padded.
        QTest::newRow("odd") << 3;
    }
    void wavHeader()
    {
        QFETCH(int, bytes);
        const QByteArray wav = makeWav(QByteArray(bytes, '\x01'), 24000);
        // The fields are read as little-endian explicitly, so the test does not depend on the byte
        // order of the machine it runs on.
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        QCOMPARE(wav.size(), 44 + bytes);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus
        // the data: 48036 for one second.
        QCOMPARE(u32(4), quint32(bytes + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        // The format chunk is 16 bytes long, the size for plain PCM; the next two fields are the
        // PCM format tag 1 and one channel.
        QCOMPARE(u32(16), 16u);
        QCOMPARE(u16(20), quint16(1));
        QCOMPARE(u16(22), quint16(1));
        QCOMPARE(u32(24), 24000u);
        // Bytes per second are rate times channels times bytes per sample: 24000 * 1 * 2 = 48000.
        // The block size after it is 1 * 2 = 2 bytes.
        QCOMPARE(u32(28), 48000u);
        QCOMPARE(u16(32), quint16(2));
        QCOMPARE(u16(34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(40), quint32(bytes));
    }

    // An answer is written whole as notes_ai.wav and played; an empty one plays nothing; an
    // unwritable folder is logged and plays nothing; playback's end re-opens the microphone.
    void answerPlayback()
    {
        QTemporaryDir dir;
        RecordingNotesVoice voice(dir.path());
        voice.playAnswer({});
        QVERIFY(voice.played.isEmpty());
        QVERIFY(!voice.speaking());
        // The session is started before the answer, so that playbackFinished() below ends an
        // answer given during a running session.
        voice.startVoice();
        voice.playAnswer(QByteArray(480, '\x02'));
        QCOMPARE(voice.played, QStringList{dir.filePath(QStringLiteral("notes_ai.wav"))});
        QVERIFY(voice.speaking());
        QFile file(voice.played.constFirst());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 480 bytes of sound plus the 44-byte header. Reading the size right after playAnswer()
        // also shows that the file was complete before playback was requested.
        QCOMPARE(file.size(), 524);
        voice.playbackFinished();
        QVERIFY(!voice.speaking());
        QCOMPARE(voice.restarts, 1);

        // The playback error is looked for in this logging category, so its debug output is
        // switched on before the failing call.
        QLoggingCategory::setFilterRules(QStringLiteral("orvel.notes.debug=true"));
        LogCapture logs;
        // Neither folder of this path exists, and the assistant is expected not to create them, so
        // writing the answer fails.
        RecordingNotesVoice nowhere(dir.filePath(QStringLiteral("missing/deeper")));
        nowhere.playAnswer(QByteArray(10, '\x01'));
        QVERIFY(nowhere.played.isEmpty());
        QVERIFY(!nowhere.speaking());
        QVERIFY(logs.contains(QStringLiteral("[Notes] playback error: ")));
    }

    // Before the first list a spinner, then the cards: a conflict outranks the pending mark,
    // an empty title takes its colour from the id; the banner counts the conflicts.
    void notesList()
    {
        LocalFirstStack s(refusingAddress());
        // The times fall by 100 seconds from "a" to "c", and the row checks below expect the
        // newest note first. This note is both pending and in conflict, which is what lets row 0
        // show that the conflict mark wins.
        NoteEntity both = localNote(QStringLiteral("a"), QStringLiteral("x"), true, 1'760'000'300'000);
        // An empty object is enough to put the note in conflict: what counts is that a conflicting
        // copy is present, not what it holds.
        both.conflictedWith = Json::object();
        NoteEntity untitled = localNote(QStringLiteral("b"), QStringLiteral("y"), true, 1'760'000'200'000);
        untitled.title.clear();
        s.notesLocal.upsert(both);
        s.notesLocal.upsert(untitled);
        s.notesLocal.upsert(localNote(QStringLiteral("c"), QStringLiteral("z"), false, 1'760'000'100'000));
        NotesViewModel::Deps d;
        d.repository = &s.notes;
        NotesViewModel vm(std::move(d));
        // Attached before the event loop delivers the first list, so that the model's signals for
        // the arriving rows are checked too; a broken rule is reported as a test failure.
        QAbstractItemModelTester tester(vm.notes(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Checked straight after construction: the list arrives asynchronously, so until then the
        // screen must show neither notes nor an empty state taken for final.
        QVERIFY(vm.loading());
        QVERIFY(!vm.hasNotes());
        QTRY_VERIFY(!vm.loading());
        QTRY_COMPARE(vm.conflictCount(), 1);
        QCOMPARE(vm.conflictText(), QStringLiteral("1 заметок ждут вашего решения"));
        const auto role = [&](int row, int r) { return vm.notes()->index(row).data(r); };
        QCOMPARE(role(0, NoteListModel::NoteIdRole).toString(), u"a");
        QCOMPARE(role(0, NoteListModel::SyncMarkRole).toInt(), int(NoteListModel::ConflictMark));
        QCOMPARE(role(1, NoteListModel::SyncMarkRole).toInt(), int(NoteListModel::PendingMark));
        QCOMPARE(role(2, NoteListModel::SyncMarkRole).toInt(), int(NoteListModel::NoMark));
        QCOMPARE(role(1, NoteListModel::ColorRole).value<QColor>(), rainbowColorFor(u"b"));
        // Row 0 has a title, so its colour comes from that title and not from its id "a", unlike
        // the untitled row 1.
        QCOMPARE(role(0, NoteListModel::ColorRole).value<QColor>(), rainbowColorFor(u"t"));

        QSignalSpy asked(&vm, &NotesViewModel::conflictRequested);
        // Note "b" is waiting to be sent but has no conflicting copy, so the request must be
        // ignored.
        vm.showConflict(QStringLiteral("b"));
        QCOMPARE(asked.size(), 0);
        vm.showConflict(QStringLiteral("a"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][3].toString(), QString()); // a copy without title shows an empty one
    }

    // The editor saves trimmed texts, ignores a blank title, and keeps its texts with a red
    // message when the save fails.
    void editorSave()
    {
        QStringList calls;
        bool fail = false;
        QList<bool> closed;
        NoteEditorViewModel::Deps d;
        d.onCreate = [&](QString title, QString content) {
            calls << title + u'|' + content;
            // `fail` is read at each call, so the test can switch the outcome between two saves of
            // the same editor.
            return fail ? failWith(QStringLiteral("Note n not in local store")) : succeed();
        };
        d.close = [&](bool result) { closed << result; };
        NoteEditorViewModel editor(std::move(d));
        // A new note without a title has no id to take a colour from either, so a fixed text
        // stands in as the seed.
        QCOMPARE(editor.accent(), rainbowColorFor(u"note-new"));
        editor.setTitle(QStringLiteral("   "));
        // The task still completes normally for a title of blanks; it just reaches neither
        // onCreate nor close.
        QVERIFY(finish(editor.saveTask()));
        QVERIFY(calls.isEmpty());
        editor.setTitle(QStringLiteral("  Plan "));
        editor.setContent(QStringLiteral("\n buy milk  \n"));
        // The accent is taken from the trimmed title, so blanks around it do not change the
        // colour.
        QCOMPARE(editor.accent(), rainbowColorFor(u"Plan"));
        fail = true;
        QSignalSpy messages(&editor, &NoteEditorViewModel::message);
        QVERIFY(finish(editor.saveTask()));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), u"Error: Note n not in local store");
        QVERIFY(closed.isEmpty());
        QVERIFY(!editor.saving());
        fail = false;
        // Saving again without touching the texts shows that the failure kept them: both recorded
        // calls are equal, and only the second one closes the page.
        QVERIFY(finish(editor.saveTask()));
        QCOMPARE(calls, (QStringList{"Plan|buy milk", "Plan|buy milk"}));
        QCOMPARE(closed, QList<bool>{true});
    }

    // Leaving the editor keeps what was typed: back and Escape save a change as the save
    // button does, a change without a title asks to stay or leave, and a page taken away
    // (a section switch) saves it on its way out, once.
    void editorLeaveKeepsChanges()
    {
        QStringList calls;
        QList<bool> closed;
        // Makes a fresh Deps for each editor below, while all of them write to the same two lists.
        // The lists live outside the editors, so they also show what an editor does while it is
        // being destroyed.
        auto deps = [&](std::optional<NoteEntity> note) {
            NoteEditorViewModel::Deps d;
            d.note = std::move(note);
            d.onCreate = [&](QString title, QString content) {
                calls << u"create "_s + title + u'|' + content;
                return succeed();
            };
            d.onUpdate = [&](QString id, QString title, QString content) {
                calls << u"update "_s + id + u' ' + title + u'|' + content;
                return succeed();
            };
            d.close = [&](bool result) { closed << result; };
            return d;
        };
        NoteEntity stored;
        stored.id = QStringLiteral("n1");
        stored.title = QStringLiteral("Plan");
        stored.content = QStringLiteral("milk");
        {
            NoteEditorViewModel editor(deps(stored));
            // leave() answers whether the caller may close the page now. False means the editor
            // has taken over: it saves and closes the page itself, or it asks the user.
            QVERIFY(editor.leave()); // nothing changed: the page just closes
            editor.setContent(QStringLiteral("milk, eggs "));
            QVERIFY(!editor.leave());
            // The content is trimmed on this path as well, so "milk, eggs " arrives without its
            // last blank. The save does not suspend, so its result can be compared right away.
            QCOMPARE(calls, QStringList{u"update n1 Plan|milk, eggs"_s});
            QCOMPARE(closed, QList<bool>{true});
        } // saved already: nothing more on the way out
        // The editor has just been destroyed; a second save from its destructor would make this 2.
        QCOMPARE(calls.size(), 1);
        calls.clear();
        closed.clear();
        {
            // Without a note the editor creates instead of updating. Untouched, it has nothing to
            // lose and may leave at once.
            NoteEditorViewModel editor(deps(std::nullopt));
            QVERIFY(editor.leave());
            editor.setContent(QStringLiteral("untitled thought"));
            QSignalSpy asked(&editor, &NoteEditorViewModel::leaveFailed);
            QVERIFY(!editor.leave());
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0][0].toString(), u"Your changes cannot be saved without a title.");
            QVERIFY(calls.isEmpty());
            QVERIFY(closed.isEmpty());
            // With a title the text can now be saved, but nobody calls leave() again: the
            // destructor at the closing brace has to do it.
            editor.setTitle(QStringLiteral("Idea"));
        } // taken away unsaved
        QCOMPARE(calls, QStringList{u"create Idea|untitled thought"_s});
        // The page is already going away in this case, so the save must not ask for it to be
        // closed again.
        QVERIFY(closed.isEmpty());
    }

    // A leave whose save fails asks, in words the user reads (no SQLite English), whether to
    // stay or leave without saving: staying keeps the texts, leaving closes the page and keeps
    // nothing on its way out. An emptied new note is unchanged and leaves without a question.
    void editorLeaveWhenTheSaveFails()
    {
        // Counts the store writes of both editors below. It stays at 1 to the end, since neither
        // discard() nor the emptied note may write.
        int updates = 0;
        QList<bool> closed;
        NoteEditorViewModel::Deps d;
        NoteEntity stored;
        stored.id = QStringLiteral("n1");
        stored.title = QStringLiteral("Plan");
        d.note = stored;
        d.onUpdate = [&](QString, QString, QString) {
            ++updates;
            return diskFull();
        };
        d.close = [&](bool result) { closed << result; };
        {
            NoteEditorViewModel editor(std::move(d));
            editor.setContent(QStringLiteral("milk"));
            QSignalSpy asked(&editor, &NoteEditorViewModel::leaveFailed);
            QSignalSpy messages(&editor, &NoteEditorViewModel::message);
            QVERIFY(!editor.leave());
            QTRY_COMPARE(asked.size(), 1);
            QCOMPARE(asked[0][0].toString(),
                     u"Your changes could not be saved: no space left on the disk");
            // While leaving, the failure is reported through leaveFailed alone, so the user does
            // not get the red message as well as the question.
            QVERIFY(messages.isEmpty());
            QVERIFY(closed.isEmpty());
            QCOMPARE(editor.content(), u"milk");
            QVERIFY(!editor.saving());
            // Closes with false, as nothing was saved, and drops the change, so the destructor
            // that runs next does not try the failing save again.
            editor.discard();
            QCOMPARE(closed, QList<bool>{false});
        }
        QCOMPARE(updates, 1);

        NoteEditorViewModel::Deps fresh;
        fresh.onCreate = [&](QString, QString) {
            ++updates;
            return succeed();
        };
        {
            NoteEditorViewModel editor(std::move(fresh));
            editor.setTitle(QStringLiteral("Idea"));
            editor.setContent(QStringLiteral("more"));
            editor.setTitle(QString());
            // Blanks count as empty after trimming, so with the title gone too the editor is back
            // to the state of a new note, though it was typed into.
            editor.setContent(QStringLiteral("  "));
            QSignalSpy messages(&editor, &NoteEditorViewModel::message);
            QVERIFY(editor.leave());
            QVERIFY(messages.isEmpty());
        }
        QCOMPARE(updates, 1);
    }

    // A sent request may be sent again after 24 whole hours, never without a time.
    void resendGate_data()
    {
        QTest::addColumn<qint64>("agoSecs"); // -1: no time
        QTest::addColumn<bool>("allowed");
        // 86340 seconds, one minute short of the 86400 that make 24 hours; the next row stands
        // exactly on the limit and is allowed.
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << false;
        QTest::newRow("24 h") << qint64(24 * 3600) << true;
        QTest::newRow("3 days") << qint64(3 * 86400) << true;
        QTest::newRow("no time") << qint64(-1) << false;
    }
    void resendGate()
    {
        QFETCH(qint64, agoSecs);
        QFETCH(bool, allowed);
        // One fixed clock gives both the sending time and the present, so the row on the exact
        // limit cannot drift while the test runs.
        FakeClock clock;
        std::optional<IsoDateTime> sent;
        if (agoSecs >= 0)
            sent = IsoDateTime::fromQDateTime(clock.nowUtc().addSecs(-agoSecs));
        QCOMPARE(contactCanResend(sent, clock.nowUtc()), allowed);

        ContactListModel model;
        // The model keeps using this clock when the role is read, so the clock is declared before
        // the model and outlives it.
        model.setClock(&clock);
        ContactItemEntity c = contactNamed(QStringLiteral("u1"), QStringLiteral("Ann"));
        // The helper gives an accepted contact; the resend question concerns a request that is
        // still pending.
        c.status = ContactStatus::pending;
        c.requestSentAt = sent;
        model.setContacts({c});
        QCOMPARE(model.index(0).data(ContactListModel::CanResendRole).toBool(), allowed);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        // The match ignores case and may fall inside a word, as in "Joanna". The second contact is
        // kept although its name does not contain the query; its username is "ANNA".
        QTest::newRow("ann") << "ann" << "anna-user,joanna";
        // A query of blanks filters nothing out, not even the contact without a name.
        QTest::newRow("blanks are empty") << "   " << "anna-user,bob,empty,joanna";
        QTest::newRow("trimmed") << " BOB " << "bob";
        QTest::newRow("nothing") << "zed" << "";
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const QList<ContactItemEntity> all{
            contactNamed(QStringLiteral("joanna"), QStringLiteral("Joanna")),
            contactNamed(QStringLiteral("anna-user"), QStringLiteral("Sam Smith"), QStringLiteral("ANNA")),
            contactNamed(QStringLiteral("bob"), QStringLiteral("Bob")),
            contactNamed(QStringLiteral("empty"), QString())};
        QStringList kept;
        for (const auto &c : all)
            if (contactMatches(c, query))
                kept << c.userId;
        // Sorted because the rows state which contacts are kept, not their order.
        kept.sort();
        QCOMPARE(kept.join(u','), expected);
    }

    // A tile's avatar: "?" and the id's colour without a name; only web pictures load.
    void tileLook()
    {
        ContactListModel model;
        ContactItemEntity nameless = contactNamed(QStringLiteral("u9"), QString());
        // A local path must give an empty source, so a contact's data cannot make the client open
        // a file on this computer.
        nameless.avatarUrl = QStringLiteral("file:///etc/passwd");
        ContactItemEntity ann = contactNamed(QStringLiteral("u1"), QStringLiteral("ann"));
        ann.avatarUrl = QStringLiteral("https://cdn.example/a.png");
        model.setContacts({nameless, ann});
        QCOMPARE(model.index(0).data(ContactListModel::InitialRole).toString(), u"?");
        QCOMPARE(model.index(0).data(ContactListModel::RingColorRole).value<QColor>(), rainbowColorFor(u"u9"));
        QCOMPARE(model.index(0).data(ContactListModel::AvatarSourceRole).toUrl(), QUrl());
        QCOMPARE(model.index(1).data(ContactListModel::InitialRole).toString(), u"A");
        QCOMPARE(model.index(1).data(ContactListModel::AvatarSourceRole).toUrl(),
                 QUrl(QStringLiteral("https://cdn.example/a.png")));
    }

    // A call: the room, the invitation, then the call screen with every value encoded (a
    // name cannot add a query key); a contact without a conversation does nothing.
    void callRoute()
    {
        LocalFirstStack s(refusingAddress());
        // Unencoded, the "&" and "=" in this name would end the callee value after "Eve" and add a
        // key of their own; the "&" in the id and the picture's address would cut those values
        // short likewise.
        ContactItemEntity c = contactNamed(QStringLiteral("u&2"), QStringLiteral("Eve&publicCode=x"));
        c.conversationId = QStringLiteral("c 1");
        c.avatarUrl = QStringLiteral("https://cdn.example/e.png?s=1&t=2");
        s.contactsLocal.upsert(c);
        s.contactsLocal.upsert(contactNamed(QStringLiteral("u3"), QStringLiteral("NoConv")));
        Json sentBody;
        QStringList invites, pushed;
        ContactsViewModel::Deps d;
        d.createRoom = [&](Json body) { return roomAnswer(&sentBody, body); };
        d.sendCallInvite = [&](QString conv, QString room) { invites << conv + u'|' + room; };
        d.push = [&](QString location) { pushed << location; };
        ContactsViewModel vm(s.contacts, std::move(d));
        // callTask() is given only an id, so the contacts must be loaded before it can find the
        // conversation.
        QTRY_VERIFY(!vm.loading());
        QVERIFY(finish(vm.callTask(QStringLiteral("u3"))));
        QVERIFY(pushed.isEmpty());
        QVERIFY(finish(vm.callTask(c.userId)));
        QCOMPARE(dumpJson(sentBody), QStringLiteral(R"({"conversationId":"c 1","withAi":false})"));
        QCOMPARE(invites, QStringList{"c 1|room-7"});
        QCOMPARE(pushed.size(), 1);
        const QUrl url(pushed[0]);
        QCOMPARE(url.path(), u"/dashboard/voice");
        const QUrlQuery q(url);
        QVERIFY(!q.hasQueryItem(QStringLiteral("publicCode")));
        // Full decoding is requested because the default form may leave characters such as an
        // encoded "&" escaped, and the values would then not compare equal.
        QCOMPARE(q.queryItemValue(QStringLiteral("callee"), QUrl::FullyDecoded), c.name);
        QCOMPARE(q.queryItemValue(QStringLiteral("calleeId"), QUrl::FullyDecoded), c.userId);
        QCOMPARE(q.queryItemValue(QStringLiteral("convId"), QUrl::FullyDecoded), u"c 1");
        QCOMPARE(q.queryItemValue(QStringLiteral("calleeAvatar"), QUrl::FullyDecoded), *c.avatarUrl);
        QCOMPARE(q.queryItemValue(QStringLiteral("room"), QUrl::FullyDecoded), u"room-7");
    }

    // The split of a task item's id at its last colon.
    void taskIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // "task|occurrence", "-" none
        QTest::newRow("plain") << "task:abc:2025-05-01" << "abc|2025-05-01";
        // After the prefix, "a:b:c" is cut at its last colon, so the task id keeps its own colons:
        // "a:b" and "c".
        QTest::newRow("colons in the task id") << "task:a:b:c" << "a:b|c";
        // Once the prefix is taken off no colon is left to split at, so there is no result; the
        // prefix's own colon does not count.
        QTest::newRow("no occurrence") << "task:abc" << "-";
        QTest::newRow("empty task id") << "task::x" << "-";
        QTest::newRow("empty occurrence") << "task:abc:" << "-";
        QTest::newRow("not a task") << "event:abc:1" << "-";
    }
    void taskIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const auto split = parseTaskId(id);
        QCOMPARE(split ? split->first + u'|' + split->second : QStringLiteral("-"), expected);
    }

    // Marking done sends the occurrence of a repeating task only; an id that does not split
    // sends nothing; a refused swipe brings the card back with the message.
    void taskActions()
    {
        QStringList sent;
        bool failDelete = false;
        CalendarViewModel::Deps d;
        // The occurrence is optional, and a missing one is written as "-", which keeps "not sent"
        // apart from an empty string.
        d.completeTask = [&](QString id, std::optional<QString> occurrence) {
            sent << QStringLiteral("done ") + id + u' ' + occurrence.value_or(QStringLiteral("-"));
            return succeed();
        };
        d.deleteTask = [&](QString id) {
            // Recorded before the outcome is chosen, so a refused delete still shows up as sent.
            sent << QStringLiteral("delete ") + id;
            return failDelete ? failWith(QStringLiteral("HTTP 500")) : succeed();
        };
        CalendarViewModel vm(std::move(d));
        const auto task = [](const char *id, bool repeats) {
            CalendarEventEntity e = localEvent(QString::fromLatin1(id),
                                               IsoDateTime::fromQDateTime(QDateTime::currentDateTimeUtc()));
            e.type = CalendarEventType::task;
            // The recurrence alone makes the task a repeating one; both good ids below carry a
            // date, so the date cannot be what decides.
            if (repeats)
                e.recurrence = Json{{"frequency", "daily"}};
            return e;
        };
        vm.applyEvents({task("task:t1:2025-05-01", true), task("task:t2:2025-05-02", false),
                        task("task:bad", false)});
        QSignalSpy messages(&vm, &CalendarViewModel::message);
        QSignalSpy swipes(&vm, &CalendarViewModel::deleteFinished);
        vm.completeTask(QStringLiteral("task:t1:2025-05-01"));
        vm.completeTask(QStringLiteral("task:t2:2025-05-02"));
        vm.completeTask(QStringLiteral("task:bad"));
        QTRY_COMPARE(sent, (QStringList{"done t1 2025-05-01", "done t2 -"}));
        // Three completions give two messages: the id that does not split is dropped without a
        // word to the user.
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages[0][0].toString(), u"Task completed");

        // The swipe must still be answered, with false, or the card would stay swiped away; no
        // request and no message belong to it.
        vm.deleteCard(QStringLiteral("task:bad"));
        QTRY_COMPARE(swipes.size(), 1);
        QCOMPARE(swipes[0][1].toBool(), false);
        failDelete = true;
        vm.deleteCard(QStringLiteral("task:t2:2025-05-02"));
        QTRY_COMPARE(swipes.size(), 2);
        QCOMPARE(swipes[1][1].toBool(), false);
        QCOMPARE(sent.last(), u"delete t2");
        // The count goes from 2 to 3 here, so the refused request is the only one of the two
        // failed swipes that spoke to the user.
        QTRY_COMPARE(messages.size(), 3);
        QCOMPARE(messages[2][0].toString(), u"Failed to delete: HTTP 500");
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// for it to link.
ORVEL_TEST(TstLocalFirstScreens)
#include "tst_notes_contacts_screens.moc"

#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/startup_test_support.h"
#include "features/calendar/presentation/event_editor_view_model.h"
#include "l10n/localization.h"
#include "qml/app_notices.h"
#include "support/faulty_disk.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/local_first/local_first_support.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// Plays the user's answer to the password prompt; std::nullopt means the prompt was cancelled. The
// parameter is taken by value so that the coroutine owns its copy.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> password)
{
    co_return password;
}

} // namespace

// The event editor against the stand-in: meeting rooms, tasks, owners and invitation answers.
class TstEventEditor : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    // Rebuilt for each test. The view models hold raw pointers into it, so they must be gone
    // before it is reset; as locals of the test functions they are destroyed before cleanup()
    // runs.
    std::unique_ptr<LocalFirstStack> m_stack;
    // What the editor passed to its close callback: empty while it has not asked to close, true
    // after a save or an answer, false after discard().
    std::optional<bool> m_closed;
    // Counts the password prompts within one test, over all the editors that the test opens.
    int m_prompts = 0;

    // Builds an editor wired to the current stack. Without a map it is a new entry, which prompts
    // for a room password by itself; passing std::nullopt as password cancels that prompt, so no
    // room is made. "me" is the user the editor takes itself to be, and std::nullopt there means
    // the user is unknown.
    std::unique_ptr<EventEditorViewModel> editor(std::optional<Json> map,
                                                 std::optional<QString> password = QString(),
                                                 std::optional<QString> me = QStringLiteral("me"))
    {
        LocalFirstStack &s = *m_stack;
        EventEditorViewModel::Deps d;
        d.repository = &s.calendar;
        d.clock = &s.clock;
        DioClient *dio = s.api.dio.get();
        d.createTask = [dio](Json body) { return dio->post(QStringLiteral("/tasks"), body); };
        d.loadConversations = [dio] { return dio->get(QStringLiteral("/messenger/conversations")); };
        d.createPublicRoom = [dio](Json body) { return dio->post(QStringLiteral("/voice/rooms/public"), body); };
        CalendarRemoteDataSource *remote = &s.calendarRemote;
        // Whatever the answer, the request is the "maybe" one. That is enough for answerBlock,
        // which gives just that answer; a test of another answer needs this mapped first.
        d.answerInvite = [remote](QString id, InviteAnswer) { return remote->maybeInvite(id); };
        // The count goes up when the prompt is requested, so a test can wait for it even if the
        // answer is a cancel.
        d.promptRoomPassword = [this, password] {
            ++m_prompts;
            return answerWith(password);
        };
        d.currentUserId = [me] { return me; };
        d.close = [this](bool r) { m_closed = r; };
        d.primaryApiBase = QStringLiteral("https://api.orvelid.example");
        d.eventMap = std::move(map);
        // Taken from the same clock that the view model gets, so the picked day and "now" agree.
        d.initialDay = s.clock.nowUtc();
        return std::make_unique<EventEditorViewModel>(std::move(d));
    }
    Json rooms() { return m_standIn.call(0, "GET", QStringLiteral("/__control/rooms/public")).body; }
    // The user's own event "e" ("Standup"), stored; its map as the calendar screen hands it over.
    Json storeStandup()
    {
        // The returned map has no createdAt or updatedAt; the stored copy gets them. The event is
        // written straight to the local data source, not through the repository.
        Json map{{"id", "e"}, {"title", "Standup"}, {"startAt", "2026-06-01T10:00:00.000Z"},
                 {"endAt", "2026-06-01T10:30:00.000Z"}, {"userId", "me"}};
        Json stored = map;
        stored["createdAt"] = stored["updatedAt"] = "2026-05-30T08:00:00.000Z";
        m_stack->calendarLocal.upsert(CalendarEventEntity::fromJson(stored));
        return map;
    }

private slots:
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    // The server is reset before the stack is built on it. The session belongs to "u-demo"
    // whatever user id a test hands to editor(), so ownership cases can change the editor's user
    // without a new login.
    void init()
    {
        m_standIn.reset(0);
        m_stack = std::make_unique<LocalFirstStack>(candidate(m_standIn, 0));
        const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
        m_stack->vault.service.saveTokens(tokens.first, tokens.second);
        m_closed.reset();
        m_prompts = 0;
    }
    void cleanup() { m_stack.reset(); }

    // A new entry asks for a password at once and creates the room: the answer's link, or
    // the primary API host's link for a code alone; cancelling sends nothing.
    void newEntryMakesRoom_data()
    {
        QTest::addColumn<bool>("codeOnly");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("link") << false << false;
        QTest::newRow("code only") << true << false;
        QTest::newRow("cancelled") << false << true;
    }
    void newEntryMakesRoom()
    {
        QFETCH(bool, codeOnly);
        QFETCH(bool, cancel);
        control(m_standIn, 0, QStringLiteral("/rooms/public"), Json{{"codeOnly", codeOnly}});
        // The spaces around the password are there on purpose: the room must be created with "pw".
        auto vm = editor(std::nullopt, cancel ? std::nullopt : std::optional<QString>(QStringLiteral(" pw ")));
        QTRY_COMPARE(m_prompts, 1);
        if (cancel) {
            // A request that must not happen cannot be polled for, so the test gives it time to
            // arrive before counting rooms. The entry stays a call, just without a link.
            QTest::qWait(200);
            QCOMPARE(int(rooms().size()), 0);
            QVERIFY(vm->isCall() && !vm->hasMeetingLink());
            return;
        }
        QTRY_VERIFY(vm->hasMeetingLink());
        const Json made = rooms();
        QCOMPARE(int(made.size()), 1);
        // No title has been typed at this point, so the room gets the default one.
        QCOMPARE(toQString(made[0]["title"]), u"Meeting");
        QCOMPARE(toQString(made[0]["password"]), u"pw");
        const QString host = codeOnly ? QStringLiteral("api.orvelid.example") : QStringLiteral("id.orvelid.example");
        QCOMPARE(vm->location(), QStringLiteral("https://%1/room/room-1").arg(host));
        QVERIFY(vm->showPassword());

        // Saved as a call whose description ends with the link and its password line.
        vm->setTitle(QStringLiteral("Standup"));
        vm->setDescription(QStringLiteral("Daily"));
        // save() returns before the work is done; the close callback with true marks the moment
        // from which the store can be read.
        vm->save();
        QTRY_COMPARE(m_closed, std::optional<bool>(true));
        const auto stored = m_stack->calendarLocal.getAll();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].type, CalendarEventType::call);
        QCOMPARE(*stored[0].description, QStringLiteral("Daily\n%1\nPassword: pw").arg(vm->location()));
    }

    // A task goes to the task service: "due" in UTC, no empty "note" or "recurrence", nothing
    // stored locally.
    void taskGoesToService()
    {
        // The cancelled prompt keeps a meeting room out of this test, as the entry starts as a
        // call before it is switched to a task.
        auto vm = editor(std::nullopt, std::nullopt);
        vm->setKindTask(true);
        vm->setTitle(QStringLiteral(" Buy milk "));
        vm->save();
        QTRY_COMPARE(m_closed, std::optional<bool>(true));
        const Json sent = recorded(m_standIn, 0, QStringLiteral("/tasks"));
        QCOMPARE(int(sent.size()), 1);
        const Json body = sent[0]["body"];
        QCOMPARE(toQString(body["title"]), u"Buy milk");
        QVERIFY(toQString(body["due"]).endsWith(u"Z"));
        QVERIFY(!body.contains("note") && !body.contains("recurrence"));
        QVERIFY(m_stack->calendarLocal.getAll().isEmpty());
    }

    // Back or Escape on a changed entry saves it as the save button does; an unchanged one
    // just closes, and an untitled change asks to stay or leave (it stayed with "Enter name",
    // and only a title nobody wanted let the page go).
    void leaveKeepsChanges()
    {
        const Json map = storeStandup();
        auto vm = editor(map);
        // true means the page may go at once. The view model does not call close itself in that
        // case, so m_closed stays empty.
        QVERIFY(vm->leave());
        QVERIFY(!m_closed);
        QSignalSpy asked(vm.get(), &EventEditorViewModel::leaveFailed);
        // A title of spaces is a change and yet no title, so it can be neither ignored nor saved:
        // leave() refuses and emits leaveFailed.
        vm->setTitle(QStringLiteral("  "));
        QVERIFY(!vm->leave());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), u"Your changes cannot be saved without a title.");
        QVERIFY(!m_closed);
        vm->setTitle(QStringLiteral("Standup moved"));
        // false here means "not yet": leave() has started the save, and the page is closed by the
        // callback when that succeeds.
        QVERIFY(!vm->leave());
        QTRY_COMPARE(m_closed, std::optional<bool>(true));
        QCOMPARE(m_stack->calendarLocal.getById(QStringLiteral("e"))->title, u"Standup moved");
    }

    // A page taken away (a section switch, the window closing) keeps a changed event or a
    // new entry as its save does; an emptied new entry is unchanged: leaving it asks nothing
    // and stores nothing, and neither does its page going.
    void keptWhenTakenAway()
    {
        const Json map = storeStandup();
        {
            // The block's end destroys the editor without leave() or save(), as when its page is
            // taken away. The stored event is read right after it, with no polling, so this write
            // has to be complete when the destructor returns.
            auto vm = editor(map);
            vm->setDescription(QStringLiteral(" Room 4 "));
        }
        QCOMPARE(m_stack->calendarLocal.getById(QStringLiteral("e"))->description, u"Room 4");
        {
            // The new entry is saved in the same way but may reach the store later, hence the
            // polling below for two events: "Standup" and "Lunch".
            auto vm = editor(std::nullopt, std::nullopt);
            QTRY_COMPARE(m_prompts, 1);
            vm->setTitle(QStringLiteral("Lunch"));
        }
        QTRY_COMPARE(m_stack->calendarLocal.getAll().size(), 2);
        {
            auto vm = editor(std::nullopt, std::nullopt);
            // The counter still holds the prompt of the "Lunch" editor, so this one brings it to
            // 2.
            QTRY_COMPARE(m_prompts, 2);
            // Texts are typed and then cleared again, so a mere "was edited" flag would not do:
            // the entry has to be compared with its first values.
            vm->setTitle(QStringLiteral("Dinner"));
            vm->setDescription(QStringLiteral("at 8"));
            vm->setTitle(QString());
            vm->setDescription(QString());
            QSignalSpy messages(vm.get(), &EventEditorViewModel::message);
            QVERIFY(vm->leave());
            QVERIFY(messages.isEmpty());
        }
        // Gives a wrongly started save time to add a third event. None of these editors asked to
        // close, as their pages were already going.
        QTest::qWait(50);
        QCOMPARE(m_stack->calendarLocal.getAll().size(), 2);
        QVERIFY(!m_closed);
    }

    // A store that refuses writes (a full disk), in Russian: the save button says why in the
    // interface language (no SQLite English), leaving asks whether to stay or leave without
    // saving, staying keeps the texts, and leaving keeps nothing; a page taken away with a
    // change it cannot store says so in the window.
    void fullDiskAsksOnLeave()
    {
        // Must exist before the stack is built, as the store has to be opened on it. This is why
        // the stack from init() is replaced below.
        FaultyDisk disk;
        // The store goes before the faulty disk it was opened on.
        struct StackFirst
        {
            std::unique_ptr<LocalFirstStack> &stack;
            ~StackFirst()
            {
                stack.reset();
                Localization::instance().setLocaleName(QStringLiteral("en"));
            }
        } first{m_stack};
        m_stack = std::make_unique<LocalFirstStack>(candidate(m_standIn, 0));
        // Stored while the disk still accepts writes, so there is an event to change once it does
        // not.
        const Json map = storeStandup();
        Localization::instance().setLocaleName(QStringLiteral("ru"));
        disk.writeResult = SQLITE_FULL;

        auto vm = editor(map);
        vm->setTitle(QStringLiteral("Standup moved"));
        QSignalSpy messages(vm.get(), &EventEditorViewModel::message);
        QSignalSpy asked(vm.get(), &EventEditorViewModel::leaveFailed);
        vm->save();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), u"Ошибка: на диске нет места");
        QVERIFY(!vm->leave());
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), u"Не удалось сохранить изменения: на диске нет места");
        QVERIFY(!m_closed);
        // After the failed save the editor is usable again: the typed title is kept and it is no
        // longer saving, so the user can retry or discard.
        QCOMPARE(vm->title(), u"Standup moved");
        QVERIFY(!vm->saving());
        vm->discard();
        QCOMPARE(m_closed, std::optional<bool>(false));
        // Writes work again before the editor is destroyed. If discard() had left the change
        // pending, the destructor could now store it and the title check below would catch that.
        disk.writeResult = SQLITE_OK;
        vm.reset();
        QCOMPARE(m_stack->calendarLocal.getById(QStringLiteral("e"))->title, u"Standup");

        disk.writeResult = SQLITE_FULL;
        // The editor's own signals are of no use once it is being destroyed, so this failure is
        // watched for on the application-wide notices, which outlive it.
        QSignalSpy notices(&AppNotices::instance(), &AppNotices::posted);
        vm = editor(map);
        vm->setTitle(QStringLiteral("Retro"));
        vm.reset();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Не удалось сохранить изменения: на диске нет места");
        QCOMPARE(notices[0][1].toBool(), true);
        disk.writeResult = SQLITE_OK;
        QCOMPARE(m_stack->calendarLocal.getById(QStringLiteral("e"))->title, u"Standup");
    }

    // The language changed while a save waited: its failure was worded with the freed texts of
    // the language before.
    void saveFailureAfterALanguageChange()
    {
        // Restores English on every way out, including a failed check, as later tests compare
        // English texts.
        struct English
        {
            ~English() { Localization::instance().setLocaleName(QStringLiteral("en")); }
        } restore;
        auto vm = editor(std::nullopt, std::nullopt);
        vm->setKindTask(true);
        vm->setTitle(QStringLiteral("Buy milk"));
        QStringList messages;
        connect(vm.get(), &EventEditorViewModel::message, this,
                [&](const QString &text, bool) { messages << text; });
        const QString path = QStringLiteral("/tasks");
        // The answer is held back and then a refusal, which leaves a gap between the request and
        // its failure in which the language can change.
        m_standIn.delay(0, 1500, 1, path);
        m_standIn.fail(0, 400, Json{{"message", "refused"}}, 1, path);
        vm->save();
        // The request has arrived but no message has been shown, so the save is known to be
        // waiting when the language changes.
        QTRY_COMPARE(recorded(m_standIn, 0, path).size(), size_t(1));
        QVERIFY(messages.isEmpty());
        Localization::instance().setLocaleName(QStringLiteral("de"));
        QTRY_COMPARE(messages.size(), 1);
        // The prefix must be in the language in force when the failure is reported, not the one in
        // which the save began.
        QVERIFY2(messages[0].startsWith(u"Fehler: "), qPrintable(messages[0]));
        QVERIFY(!m_closed);
    }

    // Who may save and delete: owners, anyone for events without owner; never an unknown user.
    void ownership_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("canEdit");
        QTest::newRow("owner") << "me" << "me" << true;
        QTest::newRow("someone else's") << "other" << "me" << false;
        QTest::newRow("no owner") << "" << "me" << true;
        QTest::newRow("unknown user") << "other" << "" << false;
    }
    void ownership()
    {
        QFETCH(QString, owner);
        QFETCH(QString, me);
        QFETCH(bool, canEdit);
        Json map{{"id", "e"}, {"title", "t"}, {"startAt", "2026-06-01T10:00:00.000Z"}};
        // An event without owner has no userId key at all, rather than an empty one.
        if (!owner.isEmpty())
            map["userId"] = toStd(owner);
        auto vm = editor(map, QString(), me.isEmpty() ? std::nullopt : std::optional<QString>(me));
        QCOMPARE(vm->canEdit(), canEdit);
        // Both calls are made in every row, but the outcome is checked where editing is not
        // allowed: there neither may close the editor. The other rows check the canEdit flag
        // alone.
        vm->save();
        vm->deleteEvent();
        QTest::qWait(50);
        if (!canEdit)
            QVERIFY(!m_closed);
    }

    // An invitee answers from the editor: PATCH with {} and the editor closes with true.
    void answerBlock()
    {
        control(m_standIn, 0, QStringLiteral("/calendar/invites"),
                Json{{"invites", Json::array({Json{{"id", "inv-1"}}})}});
        // The invitation is the user's own because its user id equals the editor's "me". Its
        // stored status MAYBE is shown as answer 1.
        const Json map{{"id", "e"},
                       {"userId", "owner"},
                       {"title", "t"},
                       {"startAt", "2026-06-01T10:00:00.000Z"},
                       {"invites", Json::array({Json{{"id", "inv-1"}, {"status", "MAYBE"}, {"user", {{"id", "me"}}}}})}};
        auto vm = editor(map);
        QVERIFY(vm->showAnswerBlock());
        QCOMPARE(vm->myAnswer(), 1);
        // The same answer as the stored one is given again and must still be sent.
        vm->answer(1);
        QTRY_COMPARE(m_closed, std::optional<bool>(true));
        const Json sent = recorded(m_standIn, 0, QStringLiteral("/calendar/invites/inv-1/maybe"));
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(dumpJson(sent[0]["body"]), QStringLiteral("{}"));
        // The owner never sees it.
        Json own = map;
        own["userId"] = "me";
        QVERIFY(!editor(own)->showAnswerBlock());
    }
};

ORVEL_TEST(TstEventEditor)

// The calendar inside the whole client, signed in against the stand-in.
class TstCalendarClient : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    std::unique_ptr<Client> m_client;

    // Valid after startSignedIn() has created and started the client.
    Router &router() { return m_client->startup->router(); }
    // Invokes the item's "clicked" directly, without mouse events, so it works even where the item
    // is covered or scrolled away. A failed check in this helper ends the helper, not the test
    // that called it.
    void click(const QString &name)
    {
        QQuickItem *item = m_client->find(name);
        QVERIFY2(item, qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
    }
    // A real mouse click in the middle of the item.
    void tap(const QString &name)
    {
        QQuickItem *item = m_client->find(name);
        QVERIFY2(item, qPrintable(name));
        clickAtCentre(m_client->startup->window(), item);
    }
    // Saves one picture per theme, such as calendar_month_light.png and calendar_month_dark.png.
    // The wait lets the theme change reach the screen before the grab; the window is left in the
    // dark theme.
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            QTest::qWait(300);
            const QImage shot = m_client->startup->window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
    }
    // Uses the real current date, so seeded entries fall on the day the calendar opens with.
    IsoDateTime today(int hour, int minute)
    {
        return IsoDateTime::fromQDateTime(QDateTime(QDate::currentDate(), QTime(hour, minute)).toUTC());
    }
    void seed()
    {
        // The end is one hour after the start on the same day, so the hour must be at most 22. A
        // null description leaves the key out.
        const auto event = [this](const char *id, const char *title, const char *type, int hour,
                                  const char *description) {
            Json e = serverEvent(QString::fromLatin1(id), today(hour, 0), QString::fromUtf8(title));
            e["type"] = type;
            e["userId"] = "u-demo";
            e["endAt"] = toStd(today(hour + 1, 0).toIsoString());
            if (description)
                e["description"] = description;
            control(m_standIn, 0, QStringLiteral("/calendar"), e);
        };
        event("ev-call", "Team sync", "CALL", 9, "Weekly\nhttps://id.orvelid.example/room/abc-1");
        event("ev-plain", "Dentist", "EVENT", 12, "Location: Main street 5");
        // The colons and date are part of the id, and the card's object name contains it in full:
        // "eventCard_task:t1:2026-01-01".
        event("task:t1:2026-01-01", "Send report", "TASK", 15, nullptr);
        control(m_standIn, 0, QStringLiteral("/calendar/invites"),
                Json{{"invites", Json::array({Json{{"id", "inv-1"},
                                                   {"event", {{"title", "Design review"},
                                                              {"startAt", toStd(today(16, 0).toIsoString())},
                                                              {"user", {{"profile", {{"firstName", "Ann"}, {"lastName", "Lee"}}}}}}}}})}});
    }
    // A client signed in as u-demo whose local calendar holds a conflicted, unsent edit.
    void startSignedIn(const QString &at = {})
    {
        QStringList args{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()};
        m_client = std::make_unique<Client>(args);
        {
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            // The initialisation is driven by the fake keyring clock instead of real time; the
            // empty result means that it reported no error.
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            CalendarLocalDataSource local(boxes);
            // The local copy starts at 18:30 and the server's at 19:00, so both the times and the
            // titles differ and the conflict banner has something to show.
            CalendarEventEntity conflicted = localEvent(QStringLiteral("ev-conflict"), today(18, 30),
                                                        QStringLiteral("Board call"), true);
            conflicted.conflictedWith = serverEvent(QStringLiteral("ev-conflict"), today(19, 0),
                                                    QStringLiteral("Board call (moved)"));
            local.upsert(conflicted);
        }
        control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u-demo"}});
        QVERIFY(m_client->startAndWait());
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        // The signed-in client first goes to the messenger. Waiting for that keeps the start's own
        // navigation apart from the one made below.
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);
        // Without a route the calendar is opened by a real click on its activity; with one, the
        // router goes there directly, which lets a test pass a query such as eventId.
        if (at.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("activity:/dashboard/calendar")), 10000);
            tap(QStringLiteral("activity:/dashboard/calendar"));
        } else {
            router().go(at);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("calendarScreen")), 10000);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, hence
        // here and not in startSignedIn().
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        // The client goes first, then the process-wide objects it used are set back. They outlive
        // it, and a start link, a lock or a held item left in them would reach the next test.
        m_client.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // Reached by its activity: the month with today's entries, the invitation, the task item
    // and the conflict; the editor of the call; a reply removes the invitation; a swipe
    // removes a card and queues its deletion.
    void monthAndEditor()
    {
        seed();
        startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("eventCard_ev-call")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("eventCard_task:t1:2026-01-01")), 10000);
        QTRY_VERIFY(m_client->find(QStringLiteral("eventCard_ev-conflict")));
        QTRY_VERIFY(m_client->find(QStringLiteral("invitations"))->isVisible());
        QVERIFY(m_client->find(QStringLiteral("conflictBanner"))->isVisible());
        screenshots(QStringLiteral("calendar_month"));

        click(QStringLiteral("eventCard_ev-call"));
        QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("eventEditScreen")), 10000);
        // The link was seeded in the description, so finding it in the location field shows that
        // the editor split it off.
        QTRY_COMPARE(m_client->find(QStringLiteral("locationField"))->property("text").toString(),
                     u"https://id.orvelid.example/room/abc-1");
        screenshots(QStringLiteral("calendar_editor"));
        // Nothing was changed in the editor, so going back closes it without a save or a question.
        click(QStringLiteral("backButton"));
        QTRY_VERIFY(!m_client->find(QStringLiteral("eventEditScreen")));

        click(QStringLiteral("acceptInvite"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_client->find(QStringLiteral("invitations"))->isVisible(), 10000);
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/calendar/invites/inv-1/accept")).size()), 1);

        auto &queue = m_client->registry.get<OutboxQueue>();
        auto *card = m_client->find(QStringLiteral("eventCard_ev-plain"));
        QVERIFY(card);
        // Emits the swipe's "completed" signal in place of dragging the card, so the test does not
        // depend on distances or animation times.
        QObject *swipe = card->property("swipe").value<QObject *>();
        QVERIFY(swipe);
        QMetaObject::invokeMethod(swipe, "completed");
        QTRY_VERIFY_WITH_TIMEOUT(!m_client->find(QStringLiteral("eventCard_ev-plain")), 10000);
        // Looks for the one deletion instead of comparing the whole queue, which may hold other
        // operations as well.
        bool queuedDelete = false;
        for (const OutboxOp &op : queue.pending())
            queuedDelete |= op.entityId == u"ev-plain" && op.op == OutboxOpKind::delete_;
        QVERIFY(queuedDelete);
    }

    // "eventId" in the route opens that event's editor once the list holds it.
    void eventIdOpensEditor()
    {
        seed();
        startSignedIn(QStringLiteral("/dashboard/calendar?eventId=ev-plain"));
        // No card is clicked here: the editor has to open from the route alone, and its title
        // shows that it is the requested event and not another seeded one.
        QTRY_VERIFY_WITH_TIMEOUT(m_client->find(QStringLiteral("eventEditScreen")), 10000);
        QCOMPARE(m_client->find(QStringLiteral("titleField"))->property("text").toString(), u"Dentist");
    }
};

ORVEL_TEST(TstCalendarClient)
#include "tst_calendar_screens.moc"

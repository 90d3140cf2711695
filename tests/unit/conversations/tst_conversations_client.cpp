#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/startup_test_support.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "features/messenger/presentation/conversations/local_prefs_migration.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// One conversation for each way a row can look: pinned, with a draft, a missed call, a group with
// a mention, a muted channel, an archived chat and the saved one. Only five become rows of the
// list, since the archived chat sits behind the archive entry and the saved one behind its tile.
// Tests name these ids directly, so a changed id, time or flag here changes what they expect.
Json seededConversations()
{
    // Pads the minute to two digits, so at(2) gives "2026-01-05T09:02:00.000Z" and at(40) gives
    // "2026-01-05T09:40:00.000Z". The argument must stay within 0 to 59 to remain a valid time.
    const auto at = [](int minute) { return toStd(QStringLiteral("2026-01-05T09:%1:00.000Z").arg(minute, 2, 10, QChar(u'0'))); };
    return Json::array({
        Json{{"id", "c-pin"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u1"}},
             {"otherUserName", "Pinned Pat"}, {"lastMessageContent", "See you"},
             {"lastMessageAt", at(1)}, {"chatPinnedAt", at(2)}},
        Json{{"id", "c-draft"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u2"}},
             {"otherUserName", "Dana"}, {"lastMessageContent", "ok"}, {"lastMessageAt", at(40)},
             {"draft", "Unsent idea"}},
        Json{{"id", "c-missed"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u3"}},
             {"otherUserName", "Max"}, {"lastMessageContent", "Missed call"},
             {"lastMessageIsSystem", true}, {"lastMessageSenderId", "u3"}, {"unreadCount", 1},
             {"lastMessageAt", at(35)}},
        Json{{"id", "g-team"}, {"type", "GROUP"}, {"participantIds", {"u-demo", "u1", "u2"}},
             {"name", "Team"}, {"lastMessageContent", "Standup at 10"},
             {"lastMessageSenderId", "u1"}, {"lastMessageSenderName", "Bob"}, {"unreadCount", 3},
             {"mentionCount", 1}, {"lastMessageAt", at(30)}, {"participantCount", 3}},
        Json{{"id", "ch-news"}, {"type", "CHANNEL"}, {"participantIds", {"u-demo"}},
             {"name", "News"}, {"isMuted", true}, {"unreadCount", 2},
             {"lastMessageContent", "Release notes"}, {"lastMessageAt", at(20)}},
        Json{{"id", "c-arch"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u4"}},
             {"otherUserName", "Archie"}, {"archivedAt", at(3)}, {"lastMessageAt", at(3)},
             {"lastMessageContent", "old times"}},
        Json{{"id", "saved-u-demo"}, {"type", "SAVED"}, {"participantIds", {"u-demo"}}},
    });
}

} // namespace

// The conversation list inside the whole client against the stand-in, reached by clicking.
class TstConversationsClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Null between tests. The helpers below dereference it without a check, so they may be called
    // only after startSignedIn() has created the client.
    std::unique_ptr<Client> m_client;

    // The router belongs to the running client; a reference kept past cleanup() would dangle.
    Router &router() { return m_client->startup->router(); }
    QQuickWindow *window() { return m_client->startup->window(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    // Reads the view-model from the page's "viewModel" property at every call instead of keeping
    // it. The result is null while the page does not exist, which lets the polling checks test
    // `list() && ...` during startup and navigation.
    ConversationsViewModel *list()
    {
        QQuickItem *page = find(QStringLiteral("conversationsScreen"));
        return page ? qobject_cast<ConversationsViewModel *>(page->property("viewModel").value<QObject *>())
                    : nullptr;
    }
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        clickAtCentre(window(), item, button);
    }
    // Polls for up to 10 seconds until the named item exists and is visible, looking it up anew
    // each time because a page may be rebuilt meanwhile. On a timeout the macro records the
    // failure and leaves only this helper, so the calling test carries on with its next line.
    void tap(const QString &name)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(find(name) && find(name)->isVisible(), qPrintable(name), 10000);
        click(find(name));
    }
    // Typing into the focused field, key by key.
    void type(const char *text)
    {
        // Each character becomes its own key event, so the field's filters and search delays see
        // the text grow as they would under a user's hands. The char overload of keyClick is used,
        // so the text has to be plain ASCII.
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }
    // Calls the item's "clicked" by name through the meta-object, so no mouse position is involved
    // and a sheet or dialog still sliding into place cannot make the click miss. The visibility
    // wait stays, so the action must really be on offer.
    void invoke(const QString &name)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(find(name) && find(name)->isVisible(), qPrintable(name), 10000);
        QMetaObject::invokeMethod(find(name), "clicked");
    }
    // Saves one picture per theme: "conversations_list" becomes conversations_list_light.png and
    // conversations_list_dark.png. Only a non-empty grab and a successful save are checked; the
    // pictures are not compared with anything.
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            // The theme change needs event loop time to reach the screen; a grab made at once
            // could still show the previous theme.
            QTest::qWait(300);
            const QImage shot = window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
        // Leaves the client in the light theme, so the steps after a screenshot run under the same
        // theme as those before it.
        scope->setThemeMode(ThemeMode::Light);
    }
    // The recorded requests with this method and path, in order.
    int requestCount(const char *method, const QString &path)
    {
        int n = 0;
        // The comparison yields true or false and is added as 1 or 0: with GET, POST, GET recorded
        // for the path, asking for "GET" gives 2. A record without a method counts as an empty one
        // and so matches no real method.
        for (const Json &r : recorded(m_standIn, 0, path))
            n += r.value("method", "") == method;
        return n;
    }
    // Where in the recorded requests the first one with this method and path is; -1 if none.
    int requestIndex(const char *method, const QString &path)
    {
        // The index counts all recorded requests, not just the matching ones, so the results of
        // two calls can be compared to tell which request came first. For GET /a, POST /b, POST
        // /b, asking for POST /b gives 1.
        int i = 0;
        for (const Json &r : m_standIn.requests(0)) {
            if (r.value("method", "") == method && toQString(r.value("path", "")) == path)
                return i;
            ++i;
        }
        return -1;
    }
    // Goes back by exactly one route, so the page being left must have been pushed straight over
    // the list. The location can change before the page is shown, hence the second wait: what
    // follows clicks on the list.
    void backToList()
    {
        router().pop();
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"conversationsScreen"_s) && find(u"conversationsScreen"_s)->isVisible(), 10000);
    }

    // A client signed in as u-demo, with the seeded conversations, on the list.
    void startSignedIn(const std::function<void(BoxStore &)> &prepare = {},
                       const Json &conversations = seededConversations(), int minRows = 4)
    {
        // The client is only constructed here, not started. Its data directory and keyring already
        // exist, which allows the storage to be filled before startup reads it.
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()});
        {
            // The block ends the life of this store and secure storage before the client starts
            // and opens the same directory for itself. They use the client's own keyring and
            // keyring clock, so that what is written here can be read back by the client.
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            // Initialization runs on the fake keyring clock, so any delay in it costs no real
            // time. An empty string means success; otherwise the text would appear in the failure
            // message.
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            // These two flags are stored with the session so that startup goes on to the
            // messenger, which is the location awaited below.
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
            // A test's own boxes are written last, while the store is still open. The default
            // argument is an empty std::function, which tests false, so most tests skip this.
            if (prepare)
                prepare(boxes);
        }
        // Has to come before startAndWait(), because the client loads its conversations while
        // opening. The one message, in c-draft, is what the search for "quarterly" in
        // listAndActions() finds.
        control(m_standIn, 0, QStringLiteral("/messenger/conversations"),
                Json{{"conversations", conversations},
                     {"messages",
                      {{"c-draft", Json::array({Json{{"id", "q1"}, {"conversationId", "c-draft"},
                                                     {"senderId", "u2"},
                                                     {"content", "Quarterly report ready"},
                                                     {"sentAt", "2026-01-05T09:40:00.000Z"}}})}}}});
        QVERIFY(m_client->startAndWait());
        // Fixes the language whatever the machine's own is, as nicknameSheet() compares an English
        // error text.
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);
        // The row count is a lower bound, so the helper returns once the list is usable and leaves
        // exact counts to the tests. A test with fewer listed conversations must pass a smaller
        // minRows, or this wait runs out after 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(list() && list()->rows()->rowCount() >= minRows, 15000);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init() { m_standIn.reset(0); }
    // QtTest calls this after a failed test too. The client goes first, while the singletons it
    // uses are still in the state it left them; then the start link and the session lock are
    // cleared, since they live as long as the process and would otherwise reach the next test's
    // client.
    void cleanup()
    {
        m_client.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The list inside the shell, reached from the activity bar; search, entries, actions,
    // the archive and the saved tile all reach the stand-in.
    void listAndActions()
    {
        startSignedIn();
        ConversationsViewModel *vm = list();
        QVERIFY(find(u"desktopShell"_s));
        // Away and back by clicking the activity bar.
        tap(u"activity:/dashboard/settings"_s);
        // The list is left completely before coming back, so the check after the return cannot be
        // met by the page that was already there.
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/settings", 10000);
        tap(u"activity:/dashboard/messenger"_s);
        QTRY_VERIFY_WITH_TIMEOUT(list() && list()->rows()->rowCount() == 5, 15000);
        // The pointer taken before the trip is replaced, as the page and its view-model may have
        // been made anew.
        vm = list();
        QStringList order;
        for (const ConversationRow &r : vm->rows()->records())
            order << r.conversation().id;
        // c-pin leads because it is pinned, although its last message, at 09:01, is the oldest.
        // The rest run from newest to oldest: 09:40, 09:35, 09:30, 09:20. The archived and the
        // saved conversation are not rows.
        QCOMPARE(order, (QStringList{"c-pin", "c-draft", "c-missed", "g-team", "ch-news"}));
        QTRY_VERIFY_WITH_TIMEOUT(find(u"contactRequestTile_cr1"_s), 10000);
        QVERIFY(find(u"archiveEntry"_s)->isVisible());
        QVERIFY(find(u"savedPinnedTile"_s)->isVisible());
        // Unlike most items looked up here, the nickname sheet exists even while closed, so its
        // visibility is the thing to test and not its presence.
        QVERIFY(!find(u"usernameSheet"_s)->isVisible());
        screenshots(u"conversations_list"_s);

        // The message search, from typing to the chat room and back with the query kept.
        QQuickItem *field = find(u"conversationSearchField"_s);
        field->forceActiveFocus();
        type("quarterly");
        // Nine key presses lead to a single request, since the search waits for a pause in typing.
        // A count above 1 would mean that parts of the word were searched as well.
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("GET", u"/messenger/messages/search"_s), 1, 10000);
        QCOMPARE(toQString(recorded(m_standIn, 0, u"/messenger/messages/search"_s)[0].value("rawQuery", "")),
                 u"q=quarterly");
        tap(u"messageResult_0"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/c-draft", 10000);
        backToList();
        // The list page stayed underneath the chat room, so its view-model still holds the typed
        // text after the pop.
        QCOMPARE(list()->query(), u"quarterly");
        tap(u"searchClearButton"_s);
        QTRY_COMPARE(list()->query(), QString());

        // The AI analyst entry.
        tap(u"analystEntry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/analyst-u-demo", 10000);
        // A plain comparison is enough: the conversation id in the location comes from this
        // request's answer, so the request is already recorded.
        QCOMPARE(requestCount("POST", u"/messenger/ai-analyst"_s), 1);
        backToList();

        // Pin and unpin from the row's menu (right-click).
        click(find(u"dismiss_c-draft"_s), Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"pinAction"_s) && find(u"pinAction"_s)->isVisible(), 10000);
        // Gives the sheet's opening time to finish, so the screenshot shows it at rest. The
        // similar waits further down let a sheet or dialog finish moving before the next mouse
        // click, which goes to a position on the screen.
        QTest::qWait(400);
        screenshots(u"conversations_actions_sheet"_s);
        invoke(u"pinAction"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/conversations/c-draft/chat-pin"_s), 1, 10000);
        // Two rows are pinned now, c-pin and c-draft, and c-draft comes before the one pinned
        // earlier. The row moves on the state change that follows the request, hence the retry.
        QTRY_COMPARE(list()->rows()->records().front().conversation().id, u"c-draft");
        QTest::qWait(400);
        click(find(u"dismiss_c-draft"_s), Qt::RightButton);
        QTest::qWait(400);
        // The same action as before: it toggles, so for a row that is already pinned it sends
        // DELETE where it first sent POST.
        invoke(u"pinAction"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("DELETE", u"/messenger/conversations/c-draft/chat-pin"_s), 1, 10000);

        // Archiving the pinned row also unpins it.
        QTest::qWait(400);
        click(find(u"dismiss_c-pin"_s), Qt::RightButton);
        QTest::qWait(400);
        invoke(u"archiveAction"_s);
        QTRY_VERIFY_WITH_TIMEOUT(requestIndex("DELETE", u"/messenger/conversations/c-pin/chat-pin"_s) >= 0, 10000);
        // Both reach the service (the two requests may overlap; the events' order is the
        // view-model's test).
        QVERIFY(requestIndex("POST", u"/messenger/conversations/c-pin/archive"_s) >= 0);
        // The seeded c-arch and the c-pin archived just now make 2.
        QTRY_COMPARE(list()->archivedCount(), 2);

        // The archived page in the section's navigator; unarchive there, Esc closes it.
        QTest::qWait(500); // the sheet's closing
        tap(u"archiveEntry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"archivedChatsScreen"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"arch_c-pin"_s), 10000);
        QVERIFY(find(u"activityList"_s)->isVisible());
        QTest::qWait(300);
        screenshots(u"conversations_archive"_s);
        // Unarchiving is called on the page's view-model instead of through a row's menu; what
        // counts here is that the request arrives and that the open page copes with the change.
        auto *archived = qobject_cast<ArchivedChatsViewModel *>(
            find(u"archivedChatsScreen"_s)->property("viewModel").value<QObject *>());
        QVERIFY(archived);
        archived->unarchive(u"c-arch"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("DELETE", u"/messenger/conversations/c-arch/archive"_s), 1, 10000);
        QTest::keyClick(window(), Qt::Key_Escape);
        // Waits for the item to be gone, not merely hidden, so Escape must have removed the page
        // from the section's navigator.
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"archivedChatsScreen"_s), 10000);

        // Delete through the dialog.
        QTest::qWait(300);
        click(find(u"dismiss_ch-news"_s), Qt::RightButton);
        QTest::qWait(400);
        invoke(u"deleteAction"_s);
        // The menu action alone deletes nothing; it opens a dialog, and only the dialog's button
        // sends the request.
        QTRY_VERIFY_WITH_TIMEOUT(find(u"deleteConfirmButton"_s) && find(u"deleteConfirmButton"_s)->isVisible(), 10000);
        QTest::qWait(300);
        invoke(u"deleteConfirmButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("DELETE", u"/messenger/conversations/ch-news"_s), 1, 10000);

        // The saved tile opens the saved conversation.
        QTest::qWait(300);
        tap(u"savedPinnedTile"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/saved-u-demo", 10000);
        // With no saved id cached yet, the tile must ask the service before it can navigate, so
        // the request has been recorded by the time the location changes.
        QCOMPARE(requestCount("POST", u"/messenger/saved"_s), 1);
    }

    // A double click on the first incoming request's ✓ accepts that one: the next request moves
    // up under the still pointer and the second press is not for it (it was accepted too). A
    // click of the pointer once moved answers the next one.
    void doubleClickAcceptsOneRequest()
    {
        // The name serves as the username too. Both requests start as PENDING, which makes them
        // incoming requests that can still be answered.
        const auto request = [](const char *id, const char *sender, const char *name) {
            return Json{{"id", id}, {"senderId", sender}, {"senderName", name},
                        {"senderUsername", name}, {"status", "PENDING"}};
        };
        // Set before startSignedIn(), so the client's first load already brings both requests,
        // cr-bob ahead of cr-max.
        control(m_standIn, 0, u"/messenger/contact-requests"_s,
                Json{{"userId", "u-demo"},
                     {"requests", Json::array({request("cr-bob", "u2", "Bob Demo"),
                                               request("cr-max", "u3", "Max")})}});
        startSignedIn();
        tap(u"contactRequestsButton"_s);
        tap(u"contactTab_1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"incomingRequest_cr-max"_s) &&
                                     find(u"incomingRequest_cr-max"_s)->isVisible(),
                                 10000);
        QQuickItem *first = find(u"incomingRequest_cr-bob"_s);
        QVERIFY(first);
        // Every row has a button with this name, so it is looked up inside the row; a search over
        // the whole window might return the other row's button.
        QQuickItem *accept = first->findChild<QQuickItem *>(u"acceptIncomingButton"_s);
        QVERIFY(accept);
        // The point is worked out once, in scene coordinates, and used for both presses. Computing
        // it again after the first one would follow the button and no longer stand for a pointer
        // that keeps still.
        const QPoint at = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint();
        QTest::mouseMove(window(), at);
        QTest::mouseClick(window(), Qt::LeftButton, {}, at);
        // The next request stands where the first was.
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"incomingRequest_cr-bob"_s), 10000);
        QQuickItem *next = find(u"incomingRequest_cr-max"_s);
        // Proves that the second press really lands on the row of cr-max. If the list had been
        // laid out differently, the press would hit nothing and the test would pass without
        // showing anything.
        QVERIFY(next->mapRectToScene(next->boundingRect()).contains(at));
        QTest::mouseClick(window(), Qt::LeftButton, {}, at);
        // The pointer moves: the next click answers the next request (its ✗), which shows that
        // the click before it sent nothing. (The rows are made anew as the list changes.)
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("PATCH", u"/messenger/contacts/requests/cr-bob/accept"_s),
                                  1, 10000);
        // The list must have stopped moving before a button's centre is used again. The row is
        // looked up after this, because the one found earlier may have been replaced.
        QVERIFY(atRest(window(), find(u"contactRequestsScreen"_s)));
        QQuickItem *row = find(u"incomingRequest_cr-max"_s);
        QVERIFY2(row, "the second press answered the next request");
        QQuickItem *reject = row->findChild<QQuickItem *>(u"rejectIncomingButton"_s);
        QVERIFY(reject);
        // The click lands on another button than the held point, so the pointer has moved and this
        // press counts again.
        click(reject);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("PATCH", u"/messenger/contacts/requests/cr-max/reject"_s),
                                  1, 10000);
        QCOMPARE(requestCount("PATCH", u"/messenger/contacts/requests/cr-bob/accept"_s), 1);
        // Read last, after the reject has arrived, so an accept sent by the second press has had
        // time to show up in the records.
        QCOMPARE(requestCount("PATCH", u"/messenger/contacts/requests/cr-max/accept"_s), 0);
    }

    // From the list's floating button through the new-chat sheet: user search and a contact
    // request, the contacts page (cooldown, an accepted request), a new group, added members
    // and a new channel, each reaching the stand-in.
    void newChatFlows()
    {
        // Two of the three become rows, c-ali and g-team, hence the minimum of 2 passed to
        // startSignedIn(). c-old is archived to show that the new-chat sheet offers archived
        // contacts too, and g-team is the group that gets new members later.
        const Json conversations = Json::array({
            Json{{"id", "c-ali"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u1"}},
                 {"otherUserName", "Alice Demo"}, {"lastMessageContent", "hi"},
                 {"lastMessageAt", "2026-01-05T09:10:00.000Z"}},
            Json{{"id", "c-old"}, {"type", "DIRECT"}, {"participantIds", {"u-demo", "u9"}},
                 {"otherUserName", "Old Friend"}, {"archivedAt", "2026-01-05T09:00:00.000Z"}},
            Json{{"id", "g-team"}, {"type", "GROUP"}, {"participantIds", {"u-demo", "u1"}},
                 {"name", "Team"}, {"myRole", "OWNER"}, {"lastMessageContent", "Standup"},
                 {"lastMessageAt", "2026-01-05T09:05:00.000Z"}},
        });
        control(m_standIn, 0, u"/messenger/contact-requests"_s,
                Json{{"userId", "u-demo"},
                     {"requests", Json::array({Json{{"id", "cr-bob"}, {"senderId", "u2"},
                                                    {"senderName", "Bob Demo"},
                                                    {"senderUsername", "bob"},
                                                    {"status", "PENDING"}}})}});
        startSignedIn({}, conversations, 2);

        // The sheet: four entries and both direct contacts, the archived one too.
        tap(u"messenger_new_chat_fab"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"newChatContact_c-old"_s), 10000);
        QVERIFY(find(u"newChatContact_c-ali"_s));
        QTest::qWait(300);
        screenshots(u"conversations_new_chat_sheet"_s);

        // User search: a request to Carol, then another one, which opens the conversation
        // with her in place of the search page.
        tap(u"newChatEntry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger/search", 10000);
        // The keys go to whichever item has the focus, so typing must wait until the page has
        // given it to the search field.
        QTRY_VERIFY_WITH_TIMEOUT(find(u"userSearchField"_s) && find(u"userSearchField"_s)->hasActiveFocus(), 10000);
        type("car");
        QTRY_VERIFY_WITH_TIMEOUT(find(u"userTile_u3"_s) && find(u"userTile_u3"_s)->isVisible(), 10000);
        // "car" is typed as three keys but searched once, after the pause.
        QCOMPARE(requestCount("GET", u"/messenger/users/search"_s), 1);
        screenshots(u"conversations_user_search"_s);
        tap(u"userTile_u3"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"requestSendButton"_s) && find(u"requestSendButton"_s)->isVisible(), 10000);
        QTest::qWait(300);
        invoke(u"requestSendButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/contacts/request"_s), 1, 10000);
        QTest::qWait(300);
        // The first request leaves the search page open, so the same tile can be tapped again. It
        // is the second send that brings a conversation and makes the client navigate.
        tap(u"userTile_u3"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"requestSendButton"_s) && find(u"requestSendButton"_s)->isVisible(), 10000);
        QTest::qWait(300);
        invoke(u"requestSendButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(router().location().startsWith(u"/dashboard/messenger/c-"), 15000);
        // Either outcome is accepted: the search page may have been destroyed or may only be
        // hidden. It must not be what the user sees.
        QVERIFY(!find(u"userSearchScreen"_s) || !find(u"userSearchScreen"_s)->isVisible());
        backToList();

        // The contacts page: Carol's hit in its cooldown, Bob's request accepted.
        tap(u"contactRequestsButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"contactSearchField"_s) && find(u"contactSearchField"_s)->isVisible(), 10000);
        find(u"contactSearchField"_s)->forceActiveFocus();
        type("carol");
        // Return submits the search in this field, without waiting for a pause in typing.
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"contactCooldownIcon"_s) && find(u"contactCooldownIcon"_s)->isVisible(), 10000);
        QTest::qWait(600);
        screenshots(u"contacts_search"_s);
        tap(u"contactTab_2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"sentRequest_u3"_s) && find(u"sentRequest_u3"_s)->isVisible(), 10000);
        screenshots(u"contacts_sent"_s);
        tap(u"contactTab_1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"incomingRequest_cr-bob"_s) && find(u"incomingRequest_cr-bob"_s)->isVisible(), 10000);
        QTest::qWait(300);
        screenshots(u"contacts_incoming"_s);
        // Only one incoming request is seeded here, so the button's name is unambiguous, unlike in
        // doubleClickAcceptsOneRequest().
        tap(u"acceptIncomingButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"incomingRequest_cr-bob"_s), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("PATCH", u"/messenger/contacts/requests/cr-bob/accept"_s), 1, 10000);
        const Json stored = m_standIn.call(0, "GET", u"/__control/messenger/contact-requests"_s, Json()).body;
        QVERIFY(stored["incoming"]["u-demo"][0]["status"] == Json("ACCEPTED"));
        backToList();

        // A group: Alice picked, named, created; its conversation replaces the create page.
        tap(u"messenger_new_chat_fab"_s);
        QTest::qWait(300);
        tap(u"newGroupEntry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"groupSearchField"_s) && find(u"groupSearchField"_s)->isVisible(), 10000);
        find(u"groupSearchField"_s)->forceActiveFocus();
        type("al");
        QTRY_VERIFY_WITH_TIMEOUT(find(u"groupHit_u1"_s) && find(u"groupHit_u1"_s)->isVisible(), 10000);
        // The row's "tapped" is invoked directly, so picking a hit does not depend on where the
        // list has placed it.
        QMetaObject::invokeMethod(find(u"groupHit_u1"_s), "tapped");
        QTRY_VERIFY_WITH_TIMEOUT(find(u"groupNextButton"_s) && find(u"groupNextButton"_s)->isVisible(), 10000);
        screenshots(u"create_group_participants"_s);
        tap(u"groupNextButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"groupNameField"_s) && find(u"groupNameField"_s)->isVisible(), 10000);
        find(u"groupNameField"_s)->forceActiveFocus();
        type(" Launch ");
        screenshots(u"create_group_name"_s);
        tap(u"groupCreateButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/conversations/group"_s), 1, 10000);
        // Typed as " Launch " and sent as "Launch": the client trims the name before sending it.
        QVERIFY(recorded(m_standIn, 0, u"/messenger/conversations/group"_s)[0]["body"]["name"] == Json("Launch"));
        QTRY_VERIFY_WITH_TIMEOUT(router().location().startsWith(u"/dashboard/messenger/g-"), 15000);
        backToList();

        // Members added to the team, the page closed at once.
        router().pushLocation(u"/dashboard/messenger/g-team/add-members"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"addMembersSearchField"_s) && find(u"addMembersSearchField"_s)->hasActiveFocus(), 10000);
        type("bo");
        QTRY_VERIFY_WITH_TIMEOUT(find(u"candidate_u2"_s) && find(u"candidate_u2"_s)->isVisible(), 10000);
        QMetaObject::invokeMethod(find(u"candidate_u2"_s), "tapped");
        QTRY_VERIFY_WITH_TIMEOUT(find(u"addMembersAction"_s) && find(u"addMembersAction"_s)->isVisible(), 10000);
        screenshots(u"add_group_members"_s);
        tap(u"addMembersAction"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/conversations/g-team/members"_s), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 10000);

        // A channel from the sheet's dialog, listed after the reload.
        QTest::qWait(300);
        tap(u"messenger_new_chat_fab"_s);
        QTest::qWait(300);
        tap(u"createChannelEntry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"channelNameField"_s) && find(u"channelNameField"_s)->isVisible(), 10000);
        find(u"channelNameField"_s)->forceActiveFocus();
        type("Updates");
        tap(u"channelCreateButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(requestCount("POST", u"/messenger/channels"_s), 1, 10000);
        // Compares the whole body, so an untouched description must be sent as an empty string and
        // no further field may be added.
        QVERIFY(recorded(m_standIn, 0, u"/messenger/channels"_s)[0]["body"] ==
                (Json{{"name", "Updates"}, {"description", ""}}));
        // Looks for the title in any row, because the test does not fix where a new channel
        // without messages is sorted.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(list()->rows()->records().begin(), list()->rows()->records().end(),
                                             [](const ConversationRow &r) { return r.tile().title == u"Updates"; }),
                                 15000);
    }

    // A legacy "messenger_prefs" box: its archives and pins reach the service, and the box is
    // gone. (The client sends the archives first, but two requests sent back to back travel on
    // separate connections and may arrive in either order.)
    void legacyPrefsMigrate()
    {
        // The box is written by the prepare callback, before the client exists as a running
        // program; the migration then finds it on the first opening of the list, as it would after
        // an update.
        startSignedIn([](BoxStore &boxes) {
            Box &box = boxes.box(LocalPrefsMigration::kBoxName);
            box.put(u"pinned"_s, Json::array({"c-draft"}));
            box.put(u"archived"_s, Json::array({"g-team"}));
        });
        QTRY_VERIFY_WITH_TIMEOUT(requestIndex("POST", u"/messenger/conversations/c-draft/chat-pin"_s) >= 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(requestIndex("POST", u"/messenger/conversations/g-team/archive"_s) >= 0, 10000);
        // A second store on the client's data directory looks for the box on disk. Both requests
        // have arrived by now, so the migration has got past sending.
        BoxStore boxes(m_client->data.path());
        QVERIFY(!boxes.boxExists(LocalPrefsMigration::kBoxName));
    }

    // A profile without a nickname gets the sheet; a taken name shows its error; a free one
    // closes it.
    void nicknameSheet()
    {
        // A null username is what makes the client open the sheet. It is set before the start,
        // because the profile is loaded when the list opens.
        control(m_standIn, 0, u"/profile/username"_s, Json{{"userId", "u-demo"}, {"username", nullptr}});
        startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(find(u"usernameSheet"_s) && find(u"usernameSheet"_s)->isVisible(), 10000);
        // The activity bar stays usable beside it.
        QVERIFY(find(u"activityList"_s)->isVisible());
        QQuickItem *field = find(u"nicknameField"_s);
        field->forceActiveFocus();
        type("ali ce");
        // Six keys leave five characters, as the field refuses the space. This text is also what
        // the save below sends.
        QCOMPARE(field->property("text").toString(), u"alice");
        tap(u"nicknameSaveButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(find(u"nicknameError"_s)->property("text").toString(),
                                  u"Nickname already taken", 10000);
        QTest::keyClick(window(), Qt::Key_Escape);
        // Escape must not get the user past the sheet; only an accepted nickname closes it.
        QVERIFY(find(u"usernameSheet"_s)->isVisible());
        screenshots(u"conversations_nickname_sheet"_s);
        // Typed after "alice", still in the same field, which gives "alice_2". The first new key
        // already takes the error away, before anything is saved.
        type("_2");
        QCOMPARE(find(u"nicknameError"_s)->isVisible(), false);
        tap(u"nicknameSaveButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!find(u"usernameSheet"_s)->isVisible(), 10000);
        const Json patches = recorded(m_standIn, 0, u"/profile/username"_s);
        // One request for the refused name and one for the accepted name; the refused text was not
        // sent again by itself.
        QCOMPARE(patches.size(), size_t(2));
        QVERIFY(patches[1]["body"] == (Json{{"username", "alice_2"}}));
    }
};

// The class has a Q_OBJECT macro inside a .cpp file, so the moc output has to be included at the
// end of this file, after the class is complete.
ORVEL_TEST(TstConversationsClient)
#include "tst_conversations_client.moc"

#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "features/call_history/presentation/call_detail_view_model.h"
#include "features/call_history/presentation/meeting_summaries_view_model.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QQuickStyle>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The system share sheet, recorded; `fail` makes it refuse.
class RoomShareFacility final : public ShareFacility
{
public:
    // Holds accepted shares only, since a refused one throws before it is recorded. An entry of
    // `origins` belongs to the text at the same index.
    QStringList texts;
    QList<ShareOrigin> origins;
    bool fail = false;
    // As this is a coroutine, a refusal is not thrown at the caller directly but comes out when
    // the returned task is awaited.
    QCoro::Task<> shareText(QString text, std::optional<QString>, ShareOrigin origin) override
    {
        if (fail)
            throw std::runtime_error("no share sheet");
        texts.append(text);
        origins.append(origin);
        co_return;
    }
    // Completes without a record; the room's Share button tested here goes through shareText().
    QCoro::Task<> shareFiles(QList<ShareFile>, std::optional<QString>, ShareOrigin) override
    {
        co_return;
    }
};

// The visible item named `name` whose `property` reads `value`.
QQuickItem *findWith(QQuickItem *root, const QString &name, const char *property,
                     const QVariant &value)
{
    // A null root is accepted, so a caller may pass the result of a search that found nothing.
    if (!root)
        return nullptr;
    // All cards of a list share one object name, so a property such as entryId tells them apart.
    // An item without that property reads as an invalid value and does not match. Visibility
    // includes that of the parents, so items on a hidden page are passed over.
    if (root->objectName() == name && root->isVisible() && root->property(property) == value)
        return root;
    // Goes depth first through the visual children and returns the first match, so an outer item
    // wins over one nested in it.
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findWith(child, name, property, value))
            return found;
    return nullptr;
}

// A received call with a recording. Its 3725 seconds are 1 h 2 min 5 s, which the detail page
// shows without the seconds. The id "mt-1" of the summary matters: it becomes part of the
// transcription request, and the seeded meeting has the same one.
Json recordedEntry()
{
    return Json{{"id", "h1"},
                {"startedAt", "2026-01-05T09:30:00Z"},
                {"durationSec", 3725},
                {"isOutgoing", false},
                {"withAi", true},
                {"participants", Json::array({Json{{"userId", "u-demo"}, {"displayName", "Dana Demo"}},
                                              Json{{"userId", "u-other"}, {"displayName", "Olga Other"}}})},
                {"meetingSummary", Json{{"id", "mt-1"},
                                        {"summary", "Planned the release."},
                                        {"recordingUrl", "https://cdn.example.test/rec/mt-1.mp3"}}}};
}

// A missed call that the AI twin answered. Of its four turns the third has an empty text, so the
// sheet is expected to show three; the last has no role and still counts. The only participant
// supplies the name in the sheet's title.
Json twinEntry()
{
    return Json{{"id", "h2"},
                {"startedAt", "2026-01-04T18:00:00Z"},
                {"isMissed", true},
                {"participants", Json::array({Json{{"userId", "u-caller"}, {"displayName", "Carl Caller"}}})},
                {"aiTwinSummary", "Took a message about the invoice, see https://pay.example.test."},
                {"aiTwinTranscript",
                 Json::array({Json{{"role", "assistant"}, {"text", "Hello, Dana is away."}},
                              Json{{"role", "caller"}, {"text", "About the invoice."}},
                              Json{{"text", ""}},
                              Json{{"text", "Thanks, bye."}}})}};
}

} // namespace

// The calls section inside the whole client against the stand-in: reached from the activity
// bar, with the history, the personal room and a running group call's banner.
class TstCallHistoryClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Filled only by historyWithGroupCallBanner(). The helpers below dereference it without a
    // check, so meetingPagesAndSheets(), which has its own driver, must not use them.
    std::unique_ptr<Client> m_client;

    Router &router() { return m_client->startup->router(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    void click(QQuickItem *item) { clickAtCentre(m_client->startup->window(), item); }
    // Saves one picture for each theme, for example call_history_light.png and
    // call_history_dark.png, and ends in the light theme so that the test goes on with the look it
    // had.
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            // Gives the window time to repaint in the new theme before it is grabbed.
            QTest::qWait(300);
            const QImage shot = m_client->startup->window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
        scope->setThemeMode(ThemeMode::Light);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that uses the controls is loaded, so it is set
        // once here, ahead of the first client.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanup()
    {
        // The client goes first, so that it is no longer running when the singletons it uses are
        // cleared. After the second test the pointer is already null and the reset does nothing.
        m_client.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        // Called for its effect: whatever the lock still holds is taken out and dropped, so it
        // cannot reach the next test's client.
        SessionLock::instance().takeHeld();
    }

    void historyWithGroupCallBanner()
    {
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries",
                      Json::array(
                          {Json{{"id", "h1"},
                                {"startedAt", "2026-01-05T09:30:00Z"},
                                {"durationSec", 3725},
                                {"participants", Json::array({Json{{"userId", "u-other"},
                                                                   {"displayName", "Olga Other"}}})},
                                {"meetingSummary", Json{{"summary", "Plan"}, {"recordingUrl", "https://r/1.mp3"}}}},
                           Json{{"id", "h2"},
                                {"startedAt", "2026-01-04T18:00:00Z"},
                                {"isMissed", true},
                                {"withAi", true},
                                {"aiTwinSummary", "Took a message about the invoice."}}})}});
        // An active call hosted by another user, so the signed-in user sees it as a banner. The id
        // "gc-1" comes back below in the status push and in the location the banner opens.
        Json call{{"id", "gc-1"},
                  {"livekitRoomName", "lk-1"},
                  {"hostUserId", "u-host"},
                  {"status", "ACTIVE"},
                  {"startedAt", "2026-01-05T10:00:00Z"},
                  {"host", Json{{"id", "u-host"}, {"profile", Json{{"firstName", "Helen"}, {"lastName", "Host"}}}}},
                  {"invites", Json::array({Json{{"id", "i1"}, {"groupCallId", "gc-1"}, {"userId", "u1"},
                                                {"status", "JOINED"}, {"invitedAt", "2026-01-05T10:00:00Z"}},
                                           Json{{"id", "i2"}, {"groupCallId", "gc-1"}, {"userId", "u2"},
                                                {"status", "DECLINED"}, {"invitedAt", "2026-01-05T10:00:00Z"}}})}};
        // The answer is stored for one user, so its id must be the one the session below is made
        // for.
        control(m_standIn, 0, QStringLiteral("/group-calls/active"),
                Json{{"userId", "u-demo"}, {"answer", Json{{"calls", Json::array({call})}}}});

        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()});
        {
            // The storage is opened and filled in a scope of its own, so that it is closed again
            // before the client opens the same folder.
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            // Initialising waits on the keyring's fake clock, so it is run by a helper that moves
            // this clock. The empty string it is compared with stands for no error.
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            // With onboarding seen and the mail setup dismissed, the start is expected to lead
            // straight to the messenger.
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
        }
        QVERIFY(m_client->startAndWait());
        // The texts compared below are English, whatever language the client started in.
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);

        QQuickItem *entry = nullptr;
        // The assignment is inside the condition on purpose: the item is looked up afresh at each
        // try, and `entry` holds it once the check passes.
        QTRY_VERIFY_WITH_TIMEOUT((entry = find(QStringLiteral("activity:/dashboard/call-history"))),
                                 10000);
        click(entry);
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/call-history", 10000);
        QQuickItem *screen = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((screen = find(QStringLiteral("callHistoryScreen"))), 10000);
        QQuickItem *banner = find(QStringLiteral("activeGroupCallBanner"));
        QVERIFY(banner);
        // The banner item exists as soon as the screen does, but it shows only after the answer
        // about active calls has come in.
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 10000);
        QObject *bannerModel = banner->property("model").value<QObject *>();
        QVERIFY(bannerModel);
        QCOMPARE(bannerModel->property("summary").toString(), u"Group: Helen Host + 2"_qs);
        QObject *viewModel = screen->property("viewModel").value<QObject *>();
        QVERIFY(viewModel);
        // The link ends in the signed-in user's id, so it shows that the room was fetched for this
        // session and not merely that some link is there.
        QTRY_COMPARE_WITH_TIMEOUT(viewModel->property("roomLink").toString(),
                                  u"https://meet.example.test/r/room-u-demo"_qs, 10000);
        // The card is awaited before the pictures are taken, otherwise they could show the history
        // still loading.
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("callHistoryCard")), 10000);
        QTest::qWait(300);
        screenshots(QStringLiteral("call_history"));

        // The room's Share hands its link to the share sheet, anchored at the button; a sheet
        // that fails is logged and the user is told.
        {
            RoomShareFacility sheet;
            ShareFacility::setInstance(&sheet);
            // Declared after `sheet`, so it runs before `sheet` is destroyed when the block ends;
            // the facility never keeps a pointer to a dead object, even if a check returns early.
            const auto restore = qScopeGuard([] { ShareFacility::setInstance(nullptr); });
            QQuickItem *share = find(QStringLiteral("roomShare"));
            QVERIFY(share && share->isVisible());
            click(share);
            QTRY_COMPARE_WITH_TIMEOUT(sheet.texts,
                                      QStringList{u"https://meet.example.test/r/room-u-demo"_qs},
                                      10000);
            // A width and height above 1 show that the button's real rectangle was handed over,
            // not an empty one or a bare point.
            QVERIFY(sheet.origins[0].width > 1 && sheet.origins[0].height > 1);
            sheet.fail = true;
            // Created before the click, because the capture can only hold what is logged while it
            // exists.
            LogCapture log;
            click(share);
            QTRY_VERIFY_WITH_TIMEOUT(
                log.messages().contains(u"[ShareBtn personal] error=no share sheet"_qs), 10000);
            QQuickItem *snack = nullptr;
            // The item may exist before it is shown, so both are awaited; the short-circuit keeps
            // isVisible() from being called on null.
            QTRY_VERIFY_WITH_TIMEOUT((snack = find(QStringLiteral("snackBarText"))) &&
                                         snack->isVisible(),
                                     10000);
            QCOMPARE(snack->property("text").toString(),
                     u"Nothing was shared: no program on this computer accepted it"_qs);
        }

        // A status push of the service reaches the group-call holder over the real socket.
        auto &holder = m_client->registry.get<GroupCallBloc>();
        QCOMPARE(holder.stateName(), u"GroupCallIdle"_qs);
        {
            LogCapture log;
            // The holder has no call of its own, so the pushed id must leave it idle, and the one
            // empty object in the push is counted as one invite.
            const QString line = u"[GroupCallBloc] _onStatusUpdated id=gc-1 state=GroupCallIdle "
                                 "invitesCount=1"_qs;
            // The socket may not be connected yet, and a push sent too early reaches nobody. Each
            // try therefore sends the event again; only if it was delivered to at least one
            // connection does it wait up to 500 ms for the log line.
            QTRY_VERIFY_WITH_TIMEOUT(
                (m_standIn.emitEvent(0, u"u-demo"_qs, u"group_call_status"_qs,
                                     Json{{"groupCallId", "gc-1"},
                                          {"invites", Json::array({Json::object()})}}) > 0 &&
                 QTest::qWaitFor([&] { return log.messages().contains(line); }, 500)),
                15000);
        }

        // The banner's tap goes to the call's location, which has no screen: the user stays.
        LogCapture routerLog;
        click(banner);
        QTRY_VERIFY_WITH_TIMEOUT(routerLog.contains(u"[Router] no screen for /group-call/gc-1"_qs),
                                 10000);
        // Read after the router has logged its refusal, so an unchanged location means the user
        // stayed, not that the tap is still on its way.
        QCOMPARE(router().location(), u"/dashboard/call-history"_qs);
        QVERIFY(find(QStringLiteral("callHistoryScreen")));
    }

    // The calls section's pages and sheets, each reached by clicking from the history.
    void meetingPagesAndSheets()
    {
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries", Json::array({recordedEntry(), twinEntry()})}});
        const auto seedMeetings = [&] {
            control(m_standIn, 0, QStringLiteral("/voice/meetings"),
                    Json{{"userId", "u-demo"},
                         {"meetings",
                          Json::array({Json{{"id", "mt-1"},
                                            {"status", "done"},
                                            {"summary", "Planned the release for Friday."},
                                            {"keyPoints", Json::array({"Ship on Friday"})},
                                            {"actionItems", Json::array({Json{{"task", "Write notes"},
                                                                              {"assignee", "Anna"}}})},
                                            {"actionItemsCount", 1},
                                            {"decisions", Json::array({"Freeze on Thursday"})},
                                            {"participants", Json::array({"Anna", "Oleg"})},
                                            {"durationSec", 1800},
                                            {"createdAt", "2026-01-05T09:00:00.000Z"},
                                            {"transcript", "Anna: Let us ship on Friday."}}})}});
        };
        seedMeetings();
        ClientDriver driver(m_standIn);
        SignIn how;
        how.userId = QStringLiteral("u-demo");
        driver.startSignedIn(how);
        // A check that fails inside the driver returns only from the driver's own function, so the
        // test has to ask for the failure and stop by itself.
        if (QTest::currentTestFailed())
            return;
        driver.tap(QStringLiteral("activity:/dashboard/call-history"));
        QTRY_COMPARE_WITH_TIMEOUT(driver.router().location(), u"/dashboard/call-history"_qs, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("callHistoryCard")), 10000);
        // The root for findWith(), which is needed where several items have the same object name.
        QQuickItem *root = driver.window()->contentItem();

        // The detail of a recorded call, clicked once the room above the cards has loaded
        // (until then the cards move down as it fills in).
        QObject *history = driver.find(QStringLiteral("callHistoryScreen"))->property("viewModel").value<QObject *>();
        // Checked before use, as the next wait reads two flags from this object.
        QVERIFY(history);
        QTRY_VERIFY_WITH_TIMEOUT(!history->property("roomLoading").toBool() && !history->property("loading").toBool(),
                                 15000);
        QTest::qWait(200); // the layout
        QQuickItem *card = nullptr;
        // Both history entries have a card called callHistoryCard, so the recorded one is chosen
        // by its entry id.
        QTRY_VERIFY_WITH_TIMEOUT((card = findWith(root, u"callHistoryCard"_qs, "entryId", u"h1"_qs)), 10000);
        driver.click(card);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("callDetailRecording")), 15000);
        auto *detail = driver.viewModelOf<CallDetailViewModel>(QStringLiteral("callDetailScreen"));
        QVERIFY(detail);
        QVERIFY(!detail->outgoing());
        // 3725 / 3600 gives 1 hour, and the remaining 125 seconds give 2 whole minutes, written
        // with two digits; the last 5 seconds are dropped.
        QCOMPARE(detail->duration(), u"Duration: 1ч 02м"_qs);
        QVERIFY(driver.shown(QStringLiteral("callDetailSummary")));
        QVERIFY(driver.shown(QStringLiteral("callDetailTranscribe")));
        driver.screenshots(QStringLiteral("call_detail"));
        // Scrolled to the end, as the user would, for the button under the player.
        QQuickItem *flick = driver.find(QStringLiteral("callDetailFlick"));
        QVERIFY(flick);
        // The end position is the content height less the height of the view. A page shorter than
        // the view would give a negative number, so 0 is the lower bound.
        flick->setProperty("contentY", qMax(0.0, flick->property("contentHeight").toReal() - flick->height()));
        QTest::qWait(100);
        driver.tap(QStringLiteral("callDetailTranscribe"));
        QTRY_VERIFY_WITH_TIMEOUT(QTest::qWaitFor([&] {
            for (const Json &r : m_standIn.requests(0))
                if (const auto it = r.find("path");
                    it != r.end() && *it == "/voice/recordings/mt-1/transcribe")
                    return true;
            return false;
        }, 200), 10000);
        driver.tap(QStringLiteral("callDetailBack"));
        // A null result means the page is gone and not just hidden. The history is awaited
        // separately, since it must be visible again before its entries can be tapped.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.find(QStringLiteral("callDetailScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("callHistoryScreen")), 10000);

        // The recordings: the stand-in's two, each with its player.
        driver.tap(QStringLiteral("meetingRecordingsEntry"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("recordingCard")), 10000);
        // The chip depends on data that arrives after the card, so it is awaited on its own before
        // the picture.
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("transcriptReadyChip")), 10000);
        QVERIFY(driver.shown(QStringLiteral("recordingPlay")));
        driver.screenshots(QStringLiteral("meeting_recordings"));
        driver.tap(QStringLiteral("recordingsBack"));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.find(QStringLiteral("meetingRecordingsScreen")), 10000);

        // The summaries with their one meeting (its transcription, asked for above, done),
        // and that meeting's page.
        seedMeetings();
        driver.tap(QStringLiteral("meetingSummariesEntry"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("summaryCard")), 10000);
        driver.screenshots(QStringLiteral("meeting_summaries"));
        driver.tap(QStringLiteral("summaryCard"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("summaryText")), 10000);
        // This is the text of the seeded meeting. The history entry has a shorter summary for the
        // same id, so the comparison also shows which source the page reads.
        QCOMPARE(driver.find(QStringLiteral("summaryText"))->property("text").toString(),
                 u"Planned the release for Friday."_qs);
        driver.screenshots(QStringLiteral("meeting_summary_detail"));
        driver.tap(QStringLiteral("summaryDetailBack"));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.find(QStringLiteral("meetingSummaryDetailScreen")), 10000);
        driver.tap(QStringLiteral("summariesBack"));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.find(QStringLiteral("meetingSummariesScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("callHistoryScreen")), 10000);

        // A temporary meeting with a password: the sheet shows its link and the password row.
        driver.tap(QStringLiteral("createMeetingEntry"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("roomPasswordField")), 10000);
        QQuickItem *field = driver.find(QStringLiteral("roomPasswordField"));
        // The click gives the field the focus; the keys that follow are sent to the window and go
        // to whichever item has it.
        driver.click(field);
        for (const char key : {'m', '3', '3', 't'})
            QTest::keyClick(driver.window(), key);
        // Waits for all four characters, so that Create cannot be tapped with half a password.
        QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), u"m33t"_qs, 5000);
        driver.tap(QStringLiteral("roomPasswordCreate"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("temporaryMeetingLink")), 10000);
        QVERIFY(driver.shown(QStringLiteral("temporaryMeetingPassword")));
        const Json rooms = m_standIn.call(0, "GET", u"/__control/voice/rooms/temporary"_qs).body;
        QVERIFY(rooms.is_array() && rooms.size() == 1);
        // The whole body is compared, so the request must carry the password and no other key.
        QVERIFY(rooms[0].value("body", Json()) == (Json{{"password", "m33t"}}));
        QTest::qWait(300); // the sheet's opening
        driver.screenshots(QStringLiteral("temporary_meeting_sheet"));
        // The password shows only when revealed.
        QQuickItem *shownPassword = driver.find(QStringLiteral("roomPasswordValue"));
        QVERIFY(shownPassword);
        // One dot for each of the four characters, until the row's own button reveals them.
        QCOMPARE(shownPassword->property("text").toString(), u"\u2022\u2022\u2022\u2022"_qs);
        driver.tap(QStringLiteral("roomPasswordRowReveal"));
        QTRY_COMPARE_WITH_TIMEOUT(shownPassword->property("text").toString(), u"m33t"_qs, 5000);
        QTest::keyClick(driver.window(), Qt::Key_Escape);
        // Here it is enough that the link is no longer shown; the sheet's items may live on while
        // it closes.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.shown(QStringLiteral("temporaryMeetingLink")), 10000);
        QTest::qWait(300); // the modal layer's fading

        // The missed call the AI twin answered: its summary and the non-empty turns (the
        // list scrolled to its end, as the user would).
        QQuickItem *historyList = driver.find(QStringLiteral("callHistoryList"));
        // The second card may lie below the visible part, where it cannot be clicked, so the list
        // is moved to its end with the same lower bound of 0.
        historyList->setProperty("contentY",
                                 qMax(0.0, historyList->property("contentHeight").toReal() - historyList->height()));
        QTest::qWait(100);
        QQuickItem *twin = nullptr;
        // The list was just moved, so the card is looked up again at each try and kept by its
        // entry id, "h2".
        QTRY_VERIFY_WITH_TIMEOUT((twin = findWith(root, u"callHistoryCard"_qs, "entryId", u"h2"_qs)), 10000);
        driver.click(twin);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown(QStringLiteral("aiTwinTitle")), 10000);
        QCOMPARE(driver.find(QStringLiteral("aiTwinTitle"))->property("text").toString(),
                 u"From Carl Caller"_qs);
        // Four turns were seeded and the one with an empty text is left out, which leaves 3. The
        // turns are awaited because the title can be there before them.
        QTRY_COMPARE_WITH_TIMEOUT(driver.find(QStringLiteral("aiTwinTurns"))->property("count").toInt(), 3,
                                  5000);
        QTest::qWait(300);
        driver.screenshots(QStringLiteral("ai_twin_sheet"));
        QTest::keyClick(driver.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.shown(QStringLiteral("aiTwinTitle")), 10000);
    }
};

// As the Q_OBJECT class is declared in this .cpp file, the moc output included below belongs to it
// and must stay.
ORVEL_TEST(TstCallHistoryClient)
#include "tst_call_history_client.moc"

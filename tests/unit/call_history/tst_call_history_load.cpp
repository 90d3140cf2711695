#include "core/storage/box_store.h"
#include "features/call_history/data/call_history_cache_service.h"
#include "features/call_history/presentation/call_history_view_model.h"
#include "features/mesh/data/mesh_services.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The mesh history as the test sets it; `setEntries` is a stored call.
class FakeMeshHistory final : public MeshCallHistoryRepository
{
public:
    // Raw records as entries() returns them. Setting the list directly sends no signal, which
    // suits filling it before a view model is opened; later changes go through setEntries.
    QList<Json> list;
    QList<Json> entries() const override { return list; }
    QCoro::Task<QList<MeshCallHistoryEntry>> getAll() override { co_return {}; }
    QCoro::Task<> add(MeshCallHistoryEntry) override { co_return; }
    QList<MeshCallHistoryEntry> cached() const override { return {}; }
    void setEntries(QList<Json> next)
    {
        // The list is replaced before the signal, so a listener that calls entries() from its slot
        // finds the new records. The signal's own payload is empty, and so are getAll() and
        // cached(), which leaves entries() as the source of rows.
        list = std::move(next);
        emit changed({});
    }
};

// The fixed 65 seconds come back as "1м 05с" in the duration check. The name is what tells entries
// apart, since they share the user id.
Json serverEntry(const char *id, const char *name, const char *at)
{
    return Json{{"id", id},
                {"startedAt", at},
                {"durationSec", 65},
                {"participants", Json::array({Json{{"userId", "u-x"}, {"displayName", name}}})}};
}

Json meshEntry(quint64 id, const char *at)
{
    return Json{{"callId", id},          {"peerDevicePkBase64", "AQI="},
                {"peerName", "Pavel"},   {"startedAt", at},
                {"durationSec", 10},     {"endReason", "hangup"}};
}

// Gives a task without a result the value true, so that it can be handed to start() and waited for
// later. The task is taken by value and stays alive in this coroutine while it is awaited.
QCoro::Task<bool> ended(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Having no merged list yet and having an empty one both give an empty result here. Tests that
// need the difference ask the view model itself.
QStringList titles(const CallHistoryViewModel &vm)
{
    QStringList out;
    for (const CallEntry &e : vm.merged().value_or(QList<CallEntry>()))
        out << e.title;
    return out;
}

} // namespace

// The history's load sequence against the stand-in with a hand-fed mesh history.
class TstCallHistoryLoad : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    // Owns what a view model points to, so a test declares its Rig before the view model and the
    // view model is destroyed first. Inside, the cache refers to boxes and boxes to dir's path,
    // which fixes the member order as well.
    struct Rig
    {
        TokenVault vault;
        std::unique_ptr<ApiStack> api;
        TempDataDir dir;
        BoxStore boxes{dir.path()};
        CallHistoryCacheService cache{boxes};
        FakeMeshHistory mesh;
        FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC)};
        QStringList pushed;

        explicit Rig(const StandIn &s)
        {
            const auto tokens = session(s, 0, QStringLiteral("u-demo"));
            vault.service.saveTokens(tokens.first, tokens.second);
            api = std::make_unique<ApiStack>(QStringList{candidate(s, 0)}, vault.service);
            // A save before the cache is opened is skipped, so without this step the histories
            // that the tests prepare would not be stored.
            QVERIFY(finish(cache.init()));
        }
        // Builds a new view model over the same cache and mesh history; calling it again acts like
        // reopening the page with what the last one left behind. Without mesh the pointer is null,
        // which differs from a mesh history with an empty list.
        std::unique_ptr<CallHistoryViewModel> open(bool withMesh = true)
        {
            CallHistoryViewModel::Deps deps;
            deps.cache = &cache;
            deps.dio = api->dio.get();
            deps.mesh = withMesh ? &mesh : nullptr;
            deps.clock = &clock;
            deps.banner.clock = &clock;
            deps.push = [this](const QString &l) { pushed << l; };
            return std::make_unique<CallHistoryViewModel>(std::move(deps));
        }
    };

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init()
    {
        m_standIn.reset(0);
        Localization::instance().setLocaleName(QStringLiteral("en"));
    }
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    // The cached page is there before any answer; the service's page then replaces it and is
    // cached; mesh deliveries merge in by time.
    void cacheFirstThenService()
    {
        Rig rig(m_standIn);
        QVERIFY(finish(rig.cache.saveHistory({serverEntry("c1", "Cached", "2026-03-04T10:00:00Z")})));
        control(m_standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries", Json::array({serverEntry("s1", "Anna", "2026-03-05T09:00:00Z"),
                                              serverEntry("s2", "Boris", "2026-03-03T09:00:00Z")})}});
        rig.mesh.list = {meshEntry(1, "2026-03-04T12:00:00Z")};
        auto vm = rig.open();
        // Stays attached for the rest of the test and reports inconsistent row signals while the
        // cached page is replaced and mesh rows are inserted.
        QAbstractItemModelTester tester(vm->entries(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Nothing has run the event loop since the view model was opened, so these rows can come
        // only from the cache and the mesh list. Pavel's 12:00 on 4 March sorts above the cached
        // call at 10:00.
        QCOMPARE(titles(*vm), (QStringList{"Pavel", "Cached"}));
        QCOMPARE(vm->entries()->rowCount(), 2);
        QVERIFY(!vm->loading());

        // "Cached" is gone: the service's page takes the place of the cached one instead of being
        // merged with it. The mesh call of 4 March falls between Anna on the 5th and Boris on the
        // 3rd.
        QTRY_COMPARE(titles(*vm), (QStringList{"Anna", "Pavel", "Boris"}));
        // Two entries are the service's page alone; the mesh row on screen is not written to this
        // cache.
        QCOMPARE(rig.cache.getHistory()->size(), 2);
        const auto requests = recorded(m_standIn, 0, QStringLiteral("/voice/call-history"));
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(dumpJson(requests[0]["rawQuery"]), u"\"page=0&limit=50\""_qs);

        rig.mesh.setEntries({meshEntry(1, "2026-03-04T12:00:00Z"), meshEntry(2, "2026-03-05T11:00:00Z")});
        // Compared without waiting, so the new mesh list must be merged in while the signal is
        // being delivered. The call at 11:00 goes above Anna's at 09:00, which moves her to row 1
        // for the duration check.
        QCOMPARE(titles(*vm), (QStringList{"Pavel", "Anna", "Pavel", "Boris"}));
        QCOMPARE(vm->entries()->data(vm->entries()->index(1), CallHistoryListModel::DurationRole),
                 QVariant(u"1м 05с"_qs));
    }

    // A failing first request with the mesh delivered shows the mesh rows, not the failure;
    // without any mesh list the failure shows; the cache stays as it was.
    void firstRequestFails()
    {
        Rig rig(m_standIn);
        QVERIFY(finish(rig.cache.saveHistory({})));
        // The failing answer is prepared for two uses because two view models are opened below.
        control(m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/voice/call-history"}, {"status", 400},
                     {"body", Json{{"message", "no"}}}, {"count", 2}});
        // Removes the empty list saved above. An empty history would still be a readable cache,
        // while this test needs none at all.
        rig.cache.clear();
        rig.mesh.list = {meshEntry(1, "2026-03-04T12:00:00Z")};
        auto withMesh = rig.open();
        // A failure that must stay hidden leaves nothing to wait for, so a fixed pause gives the
        // answer time to arrive before the check.
        QTest::qWait(300);
        QVERIFY(!withMesh->loadFailed());
        QCOMPARE(titles(*withMesh), QStringList{"Pavel"});

        auto withoutMesh = rig.open(false);
        QTRY_VERIFY(withoutMesh->loadFailed());
        QVERIFY(!rig.cache.getHistory());
    }

    // An unreadable page leaves the last good cache; a null answer caches an empty list.
    void cacheOnlyReadablePages()
    {
        Rig rig(m_standIn);
        QVERIFY(finish(rig.cache.saveHistory({serverEntry("c1", "Cached", "2026-03-04T10:00:00Z")})));
        // The second entry has a text where a flag belongs, which makes the whole page unreadable.
        // Anna's valid entry is not shown either.
        control(m_standIn, 0, QStringLiteral("/voice/call-history"),
                Json{{"entries", Json::array({serverEntry("s1", "Anna", "2026-03-05T09:00:00Z"),
                                              Json{{"isMissed", "often"}}})}});
        {
            auto vm = rig.open(false);
            // Waits until the request has reached the server, then a little longer for its answer
            // to be handled. Otherwise the cached title could be seen simply because nothing had
            // come back yet.
            QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/voice/call-history")).size(), size_t(1));
            QTest::qWait(200);
            QCOMPARE(titles(*vm), QStringList{"Cached"});
        }
        QCOMPARE(rig.cache.getHistory()->size(), 1);

        control(m_standIn, 0, QStringLiteral("/answer"),
                Json{{"method", "GET"}, {"path", "/voice/call-history"}, {"status", 200},
                     {"body", nullptr}});
        auto vm = rig.open(false);
        QTRY_VERIFY(vm->empty());
        // The size is 0 but the history is present, which is how an answer without calls differs
        // from a cache that was never filled.
        QCOMPARE(rig.cache.getHistory()->size(), 0);
    }

    // A corrupt cache still opens; the personal room comes from the service, and entering
    // it keeps its code one query value.
    void corruptCacheAndRoom()
    {
        Rig rig(m_standIn);
        // Cached entries are read one by one: the one with a text as its duration is skipped and
        // Olga remains. A page from the service with such an entry is rejected as a whole.
        rig.boxes.box(CallHistoryCacheService::kBoxName)
            .put(u"history"_qs, Json(Json::array({Json{{"id", "x"}, {"durationSec", "long"}},
                                                   serverEntry("ok", "Olga", "2026-03-04T10:00:00Z")})
                                         .dump()));
        // A number as the code makes the cached room unusable, so the view model still reports the
        // room as loading until the service answers.
        rig.boxes.box(CallHistoryCacheService::kBoxName)
            .put(u"personal_room"_qs, Json(Json{{"code", 5}, {"link", "l"}}.dump()));
        control(m_standIn, 0, QStringLiteral("/voice/rooms/my"),
                Json{{"userId", "u-demo"}, {"room", Json{{"code", "a&publicCode=evil"}, {"link", "https://m/r"}}}});
        auto vm = rig.open(false);
        QCOMPARE(titles(*vm), QStringList{"Olga"});
        QVERIFY(vm->roomLoading());
        QTRY_COMPARE(vm->roomLink(), u"https://m/r"_qs);
        vm->enterRoom();
        // The "&" and "=" inside the code are sent as %26 and %3D. Left as they are, they would
        // end the value at "a" and add a second publicCode parameter.
        QCOMPARE(rig.pushed, QStringList{u"/dashboard/voice?publicCode=a%26publicCode%3Devil"_qs});
    }

    // Call-back: the line check, a missing peer, an AI call and a second tap.
    void callBack()
    {
        Rig rig(m_standIn);
        QStringList invites;
        int lines = 3;
        // Captures lines by reference, so changing the number later alters what the open view
        // model is told about free lines without opening it again.
        auto open = [&] {
            CallHistoryViewModel::Deps deps;
            deps.cache = &rig.cache;
            deps.dio = rig.api->dio.get();
            deps.clock = &rig.clock;
            deps.push = [&rig](const QString &l) { rig.pushed << l; };
            deps.lineCount = [&lines] { return lines; };
            deps.canAddLine = [&lines] { return lines < 3; };
            // The lambda captures nothing and takes the id by value, so the coroutine depends on
            // neither the closure nor the caller's string. The "&" in the conversation id is there
            // to show that the route encodes it.
            deps.directConversation = [](QString userId) -> QCoro::Task<QString> {
                co_return QStringLiteral("c&") + userId;
            };
            deps.sendInvite = [&invites](const QString &c, const QString &r) { invites << c + u' ' + r; };
            return std::make_unique<CallHistoryViewModel>(std::move(deps));
        };
        auto vm = open();
        QSignalSpy notices(vm.get(), &CallHistoryViewModel::notice);
        const CallEntry ai = CallEntry::fromJson(Json{{"withAi", true}}, rig.clock.nowLocal());
        const CallEntry nobody = CallEntry::fromJson(Json::object(), rig.clock.nowLocal());
        const CallEntry anna = CallEntry::fromJson(
            Json{{"participants", Json::array({Json{{"userId", "u-anna"}, {"displayName", "Anna B"},
                                                   {"avatarUrl", "https://a/x y.png"}}})}},
            rig.clock.nowLocal());

        // With three lines in use canAddLine answers false, and the call is refused before its
        // participants matter. takeFirst also removes the notice, so the next check reads a new
        // one.
        QVERIFY(finish(vm->callBackEntry(ai)));
        QCOMPARE(notices.takeFirst().value(0).toString(), u"Already in a call"_qs);
        lines = 1;
        QVERIFY(finish(vm->callBackEntry(nobody)));
        QCOMPARE(notices.takeFirst().value(0).toString(), u"Could not determine the other party"_qs);
        // Both refusals come before a room is requested, so neither leaves an unused room on the
        // server.
        QVERIFY(recorded(m_standIn, 0, QStringLiteral("/voice/rooms")).empty());

        control(m_standIn, 0, QStringLiteral("/voice/rooms/name"), Json{{"roomName", "r&1"}});
        QVERIFY(finish(vm->callBackEntry(ai)));
        const Json posts = recorded(m_standIn, 0, QStringLiteral("/voice/rooms"));
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(dumpJson(posts[0]["body"]), u"{\"withAi\":true}"_qs);
        // An AI call has no conversation to invite, and its route carries just the room and the
        // callee, with the Cyrillic name percent-encoded as UTF-8.
        QVERIFY(invites.isEmpty());
        QCOMPARE(rig.pushed.last(),
                 u"/dashboard/voice?room=r%261&callee=AI-%D0%B0%D1%81%D1%81%D0%B8%D1%81%D1%82%D0%B5%D0%BD%D1%82"_qs);

        // A direct call: the conversation is looked up, invited to, and every value encoded;
        // a second tap while it runs is ignored.
        auto first = start(ended(vm->callBackEntry(anna)));
        QVERIFY(vm->callingBack());
        QVERIFY(finish(vm->callBackEntry(anna)));
        QVERIFY(first->wait());
        QVERIFY(!vm->callingBack());
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/voice/rooms")).size(), size_t(2));
        QCOMPARE(invites, QStringList{u"c&u-anna r&1"_qs});
        // The characters that would break the query are encoded value by value: "r&1" becomes
        // r%261, and the spaces in the name and avatar address become %20.
        QCOMPARE(rig.pushed.last(), u"/dashboard/voice?room=r%261&convId=c%26u-anna&callee=Anna%20B"
                                    "&calleeAvatar=https%3A%2F%2Fa%2Fx%20y.png&calleeId=u-anna"_qs);
    }
};

ORVEL_TEST(TstCallHistoryLoad)
#include "tst_call_history_load.moc"

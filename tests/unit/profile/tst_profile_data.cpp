/*
 * Drives the profile repository and bloc through loads, updates and a reset, with a scripted
 * service in place of the network and a real cache in a temporary directory. Each test builds its
 * own Fixture; a typical one scripts the GET and PUT replies, sends the bloc a request, then
 * compares the recorded states, outcomes and cached copy. A reply is taken from its queue when a
 * request starts, so replies must be pushed beforehand, in the order the requests will start. With
 * hold set, a request also waits to be released, which lets a test choose the order in which
 * answers land.
 */
#include "core/api/api_exception.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/utils/log_capture.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>
#include <deque>
#include <qcoro/qcorosignal.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// The newDeviceApproval key makes a difference visible: a cache that stored the re-written record
// instead of the raw answer would lose it and fail the dump comparisons.
const Json kGood = Json::parse(
    R"({"id":"u1","email":"anna@x.test","firstName":"Anna","newDeviceApproval":true})");
// Differs from kGood in the first name, so Anna in a state or in the cache means the earlier data
// and Anja the newer.
const Json kFresh = Json::parse(R"({"id":"u1","email":"anna@x.test","firstName":"Anja"})");

// One request held until the test lets it answer.
class Held : public QObject
{
    Q_OBJECT
signals:
    void released();
};

// The service as the repository sees it: scripted answers, each either at once or held.
class FakeProfileSource final : public ProfileRemoteDataSource
{
public:
    struct Reply
    {
        // Meaningful only while error is null; failure() leaves it a null Json.
        Json json;
        std::exception_ptr error;
    };
    // Two queues, so a GET never uses up a PUT's reply. Within one queue the first request to
    // start gets the first reply, whatever the order of release.
    std::deque<Reply> gets, puts;
    QList<Json> putBodies;
    int getCount = 0;
    // Looked at once per request, as it starts: clearing it later does not free requests already
    // held.
    bool hold = false;
    QList<std::pair<QString, Held *>> held; // "GET" / "PUT", oldest first

    static Reply answer(Json json) { return Reply{std::move(json), nullptr}; }
    // E is deduced, so the stored exception keeps its concrete type and the caller can tell an
    // ApiException from a JsonFormatError after the rethrow.
    template <typename E> static Reply failure(E e)
    {
        return Reply{nullptr, std::make_exception_ptr(std::move(e))};
    }
    // Carries no status, unlike the 409 of a refused update; the message is the text the error
    // state is expected to show.
    static Reply offline()
    {
        return failure(ApiException(std::nullopt, QStringLiteral("error.noConnection")));
    }

    // Lets the oldest (or the newest) held request of `op` answer.
    void release(const QString &op, bool newest = false)
    {
        for (qsizetype k = 0; k < held.size(); ++k) {
            // Walks from either end. With two GETs held, newest starts at 2 - 1 - 0 = 1, the later
            // one, and the default starts at 0.
            const qsizetype i = newest ? held.size() - 1 - k : k;
            if (held[i].first == op) {
                // Taken off the list before the signal: the resumed request may lead straight to
                // another one, which appends to the same list.
                Held *h = held.takeAt(i).second;
                emit h->released();
                // Deferred, because the waiting coroutine is resumed by this object's own signal
                // and the sender must outlive its emission.
                h->deleteLater();
                return;
            }
        }
        // QFAIL records the failure and returns from this helper alone; the calling test runs on
        // to its next check.
        QFAIL("nothing held");
    }

    QCoro::Task<Json> getProfile() override
    {
        // Counted before any wait, so a held request is included as well.
        ++getCount;
        // The reply is fixed before the wait. Two overlapping GETs therefore keep their own
        // answers even when the second is released first.
        Reply r = take(gets);
        co_await waitIfHeld(QStringLiteral("GET"));
        if (r.error)
            std::rethrow_exception(r.error);
        co_return r.json;
    }
    QCoro::Task<Json> updateProfile(Json fields) override
    {
        // Kept before the outcome is known, so a refused update's body can be checked too.
        putBodies << fields;
        Reply r = take(puts);
        co_await waitIfHeld(QStringLiteral("PUT"));
        if (r.error)
            std::rethrow_exception(r.error);
        co_return r.json;
    }

private:
    static Reply take(std::deque<Reply> &queue)
    {
        // An unscripted request behaves as if offline instead of reading from an empty queue.
        if (queue.empty())
            return offline();
        Reply r = queue.front();
        queue.pop_front();
        return r;
    }
    QCoro::Task<> waitIfHeld(QString op)
    {
        if (!hold)
            co_return;
        // Owned by nobody but the held list, until release() takes it out and schedules its
        // deletion.
        auto *h = new Held;
        held.append({op, h});
        co_await qCoro(h, &Held::released);
    }
};

// Turns a state into one comparable line: the state's name, then the first name or the message if
// it has one, such as "ProfileLoaded Anna". A loaded user without a first name gives
// "ProfileLoaded -".
QString describe(const ProfileState &state)
{
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            QString out = QString::fromLatin1(s.name);
            // Has to be if constexpr: the lambda is compiled once per state type, and a type need
            // not have a user or a message.
            if constexpr (std::is_same_v<S, ProfileLoaded>)
                out += u' ' + s.user.firstName.value_or(QStringLiteral("-"));
            else if constexpr (std::is_same_v<S, ProfileError>)
                out += u' ' + s.message;
            return out;
        },
        state);
}

// The member order is the wiring order. The boxes need the directory, the cache needs boxes and
// clock, the repository needs source and cache, and the bloc needs the repository. Destruction
// runs backwards, so what a member refers to outlives it.
struct Fixture
{
    TempDataDir dir;
    BoxStore boxes{dir.path()};
    FakeClock clock;
    CacheService cache{boxes, clock};
    FakeProfileSource remote;
    ProfileRepositoryImpl repository{remote, cache};
    ProfileBloc bloc{repository};
    QStringList states;
    QStringList finished; // "<number> ok|failed <message>"

    Fixture()
    {
        cache.init();
        QObject::connect(&bloc, &ProfileBloc::stateChanged, &bloc,
                         [this] { states << describe(bloc.state()); });
        QObject::connect(&bloc, &ProfileBloc::updateFinished, &bloc,
                         [this](quint64 n, bool ok, const QString &message) {
                             // The two-argument arg() fills both places at once, so a percent sign
                             // in the message is not taken for a place. A success with an empty
                             // message gives "1 ok " and is trimmed to "1 ok".
                             finished << QStringLiteral("%1 %2 %3")
                                             .arg(n)
                                             .arg(ok ? u"ok" : u"failed", message)
                                             .trimmed();
                         });
    }
    // A null string means no cached copy, and "-" a copy without the firstName key.
    QString cachedName() const
    {
        const auto copy = cache.getProfile();
        return copy ? toQString((*copy).value("firstName", std::string("-"))) : QString();
    }
};

} // namespace

// The own profile's repository and state holder over a fake service and the real cache.
class TstProfileData : public QObject
{
    Q_OBJECT

private slots:
    // Loads as the user sees them, by what the cache holds and how the service answers.
    void loads_data()
    {
        QTest::addColumn<Json>("cached"); // null: none
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("cached, offline: the copy only")
            << kGood << false << QStringList{"ProfileLoaded Anna"};
        // With a copy at hand no ProfileLoading comes first: the copy is shown, then replaced by
        // the answer.
        QTest::newRow("cached, online") << kGood << true
                                        << QStringList{"ProfileLoaded Anna", "ProfileLoaded Anja"};
        QTest::newRow("no cache, offline")
            << Json() << false << QStringList{"ProfileLoading", "ProfileError error.noConnection"};
        QTest::newRow("no cache, online")
            << Json() << true << QStringList{"ProfileLoading", "ProfileLoaded Anja"};
        // An unknown status makes the copy unreadable: it counts as absent.
        QTest::newRow("unknown cached status, online")
            << Json::parse(R"({"id":"u1","email":"a@x.test","kycStatus":"EXPIRED"})") << true
            << QStringList{"ProfileLoading", "ProfileLoaded Anja"};
    }
    void loads()
    {
        QFETCH(Json, cached);
        QFETCH(bool, online);
        QFETCH(QStringList, states);
        Fixture f;
        // The copy must be in the cache before the load is requested, since the load decides from
        // it whether to show ProfileLoading.
        if (!cached.is_null())
            f.cache.saveProfile(cached);
        f.remote.gets.push_back(online ? FakeProfileSource::answer(kFresh)
                                       : FakeProfileSource::offline());
        f.bloc.add(ProfileLoadRequested{});
        QTRY_COMPARE(f.states, states);
        // QTRY_COMPARE stops at the first match, which for the offline copy may come before the
        // failure is handled. The extra wait gives a surplus state time to appear.
        QTest::qWait(20);
        QCOMPARE(f.states, states);
    }

    // The whole answer is kept (keys the record ignores too); a malformed answer keeps the
    // earlier good copy, which stays on screen.
    void cacheKeepsGoodAnswersOnly()
    {
        Fixture f;
        f.remote.gets.push_back(FakeProfileSource::answer(kGood));
        f.bloc.add(ProfileLoadRequested{});
        QTRY_COMPARE(f.states, (QStringList{"ProfileLoading", "ProfileLoaded Anna"}));
        QCOMPARE(dumpJson(*f.cache.getProfile()), dumpJson(kGood));

        for (const Json &bad : {Json::parse(R"({"id":"u1","email":"x","firstName":"Bad","phone":123})"),
                                Json::parse(R"({"id":"u1","email":"x","kycStatus":"verified"})")}) {
            f.remote.gets.push_back(FakeProfileSource::answer(bad));
            f.bloc.add(ProfileLoadRequested{});
            // An empty queue shows only that the request has started; the wait after it lets the
            // answer be handled before the cache is checked.
            QTRY_COMPARE(f.remote.gets.size(), 0u);
            QTest::qWait(20);
            QCOMPARE(dumpJson(*f.cache.getProfile()), dumpJson(kGood));
            QCOMPARE(f.states.last(), u"ProfileLoaded Anna");
        }
        // A body that is no object at all fails in the data source: the same.
        f.remote.gets.push_back(
            FakeProfileSource::failure(JsonFormatError("answer of /profile is not an object")));
        UserEntity got;
        // The coroutine lambda takes parameters and captures nothing: captures live in the closure
        // object, while parameters are kept in the coroutine's own frame. The empty string
        // expected back means no error came out, so the cached copy was returned instead.
        QCOMPARE(runToEnd([](IProfileRepository &r, UserEntity &out) -> QCoro::Task<> {
                     out = co_await r.getProfile();
                 }(f.repository, got)),
                 QString());
        QCOMPARE(got.firstName, u"Anna");
        QCOMPARE(dumpJson(*f.cache.getProfile()), dumpJson(kGood));
    }

    // The cached read never touches the network; an empty cache gives none.
    void cachedReadIsLocal()
    {
        Fixture f;
        QVERIFY(!f.repository.getCachedProfile());
        f.cache.saveProfile(kGood);
        QCOMPARE(f.repository.getCachedProfile()->firstName, u"Anna");
        QCOMPARE(f.remote.getCount, 0);
    }

    // Updates: the PUT answer's shape is ignored (an empty body is a made change), the GET
    // after it is what counts; every outcome is told to its own request.
    void updates_data()
    {
        QTest::addColumn<bool>("putRefused");
        QTest::addColumn<bool>("putEmpty");
        QTest::addColumn<Json>("after"); // the GET after the PUT
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<QString>("cachedName");
        QTest::newRow("made") << false << false << kFresh
                              << QStringList{"ProfileLoading", "ProfileLoaded Anja"} << "1 ok"
                              << "Anja";
        QTest::newRow("empty PUT answer") << false << true << kFresh
                                          << QStringList{"ProfileLoading", "ProfileLoaded Anja"}
                                          << "1 ok" << "Anja";
        QTest::newRow("refused") << true << false << kFresh
                                 << QStringList{"ProfileLoading", "ProfileError Name is taken"}
                                 << "1 failed Name is taken" << "Anna";
        // The PUT itself succeeds here. The numeric phone spoils the read-back, and the update
        // fails rather than falling back to the cached copy as a plain getProfile() does.
        QTest::newRow("answer unreadable")
            << false << false << Json::parse(R"({"id":"u1","email":"x","phone":1})")
            << QStringList{"ProfileLoading", "ProfileError error.failedToUpdateProfile"}
            << "1 failed error.failedToUpdateProfile" << "Anna";
    }
    void updates()
    {
        QFETCH(bool, putRefused);
        QFETCH(bool, putEmpty);
        QFETCH(Json, after);
        QFETCH(QStringList, states);
        QFETCH(QString, finished);
        QFETCH(QString, cachedName);
        Fixture f;
        // Gives a failed update an earlier name to keep: the refused and unreadable rows expect
        // Anna to be still cached.
        f.cache.saveProfile(kGood);
        if (putRefused)
            f.remote.puts.push_back(FakeProfileSource::failure(
                ApiException(409, QStringLiteral("Name is taken"))));
        else if (putEmpty)
            f.remote.puts.push_back(
                FakeProfileSource::failure(JsonFormatError("answer of /profile is not an object")));
        else
            f.remote.puts.push_back(FakeProfileSource::answer(after));
        f.remote.gets.push_back(FakeProfileSource::answer(after));
        LogCapture logs;
        const Json data{{"firstName", "Anja"}};
        // A new bloc numbers its updates from 1, which is why the expected outcomes start with
        // "1".
        QCOMPARE(f.bloc.submitUpdate(data), 1u);
        QTRY_COMPARE(f.finished, QStringList{finished});
        QCOMPARE(f.states, states);
        QCOMPARE(f.remote.putBodies.size(), 1);
        QCOMPARE(dumpJson(f.remote.putBodies.first()), dumpJson(data));
        QCOMPARE(f.cachedName(), cachedName);
        // Only the unreadable answer is expected in the log; a refusal with the service's own
        // message is not logged as an update error.
        QCOMPARE(logs.startingWith(QStringLiteral("[ProfileBloc] Update error: ")).size(),
                 finished.contains(u"failedToUpdate") ? 1 : 0);
    }

    // A load that lands while an update runs does not end that update: the outcome belongs
    // to the update's own number, told right after its last state.
    void updateOutcomeIsItsOwn()
    {
        Fixture f;
        f.remote.hold = true;
        f.remote.puts.push_back(FakeProfileSource::answer(kFresh));
        // The order holds although the update is submitted first: its read-back starts only after
        // the PUT is released, so the load takes the first GET reply.
        f.remote.gets.push_back(FakeProfileSource::answer(kGood)); // the concurrent load's
        f.remote.gets.push_back(FakeProfileSource::answer(kFresh)); // the update's read-back
        QStringList atFinish;
        QObject::connect(&f.bloc, &ProfileBloc::updateFinished, &f.bloc,
                         [&] { atFinish << describe(f.bloc.state()); });
        const quint64 mine = f.bloc.submitUpdate(Json{{"firstName", "Anja"}});
        f.bloc.add(ProfileLoadRequested{});
        QTRY_COMPARE(f.remote.held.size(), 2);
        f.remote.release(QStringLiteral("GET")); // the load lands first
        QTRY_COMPARE(f.states.last(), u"ProfileLoaded Anna");
        QVERIFY(f.finished.isEmpty());
        f.remote.release(QStringLiteral("PUT"));
        // Both earlier requests are gone by now, so the one held is the update's read-back.
        QTRY_COMPARE(f.remote.held.size(), 1);
        f.remote.release(QStringLiteral("GET"));
        QTRY_COMPARE(f.finished, QStringList{QStringLiteral("%1 ok").arg(mine)});
        QCOMPARE(atFinish, QStringList{"ProfileLoaded Anja"});
    }

    // A load asked before an update ended publishes nothing: its answer may predate it.
    void loadOlderThanUpdateIsDropped()
    {
        Fixture f;
        f.remote.hold = true;
        f.remote.gets.push_back(FakeProfileSource::answer(kGood)); // the load, old data
        f.remote.puts.push_back(FakeProfileSource::answer(kFresh));
        f.remote.gets.push_back(FakeProfileSource::answer(kFresh));
        f.bloc.add(ProfileLoadRequested{});
        f.bloc.submitUpdate(Json{{"firstName", "Anja"}});
        QTRY_COMPARE(f.remote.held.size(), 2);
        f.remote.release(QStringLiteral("PUT"));
        // Releasing the PUT took the count down to 1, so 2 means the read-back is waiting behind
        // the load's GET.
        QTRY_COMPARE(f.remote.held.size(), 2); // the update's read-back joined
        f.remote.release(QStringLiteral("GET"), true); // the update ends first
        QTRY_COMPARE(f.finished.size(), 1);
        f.remote.release(QStringLiteral("GET")); // then the load's older answer lands
        QTest::qWait(20);
        // The load's Anna is missing although it landed last. ProfileLoading is expected once,
        // even though a load without a copy and an update each show it when run alone.
        QCOMPARE(f.states, (QStringList{"ProfileLoading", "ProfileLoaded Anja"}));
    }

    // Sign-out's reset: back to the first state, and answers on their way publish nothing.
    void resetDropsAnswersInFlight()
    {
        Fixture f;
        f.remote.hold = true;
        f.remote.gets.push_back(FakeProfileSource::answer(kGood));
        f.remote.puts.push_back(FakeProfileSource::answer(kGood));
        f.bloc.add(ProfileLoadRequested{});
        f.bloc.submitUpdate(Json{{"status", "x"}});
        // Both requests must be under way before the reset, or there would be no answers in flight
        // to drop.
        QTRY_COMPARE(f.remote.held.size(), 2);
        ProfileBloc::resetAll();
        QCOMPARE(f.bloc.stateName(), u"ProfileInitial");
        f.remote.release(QStringLiteral("GET"));
        f.remote.release(QStringLiteral("PUT"));
        QTest::qWait(50);
        QCOMPARE(f.bloc.stateName(), u"ProfileInitial");
        // The update's outcome is dropped as well: after a reset nobody is told ok or failed.
        QVERIFY(f.finished.isEmpty());
    }
};

ORVEL_TEST(TstProfileData)
#include "tst_profile_data.moc"

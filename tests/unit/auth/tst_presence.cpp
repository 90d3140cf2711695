#include "core/api/http_types.h"
#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/presence_format.h"
#include "features/presence/data/presence_service.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QPointer>
#include <QTest>
#include <coroutine>

using namespace orvel;
using namespace orvel::test;

namespace {

// Answers pings and presence reads as told; a held read waits for release().
class FakePresence final : public IPresenceRepository
{
public:
    int pings = 0;
    // Takes precedence over failWithoutStatus, because ping() tests it first.
    std::optional<int> failStatus; // an HTTP status every ping fails with
    bool failWithoutStatus = false;
    int reads = 0;
    bool failReads = false;
    bool holdReads = false;
    // Copied only when a read finishes, so a change made while a read is held shows up in that
    // read's result.
    PresenceEntity answer{true, std::nullopt, false};

    QCoro::Task<> ping() override
    {
        // Counted before any failure is thrown, so the totals in the tests include failed pings.
        ++pings;
        if (failStatus) {
            HttpResponse response;
            response.statusCode = *failStatus;
            throw HttpError(HttpErrorKind::BadResponse, HttpRequest{}, response,
                            QStringLiteral("status"), true);
        }
        if (failWithoutStatus)
            throw HttpError(HttpErrorKind::ConnectionError, HttpRequest{}, std::nullopt,
                            QStringLiteral("refused"), false);
        // This makes the function a coroutine even on its failing paths: the errors thrown above
        // are kept in the task and reach whoever awaits it, not the plain caller.
        co_return;
    }
    QCoro::Task<PresenceEntity> getPresence(QString) override
    {
        ++reads;
        if (holdReads) {
            // An awaiter that is never ready, so the read always suspends here and leaves its
            // handle in `held`. There is one slot, so only one read can be held at a time.
            struct Hold
            {
                FakePresence *self;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<> h) { self->held = h; }
                void await_resume() const noexcept {}
            };
            Hold held{this};
            co_await held;
        }
        // Checked after the hold, so a held read can still be turned into a failed one before
        // release().
        if (failReads)
            throw std::runtime_error("offline");
        co_return answer;
    }
    void release()
    {
        // The slot is emptied before resuming, so the same handle cannot be resumed twice, and a
        // release with nothing held does nothing.
        if (auto h = std::exchange(held, {}))
            h.resume();
    }
    std::coroutine_handle<> held;
};

// Stand-ins for the text set: each form with its value.
struct Texts
{
    QString presenceOnline() const { return QStringLiteral("online"); }
    QString presenceLastSeenJustNow() const { return QStringLiteral("just now"); }
    QString presenceLastSeenRecently() const { return QStringLiteral("recently"); }
    QString presenceLastSeenMinutesAgo(qint64 m) const
    {
        return QStringLiteral("minutes:") + QString::number(m);
    }
    QString presenceLastSeenToday(const QString &t) const { return QStringLiteral("today:") + t; }
    QString presenceLastSeenYesterday(const QString &t) const
    {
        return QStringLiteral("yesterday:") + t;
    }
    QString presenceLastSeenOnDate(const QString &d) const { return QStringLiteral("date:") + d; }
};

// A moment in January 2026 in the machine's own time zone, so expected texts such as "08:05" hold
// wherever the tests run.
QDateTime local(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute, second), Qt::LocalTime);
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. The comment above a test names the faults it would catch, not the behaviour it
// expects.
class TstPresence : public QObject
{
    Q_OBJECT

private slots:
    // A heartbeat that misses its first ping, drifts from 30 s, runs in the background, or
    // pings twice for a repeated sign-in.
    void heartbeatFollowsSignInAndForeground()
    {
        FakeClock clock;
        ManualLifecycleSource lifecycle;
        FakePresence repo;
        // Declared last so that it is destroyed first, while the repository, lifecycle source and
        // clock it was given still exist.
        PresenceHeartbeatService heartbeat(repo, lifecycle, &clock);
        QCOMPARE(repo.pings, 0);
        heartbeat.setLoggedIn(true);
        QCOMPARE(repo.pings, 1);
        heartbeat.setLoggedIn(true);
        // One millisecond short of the 30 s interval; the next step completes it, which pins the
        // interval exactly.
        clock.advance(29999);
        QCOMPARE(repo.pings, 1);
        clock.advance(1);
        QCOMPARE(repo.pings, 2);
        // Two more intervals, so 2 + 2 = 4 pings.
        clock.advance(60000);
        QCOMPARE(repo.pings, 4);

        lifecycle.setState(AppLifecycleState::Hidden);
        // Long enough for four pings if the timer still ran in the background.
        clock.advance(120000);
        QCOMPARE(repo.pings, 4);
        lifecycle.setState(AppLifecycleState::Resumed);
        // The return to the foreground pings at once instead of waiting out an interval.
        QCOMPARE(repo.pings, 5);

        heartbeat.setLoggedIn(false);
        clock.advance(120000);
        QCOMPARE(repo.pings, 5);
        QVERIFY(!heartbeat.isRunning());
    }

    // A sign-in while in the background pinging at once.
    void signInInBackgroundWaitsForReturn()
    {
        FakeClock clock;
        ManualLifecycleSource lifecycle(AppLifecycleState::Resumed);
        FakePresence repo;
        PresenceHeartbeatService heartbeat(repo, lifecycle, &clock);
        lifecycle.setState(AppLifecycleState::Hidden);
        heartbeat.setLoggedIn(true);
        clock.advance(90000);
        QCOMPARE(repo.pings, 0);
        lifecycle.setState(AppLifecycleState::Resumed);
        QCOMPARE(repo.pings, 1);
    }

    // A 401 ignored (pinging on with a dead session), brought back by the foreground, or any
    // other failure stopping the heartbeat.
    void failures_data()
    {
        QTest::addColumn<int>("status"); // 0: no answer at all
        QTest::addColumn<bool>("stops");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("503") << 503 << false;
        QTest::newRow("no connection") << 0 << false;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, stops);
        FakeClock clock;
        ManualLifecycleSource lifecycle;
        FakePresence repo;
        // A status of 0 only marks the row without an answer; it is never handed to the repository
        // as an HTTP status.
        if (status)
            repo.failStatus = status;
        else
            repo.failWithoutStatus = true;
        PresenceHeartbeatService heartbeat(repo, lifecycle, &clock);
        heartbeat.setLoggedIn(true);
        clock.advance(60000);
        // A heartbeat that carries on pings at 0, 30 and 60 s, which makes 3; one stopped by the
        // 401 keeps only the first.
        QCOMPARE(repo.pings, stops ? 1 : 3);
        QCOMPARE(heartbeat.isLoggedIn(), !stops);
        if (!stops)
            return;
        // After a 401 a trip to the background and back must not restart the pings; only a new
        // sign-in does.
        lifecycle.setState(AppLifecycleState::Hidden);
        lifecycle.setState(AppLifecycleState::Resumed);
        clock.advance(60000);
        QCOMPARE(repo.pings, 1);
        repo.failStatus.reset();
        // Not taken as a repeated sign-in, since the 401 already reset the logged-in state, so it
        // pings at once.
        heartbeat.setLoggedIn(true);
        QCOMPARE(repo.pings, 2);
        clock.advance(30000);
        QCOMPARE(repo.pings, 3);
    }

    // The wrong form or value for a presence: day boundaries, the hour, hidden and online.
    void formatLastSeen_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QDateTime>("seen"); // invalid: none
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        const QDateTime noon = local(5, 12, 0);
        QTest::newRow("online and hidden") << true << true << noon << noon << "online";
        // Without the hidden flag, 30 s ago would read "just now", so this row shows that the flag
        // wins over the time.
        QTest::newRow("hidden with a time")
            << false << true << noon.addSecs(-30) << noon << "recently";
        QTest::newRow("no time") << false << false << QDateTime() << noon << "recently";
        QTest::newRow("59 s") << false << false << noon.addSecs(-59) << noon << "just now";
        // A last-seen time 5 s in the future, as when two clocks differ, counts as just now and
        // gives no negative minutes.
        QTest::newRow("clock ahead") << false << false << noon.addSecs(5) << noon << "just now";
        QTest::newRow("60 s") << false << false << noon.addSecs(-60) << noon << "minutes:1";
        // 3599 s is 59 whole minutes, rounded down; one second more would leave the minutes form.
        QTest::newRow("59 min 59 s")
            << false << false << noon.addSecs(-3599) << noon << "minutes:59";
        QTest::newRow("earlier today") << false << false << local(5, 8, 5) << noon << "today:08:05";
        // Only three and a half hours apart, but past the hour and on the previous calendar day:
        // the date decides, not a span of 24 hours.
        QTest::newRow("22:00 yesterday at 01:30")
            << false << false << local(4, 22, 0) << local(5, 1, 30) << "yesterday:22:00";
        // Under an hour the minutes form wins, even though midnight lies between.
        QTest::newRow("23:50 at 00:30")
            << false << false << local(4, 23, 50) << local(5, 0, 30) << "minutes:40";
        QTest::newRow("two days ago")
            << false << false << local(3, 9, 7) << noon << "date:03.01.2026";
    }
    void formatLastSeen()
    {
        QFETCH(bool, online);
        QFETCH(bool, hidden);
        QFETCH(QDateTime, seen);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        PresenceEntity p;
        p.isOnline = online;
        p.hidden = hidden;
        // Passed in UTC while the expected texts are in local time, so the formatter has to
        // convert before it compares days or prints the hour.
        if (seen.isValid())
            p.lastSeenAt = seen.toUTC();
        QCOMPARE(orvel::formatLastSeen(p, Texts{}, now), text);
    }

    // A presence answer read wrongly: defaults for null, or a bad time taken as none.
    void entityFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read"); // "error" when it must fail
        // 09:30 at +02:00 is 07:30 UTC. The trailing Z in the expected text appears only if the
        // parsed time is held in UTC.
        QTest::newRow("full")
            << QByteArray(
                   R"({"isOnline":false,"lastSeenAt":"2026-01-05T09:30:00+02:00","hidden":true})")
            << "false|2026-01-05T07:30:00Z|true";
        // A null online flag stays unknown, whereas a null hidden flag becomes false.
        QTest::newRow("nulls") << QByteArray(R"({"isOnline":null,"lastSeenAt":null,"hidden":null})")
                               << "none|none|false";
        QTest::newRow("empty") << QByteArray("{}") << "none|none|false";
        QTest::newRow("bad time") << QByteArray(R"({"lastSeenAt":"yesterday"})") << "error";
        QTest::newRow("time a number") << QByteArray(R"({"lastSeenAt":5})") << "error";
        QTest::newRow("online a text") << QByteArray(R"({"isOnline":"true"})") << "error";
    }
    void entityFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        QString got;
        try {
            const PresenceEntity p = PresenceEntity::fromJson(*parseJson(json));
            const auto flag = [](bool b) {
                return b ? QStringLiteral("true") : QStringLiteral("false");
            };
            got = (p.isOnline ? flag(*p.isOnline) : QStringLiteral("none")) + u'|' +
                  (p.lastSeenAt ? p.lastSeenAt->toString(Qt::ISODate) : QStringLiteral("none")) +
                  u'|' + flag(p.hidden);
        } catch (const JsonFormatError &) {
            got = QStringLiteral("error");
        }
        QCOMPARE(got, read);
    }

    // A label that fetches once only, keeps an answer meant for another user, or is touched
    // by an answer arriving after it is gone.
    void labelFetchesWhileShown()
    {
        FakeClock clock;
        FakePresence repo;
        // Held by pointer so that the test can destroy the label while a read is still waiting.
        auto label = std::make_unique<PresenceLabelModel>(repo, clock);
        label->setUserId(QStringLiteral("u-1"));
        // A user id alone fetches nothing; the label must also be active.
        QCOMPARE(repo.reads, 0);
        label->setActive(true);
        QCOMPARE(repo.reads, 1);
        QVERIFY(label->hasPresence());
        clock.advance(30000);
        QCOMPARE(repo.reads, 2);
        repo.failReads = true;
        clock.advance(30000);
        QCOMPARE(repo.reads, 3);
        QVERIFY(label->hasPresence()); // the last answer stays

        repo.failReads = false;
        // The fourth read suspends inside the repository, so the label can be destroyed before its
        // answer comes.
        repo.holdReads = true;
        clock.advance(30000);
        QCOMPARE(repo.reads, 4);
        label.reset();
        repo.answer.isOnline = false;
        repo.release(); // the answer for a label that is gone
        // No refresh timer may outlive the label, or a later tick would reach a destroyed object.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // The presence requests going to another route, or a 401 losing its status on the way
    // (the heartbeat needs it).
    void remoteDataSource()
    {
        StandIn standIn;
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        TokenVault vault;
        ApiStack stack({candidate(standIn, 0)}, vault.service);
        PresenceRemoteDataSource remote(stack.dio->rawClient());

        // No tokens are stored yet, so this ping must fail; the same call succeeds once a session
        // is saved.
        const auto refused = finish(remote.ping());
        QVERIFY(!refused);
        const auto [access, refresh] = session(standIn, 0, QStringLiteral("u-1"));
        vault.service.saveTokens(access, refresh);
        QVERIFY(finish(remote.ping()));
        standIn.call(0, "POST", QStringLiteral("/__control/presence"),
                     Json{{"userId", "a/b"}, {"answer", {{"isOnline", true}}}});
        const auto read = finish(remote.getPresence(QStringLiteral("a/b")));
        QVERIFY(read.value);
        QCOMPARE(read.value->isOnline, std::optional<bool>(true));
        // The slash in the id has to travel as %2F, or "a/b" would become two path segments and
        // miss the route.
        const Json paths = recorded(standIn, 0, QStringLiteral("/presence/a%2Fb"));
        QCOMPARE(paths.size(), size_t(1));
        // Emptying the record first makes the zero below prove that an empty id fails before any
        // request is sent.
        standIn.clearRequests(0);
        QVERIFY(!finish(remote.getPresence(QString())).value);
        QCOMPARE(standIn.requests(0).size(), size_t(0));

        vault.service.clearTokens();
        const auto unauthorized = finish(remote.getPresence(QStringLiteral("u-1")));
        // The status must survive in the error, because the heartbeat stops on 401 and carries on
        // after other failures.
        QCOMPARE(unauthorized.status(), 401);
        QVERIFY(unauthorized.httpError);
    }
};

// The moc file included next holds the meta-object code through which Qt finds the slots. It has
// to follow the class, as the class is declared in this source file and not in a header.
ORVEL_TEST(TstPresence)
#include "tst_presence.moc"

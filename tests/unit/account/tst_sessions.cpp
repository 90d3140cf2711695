#include "unit/account/account_test_support.h"

#include "core/models/minute_tick.h"
#include "features/sessions/data/sessions_repository.h"
#include "features/sessions/presentation/session_list_model.h"
#include "features/sessions/presentation/sessions_view_model.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace orvel;
using namespace orvel::test;

namespace {

// The demo user's sessions feature as the registry builds it, over the stand-in.
struct SessionsStack
{
    explicit SessionsStack(StandIn &standIn) : signedIn(standIn, QStringLiteral("u-demo")) {}

    SignedInApi signedIn;
    SessionsRemoteDataSource remote{*signedIn.api.dio};
    SessionsRepositoryImpl repository{remote};
    SessionsBloc bloc{repository};
};

} // namespace

class TstSessions : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    std::unique_ptr<FixedTimeZone> m_zone;

    void setSessions(const QString &userId, const Json &sessions)
    {
        controlPost(m_standIn, QStringLiteral("/__control/account/sessions"),
                    Json{{"userId", toStd(userId)}, {"sessions", sessions}});
    }

    static QStringList ids(const SessionsBloc &bloc)
    {
        QStringList out;
        for (const SessionEntity &s : bloc.sessions())
            out << s.id;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        // Dates must come out in the machine's zone, so the machine gets one that is not UTC.
        m_zone = std::make_unique<FixedTimeZone>("America/New_York");
    }
    void cleanupTestCase() { m_zone.reset(); }
    void init() { m_standIn.reset(0); }

    // A session read leniently (a wrong type or a missing required key let through) or written
    // back under other keys, in another order, or without its nulls.
    void entityReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written"); // empty: the reading fails
        QTest::newRow("full")
            << QByteArray(
                   R"({"id":"a","device":"Pixel","ip":"1.2.3.4","location":"Oslo",)"
                   R"("createdAt":"2026-01-01T10:00:00Z","lastActiveAt":"2026-01-02T10:00:00Z","isCurrent":true})")
            << QByteArray(
                   R"({"id":"a","device":"Pixel","ip":"1.2.3.4","location":"Oslo",)"
                   R"("createdAt":"2026-01-01T10:00:00.000Z","lastActiveAt":"2026-01-02T10:00:00.000Z","isCurrent":true})");
        QTest::newRow("optional ones absent or null")
            << QByteArray(
                   R"({"id":"a","createdAt":"2026-01-01T10:00:00Z","device":null,"isCurrent":null})")
            << QByteArray(
                   R"({"id":"a","device":null,"ip":null,"location":null,)"
                   R"("createdAt":"2026-01-01T10:00:00.000Z","lastActiveAt":null,"isCurrent":false})");
        QTest::newRow("no id") << QByteArray(R"({"createdAt":"2026-01-01T10:00:00Z"})")
                               << QByteArray();
        QTest::newRow("no createdAt") << QByteArray(R"({"id":"a"})") << QByteArray();
        QTest::newRow("createdAt not a date")
            << QByteArray(R"({"id":"a","createdAt":"yesterday"})") << QByteArray();
        QTest::newRow("id a number")
            << QByteArray(R"({"id":7,"createdAt":"2026-01-01T10:00:00Z"})") << QByteArray();
        QTest::newRow("isCurrent a text")
            << QByteArray(R"({"id":"a","createdAt":"2026-01-01T10:00:00Z","isCurrent":"true"})")
            << QByteArray();
        QTest::newRow("ip a number")
            << QByteArray(R"({"id":"a","createdAt":"2026-01-01T10:00:00Z","ip":127})")
            << QByteArray();
    }
    void entityReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        try {
            const SessionEntity s = SessionEntity::fromJson(*parseJson(json));
            QVERIFY2(!written.isEmpty(), "read a record that must fail");
            QCOMPARE(dumpJson(s.toJson()), QString::fromUtf8(written));
            QCOMPARE(SessionEntity::fromJson(s.toJson()), s);
        } catch (const JsonFormatError &) {
            QVERIFY2(written.isEmpty(), "refused a valid record");
        }
    }

    // A malformed answer shown as the raw parser text, or a service error replaced by the
    // generic key (or the other way round).
    void loadOutcomes_data()
    {
        QTest::addColumn<QByteArray>("answer"); // set as the user's sessions, or "fail"
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("seeded") << QByteArray() << "SessionsLoaded"
                                << "";
        QTest::newRow("element without id")
            << QByteArray(R"([{"createdAt":"2026-01-01T10:00:00Z"}])") << "SessionsError"
            << "error.failedToLoadSessions";
        QTest::newRow("element without createdAt")
            << QByteArray(R"([{"id":"x"}])") << "SessionsError"
            << "error.failedToLoadSessions";
        QTest::newRow("element not an object") << QByteArray(R"([7])") << "SessionsError"
                                               << "error.failedToLoadSessions";
        QTest::newRow("service error") << QByteArray("fail") << "SessionsError"
                                       << "Sessions down";
    }
    void loadOutcomes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, state);
        QFETCH(QString, message);
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        if (answer == "fail")
            m_standIn.fail(0, 500, Json{{"message", "Sessions down"}}, 3,
                           QStringLiteral("/auth/sessions"));
        else if (!answer.isEmpty())
            setSessions(QStringLiteral("u-demo"), *parseJson(answer));
        bloc.load();
        QCOMPARE(bloc.stateName(), u"SessionsLoading");
        QTRY_COMPARE(bloc.stateName(), state);
        QCOMPARE(bloc.message(), message);
        if (answer.isEmpty())
            QCOMPARE(ids(bloc), (QStringList{"s-current", "s-phone", "s-mac", "s/tablet 3"}));
    }

    // An answer that is not an array read as an empty list (the screen would claim there are
    // no sessions) instead of failing.
    void answerNotAnArray()
    {
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        m_standIn.fail(0, 200, Json{{"sessions", Json::array()}}, 1,
                       QStringLiteral("/auth/sessions"));
        bloc.load();
        QTRY_COMPARE(bloc.stateName(), u"SessionsError");
        QCOMPARE(bloc.message(), SessionsBloc::kFailedToLoad);
    }

    // An id that reaches another route ("a/b", "..") or a request sent for an empty id.
    void deletePathsAreEncoded()
    {
        SignedInApi s(m_standIn, QStringLiteral("u-demo"));
        SessionsRemoteDataSource remote(*s.api.dio);
        const auto outcome = [](SessionsRemoteDataSource &r, QString id) -> QCoro::Task<QString> {
            try {
                co_await r.deleteSession(std::move(id));
                co_return QStringLiteral("sent");
            } catch (const std::invalid_argument &) {
                co_return QStringLiteral("refused");
            }
        };
        for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral("..")})
            QCOMPARE(finish(outcome(remote, bad)).value, std::optional<QString>(u"refused"_qs));
        QCOMPARE(recordedMatching(m_standIn, "DELETE", QStringLiteral("/auth/")).size(), 0u);
        // The stand-in decodes the segment back: it found the session by its id.
        QCOMPARE(finish(outcome(remote, QStringLiteral("s/tablet 3"))).value,
                 std::optional<QString>(u"sent"_qs));
        const Json deletes = recordedMatching(m_standIn, "DELETE", QStringLiteral("/auth/"));
        QCOMPARE(deletes.size(), 1u);
        QCOMPARE(toQString(deletes[0].value("path", "")), u"/auth/sessions/s%2Ftablet%203");
    }

    // Ending all others: requests sent one after another, an ended session back in the list,
    // no reload, or the current session ended too.
    void endAllOthers()
    {
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        SessionsViewModel screen(bloc); // loads by itself
        const SessionListModel &model = *screen.sessions();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        QCOMPARE(model.otherIds(), (QStringList{"s-phone", "s-mac", "s/tablet 3"}));
        QCOMPARE(screen.endAllExplanation(), u"Все устройства (3) будут выведены из аккаунта");
        m_standIn.reset(0); // keeps the user's sessions, forgets the load's request
        QSignalSpy failed(&screen, &SessionsViewModel::failed);

        screen.endAllOthers();
        QTRY_COMPARE(recordedMatching(m_standIn, "GET", QStringLiteral("/auth/sessions")).size(),
                     1u);
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        QCOMPARE(recordedMatching(m_standIn, "DELETE", QStringLiteral("/auth/sessions/")).size(),
                 3u);
        QCOMPARE(ids(bloc), QStringList{"s-current"});
        QVERIFY(!model.otherCount() && model.hasCurrent());
        QCOMPARE(failed.count(), 0);
    }

    // A failed deletion among others: one error per failure, the successes undone by a stale
    // list, or no reload (the list would no longer match the service).
    void endAllWithOneFailure()
    {
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        SessionsViewModel screen(bloc);
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        m_standIn.reset(0);
        m_standIn.fail(0, 403, Json{{"message", "Not yours"}}, 1,
                       QStringLiteral("/auth/sessions/s-mac"), QStringLiteral("DELETE"));
        QSignalSpy failed(&screen, &SessionsViewModel::failed);
        QStringList seen;
        connect(&bloc, &SessionsBloc::stateChanged, this, [&] { seen << bloc.stateName(); });

        screen.endAllOthers();
        QTRY_COMPARE(recordedMatching(m_standIn, "GET", QStringLiteral("/auth/sessions")).size(),
                     1u);
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        QCOMPARE(screen.status(), SessionsViewModel::Loaded);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"Not yours");
        QCOMPARE(seen.count(u"SessionsError"_qs), 1);
        QCOMPARE(ids(bloc), (QStringList{"s-current", "s-mac"}));
    }

    // Icon and age of a row wrong: a later rule winning, the date in UTC instead of the
    // machine's zone, rounding instead of cutting.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("device"); // "-" for none
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("age");
        QTest::newRow("none, 30 s") << "-" << qint64(30) << "devices"
                                    << "Just now";
        QTest::newRow("future") << "" << qint64(-3600) << "devices"
                                << "Just now";
        QTest::newRow("android tablet, 90 s") << "Android tablet" << qint64(90) << "smartphone"
                                              << "1 min ago";
        QTest::newRow("iPad, 59 min") << "iPad" << qint64(59 * 60 + 59) << "tablet"
                                      << "59 min ago";
        QTest::newRow("Macintosh, 25 h") << "Macintosh" << qint64(25 * 3600) << "laptop"
                                         << "1 days ago";
        QTest::newRow("Windows, 23 h")
            << "Windows 11" << qint64(23 * 3600 + 59) << "desktop_windows"
            << "23 hr ago";
        QTest::newRow("Linux, 8 days") << "Ubuntu Linux" << qint64(8 * 86400) << "computer"
                                       << "27.12.2025";
        QTest::newRow("other") << "Smart fridge" << qint64(6 * 86400 + 86399) << "devices"
                               << "6 days ago";
    }
    void rowTexts()
    {
        QFETCH(QString, device);
        QFETCH(qint64, ageSeconds);
        QFETCH(QString, icon);
        QFETCH(QString, age);
        EnglishTexts english;
        ScopedFakeClock fake;
        // 8 days back is 02:00 UTC on 28 Dec, still 27 Dec in New York.
        fake.clock.setNow(QDateTime(QDate(2026, 1, 5), QTime(2, 0), Qt::UTC));
        const std::optional<QString> d =
            device == u"-" ? std::nullopt : std::optional<QString>(device);
        QCOMPARE(sessionDeviceIcon(d), icon);
        const IsoDateTime created =
            IsoDateTime::fromMsSinceEpoch(fake.clock.nowMs() - ageSeconds * 1000, true);
        QCOMPARE(sessionAgeText(Localization::instance().current(), created, fake.clock.nowUtc()),
                 age);
    }

    // The first current session not first, a second current one listed, an absent device
    // and an empty one treated alike, or the place joined with a separator when one is absent.
    void listModelRows()
    {
        EnglishTexts english;
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        SessionListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setBloc(&bloc);
        setSessions(QStringLiteral("u-demo"), *parseJson(QByteArray(R"([
            {"id":"o1","device":"","ip":null,"location":"Oslo","createdAt":"2026-01-01T10:00:00Z"},
            {"id":"c1","device":null,"ip":"1.1.1.1","location":"Rome","createdAt":"2026-01-01T10:00:00Z","isCurrent":true},
            {"id":"c2","device":"Second","createdAt":"2026-01-01T10:00:00Z","isCurrent":true},
            {"id":"o2","device":"Pixel","createdAt":"2026-01-01T10:00:00Z","isCurrent":false}])")));
        bloc.load();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        QCOMPARE(model.rowCount(), 3);
        const auto at = [&](int row, int role) { return model.index(row).data(role).toString(); };
        QCOMPARE(at(0, SessionListModel::SessionIdRole), u"c1");
        QCOMPARE(at(0, SessionListModel::TitleRole), u"Unknown device");
        QCOMPARE(at(0, SessionListModel::PlaceRole), u"1.1.1.1 · Rome");
        QCOMPARE(at(1, SessionListModel::SessionIdRole), u"o1");
        QCOMPARE(at(1, SessionListModel::TitleRole), QString());
        QCOMPARE(at(1, SessionListModel::PlaceRole), u"Oslo");
        QCOMPARE(at(2, SessionListModel::PlaceRole), u"IP unknown");
        QCOMPARE(model.otherIds(), (QStringList{"o1", "o2"}));
    }

    // The rows follow the state holder by rows and roles, never by a reset: a reload with one
    // session gone, one new and one renamed; a language switch refreshes only the texts; the
    // minute tick only the ages.
    void listModelFollowsChanges()
    {
        EnglishTexts english;
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        SessionListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setBloc(&bloc);
        const auto sessions = [](const char *json) { return *parseJson(QByteArray(json)); };
        setSessions(QStringLiteral("u-demo"), sessions(R"([
            {"id":"c","device":"Linux","createdAt":"2026-01-01T10:00:00Z","isCurrent":true},
            {"id":"a","device":"Pixel","createdAt":"2026-01-01T10:00:00Z"},
            {"id":"b","device":"iPad","createdAt":"2026-01-01T10:00:00Z"}])"));
        bloc.load();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        QCOMPARE(model.rowCount(), 3);

        QStringList events;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { events << "reset"; });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    events << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    events << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    QStringList names;
                    for (int role : roles)
                        names << QString::fromLatin1(model.roleNames().value(role));
                    events << QStringLiteral("change %1-%2 %3")
                                  .arg(from.row())
                                  .arg(to.row())
                                  .arg(names.join(u','));
                });

        setSessions(QStringLiteral("u-demo"), sessions(R"([
            {"id":"c","device":"Linux","createdAt":"2026-01-01T10:00:00Z","isCurrent":true},
            {"id":"b","device":"iPad Pro","createdAt":"2026-01-01T10:00:00Z"},
            {"id":"d","device":"Windows","createdAt":"2026-01-01T10:00:00Z"}])"));
        bloc.load();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        // Loading keeps the rows; the answer removes a, changes b, appends d.
        QCOMPARE(events, (QStringList{"remove 1-1", "insert 2-2", "change 1-1 title"}));
        QCOMPARE(model.otherIds(), (QStringList{"b", "d"}));

        events.clear();
        Localization::instance().setLocaleName(QStringLiteral("de"));
        QCOMPARE(events, QStringList{"change 0-2 title,place,age"});

        events.clear();
        emit MinuteTick::shared().minutePassed();
        QCOMPARE(events, QStringList{"change 0-2 age"});
    }

    // Sign-out leaving the previous account's list in the root state holder.
    void resetAllDropsTheList()
    {
        SessionsStack stack(m_standIn);
        SessionsBloc &bloc = stack.bloc;
        SessionListModel model;
        model.setBloc(&bloc);
        bloc.load();
        QTRY_COMPARE(bloc.stateName(), u"SessionsLoaded");
        SessionsBloc::resetAll();
        QCOMPARE(bloc.stateName(), u"SessionsInitial");
        QCOMPARE(model.rowCount(), 0);
    }
};

ORVEL_TEST(TstSessions)
#include "tst_sessions.moc"

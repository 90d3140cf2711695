/*
 * Tests the state machine of a group call: server pushes and user events go in, and a new state or
 * a mute signal comes out. The pushes are emitted by hand as signals of a
 * MessengerRemoteDataSource, so no server has to send them. Most tests use enterForTest() to put
 * the holder straight into a state, then read back the state's name, its text or the call inside
 * it. A push acts on the call it names, so the ids in the payloads decide much of what is expected
 * here.
 */
#include "core/utils/wakeup.h"
#include "core/utils/log_capture.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "features/group_calls/presentation/group_call_bloc.h"
#include "features/messenger/data/messenger_remote_data_source.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

class NoCallsRepository final : public GroupCallRepository
{
public:
    QCoro::Task<QList<GroupCall>> getActiveCallsForMe() override { co_return {}; }
};

// One call with one invited user, u1, so a host change to u1 finds an invite to take the name
// from. The call's own status is active even where a test wraps it in the lobby state; the two are
// separate.
GroupCall sampleCall(const QString &id = QStringLiteral("gc-1"))
{
    GroupCall call;
    call.id = id;
    call.livekitRoomName = QStringLiteral("lk");
    call.hostUserId = QStringLiteral("u-host");
    call.hostDisplayName = QStringLiteral("Helen");
    call.status = GroupCallStatus::active;
    GroupCallInvite invite;
    invite.id = QStringLiteral("i1");
    invite.userId = QStringLiteral("u1");
    invite.displayName = QStringLiteral("Ivan");
    call.invites << invite;
    return call;
}

// Leaves out a display name on purpose of no other field, so a host picked from such an invite
// shows up under the user id.
Json inviteJson(const char *userId)
{
    return Json{{"id", std::string("i-") + userId},
                {"groupCallId", "gc-1"},
                {"userId", userId},
                {"status", "JOINED"},
                {"invitedAt", "2026-01-05T10:00:00Z"}};
}

// A holder over a messenger data source whose pushes the test emits itself.
struct Rig
{
    // The order of these members matters: `api` is built from `vault`, `realtime` from `api`, and
    // `bloc` from the last two. Destruction in reverse takes the holder down before the data
    // source it listens to.
    TokenVault vault;
    ApiStack api{QStringList{refusingAddress()}, vault.service};
    MessengerRemoteDataSource realtime{*api.dio};
    NoCallsRepository repository;
    GroupCallBloc bloc{repository, realtime};
};

// Keeps just the holder's own lines, so that logging from elsewhere cannot upset an exact
// comparison.
QStringList blocLines(const LogCapture &log)
{
    return log.startingWith(QStringLiteral("[GroupCallBloc]"));
}

} // namespace

// The group-call state holder over pushes emitted by hand.
class TstGroupCallBloc : public QObject
{
    Q_OBJECT

private slots:
    // The status line names the call, the state's class and the invites; a join in progress
    // drops the push with its own line only.
    void statusLogLines()
    {
        Rig rig;
        LogCapture log;
        // The invites are one proper object and the bare number 1, yet the logged count is 2:
        // entries are counted without being checked. The holder is idle, so the push is logged and
        // changes nothing.
        emit rig.realtime.gcStatusStream(
            Json{{"groupCallId", "gc-9"}, {"invites", Json::array({inviteJson("u1"), 1})}});
        // A push without invites is logged as zero of them, not refused.
        emit rig.realtime.gcStatusStream(Json{{"groupCallId", "gc-9"}});
        QCOMPARE(blocLines(log),
                 (QStringList{"[GroupCallBloc] _onStatusUpdated id=gc-9 state=GroupCallIdle "
                              "invitesCount=2",
                              "[GroupCallBloc] _onStatusUpdated id=gc-9 state=GroupCallIdle "
                              "invitesCount=0"}));
        QCOMPARE(toString(rig.bloc.state()), u"GroupCallState.idle()"_qs);

        // A join whose work waits until the test lets it fail.
        Wakeup release;
        // Replaces the work behind the join with a coroutine that waits on `release`, so the join
        // stays in progress while the push is sent. It holds `release` by reference, and `release`
        // is destroyed before the rig, so the join has to finish before the test returns.
        rig.bloc.setWorkForTest([&release](const GroupCallEvent &) -> QCoro::Task<> {
            co_await release.next();
            throw std::runtime_error("refused");
        });
        rig.bloc.add(JoinCall{QStringLiteral("gc-1")});
        QVERIFY(rig.bloc.isJoining());
        // Drops the two earlier status lines, so the next comparison covers just the push that
        // arrives during the join.
        log.clear();
        emit rig.realtime.gcStatusStream(Json{{"groupCallId", "gc-1"}, {"status", "ACTIVE"}});
        QCOMPARE(blocLines(log),
                 QStringList{"[GroupCallBloc] _onStatusUpdated suppressed during JoinCall"});
        // Lets the work run on to its exception. The resulting state carries the message for the
        // user, not the exception's own "refused".
        release.raise();
        QTRY_VERIFY(!rig.bloc.isJoining());
        QCOMPARE(toString(rig.bloc.state()), u"GroupCallState.error(message: Не удалось присоединиться)"_qs);
        // No payload reaches the log.
        QVERIFY(!log.contains(QStringLiteral("ACTIVE")));
    }

    // Which state each push acts in; only the named call is touched.
    void guards_data()
    {
        QTest::addColumn<QString>("start"); // idle, creating, lobby, active, error
        QTest::addColumn<QString>("stream");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<QString>("after"); // the state's class after the push
        QTest::addColumn<bool>("muteSignal");
        // Also serves as the mute payload, since the call id is what both pushes are matched on.
        // In the same way otherKick stands for an end or a mute of another call.
        const Json kick{{"groupCallId", "gc-1"}};
        const Json otherKick{{"groupCallId", "gc-2"}};
        const Json host{{"groupCallId", "gc-1"}, {"newHostUserId", "u1"}};
        const Json hostless{{"groupCallId", "gc-1"}};
        const Json ended{{"groupCallId", "gc-1"}, {"reason", "host_left"}};
        // None of these states holds a call, so there is nothing for the id to match and the four
        // pushes leave the state as it is.
        for (const char *s : {"idle", "creating", "error"}) {
            // Builds the expected class name from the row's word: idle gives GroupCallIdle.
            const QString name = QStringLiteral("GroupCall") + QString::fromLatin1(s).at(0).toUpper() +
                                 QString::fromLatin1(s + 1);
            QTest::addRow("kick in %s", s) << s << "kicked" << kick << name << false;
            QTest::addRow("end in %s", s) << s << "ended" << ended << name << false;
            QTest::addRow("host in %s", s) << s << "host" << host << name << false;
            QTest::addRow("mute in %s", s) << s << "mute" << kick << name << false;
        }
        // Both states hold gc-1. A kick or an end for it leads to idle, while one for gc-2, or an
        // end with no id, leaves the state alone.
        for (const char *s : {"lobby", "active"}) {
            // One side is made a std::string because == on two char pointers would compare
            // addresses instead of text.
            const QString same = s == std::string("lobby") ? "GroupCallLobby" : "GroupCallActive";
            QTest::addRow("kick in %s", s) << s << "kicked" << kick << "GroupCallIdle" << false;
            QTest::addRow("end in %s", s) << s << "ended" << ended << "GroupCallIdle" << false;
            QTest::addRow("host in %s", s) << s << "host" << host << same << false;
            QTest::addRow("hostless in %s", s) << s << "host" << hostless << same << false;
            QTest::addRow("other call kick in %s", s) << s << "kicked" << otherKick << same << false;
            QTest::addRow("other call end in %s", s) << s << "ended" << otherKick << same << false;
            QTest::addRow("other call mute in %s", s) << s << "mute" << otherKick << same << false;
            QTest::addRow("no id end in %s", s) << s << "ended" << Json::object() << same << false;
        }
        // The same payload in two states: a mute request is passed on in an active call and
        // ignored in the lobby.
        QTest::newRow("mute in lobby") << "lobby" << "mute" << kick << "GroupCallLobby" << false;
        QTest::newRow("mute in active") << "active" << "mute" << kick << "GroupCallActive" << true;
    }
    void guards()
    {
        QFETCH(QString, start);
        QFETCH(QString, stream);
        QFETCH(Json, payload);
        QFETCH(QString, after);
        QFETCH(bool, muteSignal);
        Rig rig;
        const QHash<QString, GroupCallState> starts{
            {u"idle"_qs, GroupCallIdle{}},
            {u"creating"_qs, GroupCallCreating{}},
            {u"lobby"_qs, GroupCallLobby{sampleCall()}},
            {u"active"_qs, GroupCallActive{sampleCall()}},
            {u"error"_qs, GroupCallError{u"x"_qs}}};
        // The start word has to be one of the five keys; for an unknown one value() would quietly
        // return a default-constructed state.
        rig.bloc.enterForTest(starts.value(start));
        // A copy taken before the push, for the comparison at the end.
        const GroupCallState before = rig.bloc.state();
        QSignalSpy mutes(&rig.bloc, &GroupCallBloc::muteRequested);
        auto &ds = rig.realtime;
        if (stream == u"kicked")
            emit ds.gcKickedStream(payload);
        else if (stream == u"ended")
            emit ds.gcEndedStream(payload);
        else if (stream == u"host")
            emit ds.gcHostChangedStream(payload);
        else
            emit ds.gcMuteRequestStream(payload);
        QCOMPARE(rig.bloc.stateName(), after);
        QCOMPARE(mutes.size(), muteSignal ? 1 : 0);
        // The class name alone would miss a change inside the call, so the full text is compared
        // as well. Rows that end idle are left out, and so are host pushes that name a new host
        // for gc-1, since those may change the text.
        if (after != u"GroupCallIdle" && !(stream == u"host" && payload.contains("newHostUserId") &&
                                           payload["groupCallId"] == "gc-1"))
            QCOMPARE(toString(rig.bloc.state()), toString(before));
    }

    // In a call, a status push replaces the invites and follows its status; a host change
    // takes the new host's name from the invites.
    void serverEventsInACall()
    {
        Rig rig;
        rig.bloc.enterForTest(GroupCallLobby{sampleCall()});
        // The ACTIVE status moves the lobby to an active call. The invites are replaced and not
        // merged: the sample's u1 is gone, leaving u7 and u8.
        emit rig.realtime.gcStatusStream(
            Json{{"groupCallId", "gc-1"},
                 {"status", "ACTIVE"},
                 {"invites", Json::array({inviteJson("u7"), inviteJson("u8")})}});
        // Points into the holder's own state, so it must not be used after the next change; the
        // checks further down ask for the state again.
        const auto *active = std::get_if<GroupCallActive>(&rig.bloc.state());
        QVERIFY(active);
        QCOMPARE(active->call.invites.size(), 2);
        QCOMPARE(active->call.invites[1].userId, u"u8"_qs);
        QVERIFY(active->call.status == GroupCallStatus::active);

        // The new host is found among the invites of the last push. That invite had no display
        // name, so the name comes out as the id, u7.
        emit rig.realtime.gcHostChangedStream(Json{{"groupCallId", "gc-1"}, {"newHostUserId", "u7"}});
        QCOMPARE(std::get<GroupCallActive>(rig.bloc.state()).call.hostUserId, u"u7"_qs);
        QCOMPARE(std::get<GroupCallActive>(rig.bloc.state()).call.hostDisplayName, u"u7"_qs);

        // Unreadable payloads end their handler; the state stays and later pushes still act.
        const GroupCallState before = rig.bloc.state();
        // These three name the right call but give one field the wrong type. Even the end push,
        // with a number as its reason, does not end the call.
        emit rig.realtime.gcStatusStream(Json{{"groupCallId", "gc-1"}, {"invites", "many"}});
        emit rig.realtime.gcHostChangedStream(Json{{"groupCallId", "gc-1"}, {"newHostUserId", 5}});
        emit rig.realtime.gcEndedStream(Json{{"groupCallId", "gc-1"}, {"reason", 1}});
        QCOMPARE(toString(rig.bloc.state()), toString(before));

        // A readable push still works after the three bad ones, and an ENDED status alone is
        // enough to reach idle.
        emit rig.realtime.gcStatusStream(Json{{"groupCallId", "gc-1"}, {"status", "ENDED"}});
        QCOMPARE(toString(rig.bloc.state()), u"GroupCallState.idle()"_qs);
    }

    // The user's actions have no service behind them: each fails in its own way.
    void userActions()
    {
        Rig rig;
        QList<GroupCallState> seen;
        // Records the state at each change, because creating is soon replaced by the error and
        // would be missed by a look at the end.
        connect(&rig.bloc, &GroupCallBloc::stateChanged, &rig.bloc,
                [&] { seen << rig.bloc.state(); });
        rig.bloc.add(CreateCall{QStringList{u"u1"_qs}});
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(toString(seen[0]), u"GroupCallState.creating()"_qs);
        QCOMPARE(toString(seen[1]), u"GroupCallState.error(message: Не удалось создать звонок)"_qs);

        rig.bloc.enterForTest(GroupCallActive{sampleCall()});
        // These three fail without a trace in the state. The short wait gives the failure a chance
        // to be handled first; a QTRY check would succeed at once, as the state is expected to
        // stay the same.
        for (const GroupCallEvent &swallowed :
             {GroupCallEvent{InviteMore{u"gc-1"_qs, {u"u9"_qs}}},
              GroupCallEvent{Kick{u"gc-1"_qs, u"u1"_qs}}, GroupCallEvent{MuteAll{u"gc-1"_qs}}}) {
            rig.bloc.add(swallowed);
            QTest::qWait(0);
            QCOMPARE(rig.bloc.stateName(), u"GroupCallActive"_qs);
        }
        // These three reach idle even though nothing behind them succeeds, so a failure cannot
        // keep the user in the call. The active state is entered anew for each one, since the
        // previous one ended idle.
        for (const GroupCallEvent &ending :
             {GroupCallEvent{DeclineCall{u"gc-1"_qs}}, GroupCallEvent{LeaveCall{u"gc-1"_qs}},
              GroupCallEvent{EndCall{u"gc-1"_qs}}}) {
            rig.bloc.enterForTest(GroupCallActive{sampleCall()});
            rig.bloc.add(ending);
            QTRY_COMPARE(rig.bloc.stateName(), u"GroupCallIdle"_qs);
        }
    }

    // After close() none of the five pushes reaches the holder.
    void closeStopsPushes()
    {
        Rig rig;
        rig.bloc.enterForTest(GroupCallActive{sampleCall()});
        rig.bloc.close();
        // Started after close(), so a line written while closing would not count against the
        // pushes.
        LogCapture log;
        QSignalSpy mutes(&rig.bloc, &GroupCallBloc::muteRequested);
        // One payload with the fields the different pushes read. It names the current call, so a
        // push that got through would show as a new state, a mute signal or a log line.
        const Json p{{"groupCallId", "gc-1"}, {"newHostUserId", "u1"}, {"status", "ENDED"}};
        emit rig.realtime.gcStatusStream(p);
        emit rig.realtime.gcKickedStream(p);
        emit rig.realtime.gcMuteRequestStream(p);
        emit rig.realtime.gcHostChangedStream(p);
        emit rig.realtime.gcEndedStream(p);
        // Closing leaves the last state in place and does not reset it to idle.
        QCOMPARE(rig.bloc.stateName(), u"GroupCallActive"_qs);
        QCOMPARE(mutes.size(), 0);
        QVERIFY(blocLines(log).isEmpty());
    }
};

ORVEL_TEST(TstGroupCallBloc)
#include "tst_group_call_bloc.moc"

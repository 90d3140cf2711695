/*
 * Exercises the model of a strip that asks a repository for active group calls, shows the first
 * one and turns a tap into a location to go to. The scripted repository supplies the answers, the
 * fake clock drives the 30-second polling, and the manual lifecycle source plays the window going
 * inactive and coming back. The fixture holds these for both tests, so init() resets the
 * repository and the recorded locations.
 */
#include "core/platform/adapters/app_lifecycle.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "features/group_calls/presentation/active_group_call_banner_model.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Answers with the calls it holds, or fails while `fail` is set; counts the requests.
class ScriptedRepository final : public GroupCallRepository
{
public:
    QList<GroupCall> calls;
    bool fail = false;
    int requests = 0;

    QCoro::Task<QList<GroupCall>> getActiveCallsForMe() override
    {
        // Counted before the failure check, so a failed request is included, as the fifth one in
        // refreshes() is.
        ++requests;
        if (fail)
            throw std::runtime_error("offline");
        co_return QList<GroupCall>(calls);
    }
};

// The first `declined` invites are declined and the rest are calling: 3 invites with 1 declined
// make u0 declined, u1 and u2 calling.
GroupCall callWith(const QString &id, int invites, int declined = 0)
{
    GroupCall call;
    call.id = id;
    call.hostUserId = QStringLiteral("u-host");
    call.hostDisplayName = QStringLiteral("Helen");
    for (int i = 0; i < invites; ++i) {
        GroupCallInvite invite;
        invite.id = QStringLiteral("i%1").arg(i);
        invite.userId = QStringLiteral("u%1").arg(i);
        invite.status = i < declined ? GroupCallInviteStatus::declined : GroupCallInviteStatus::calling;
        call.invites << invite;
    }
    return call;
}

} // namespace

// The active group-call strip on a fake clock and a hand-driven window state.
class TstGroupCallBanner : public QObject
{
    Q_OBJECT
    FakeClock m_clock;
    ManualLifecycleSource m_lifecycle;
    ScriptedRepository m_repository;
    QStringList m_went;

    // The banner gets pointers into the fixture and must not outlive it.
    std::unique_ptr<ActiveGroupCallBannerModel> make()
    {
        return std::make_unique<ActiveGroupCallBannerModel>(ActiveGroupCallBannerModel::Deps{
            &m_repository, &m_clock, &m_lifecycle,
            [this](const QString &location) { m_went << location; }});
    }

private slots:
    void init()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        m_repository = ScriptedRepository();
        m_went.clear();
    }
    void cleanupTestCase() { Localization::instance().setLocaleName(QStringLiteral("ru")); }

    // Nothing shown without a call; only the first call counts, every invite in it.
    void summaries()
    {
        auto banner = make();
        QVERIFY(!banner->shown());
        QCOMPARE(banner->summary(), QString());

        m_repository.calls = {callWith(u"gc-1"_qs, 3, 1), callWith(u"gc-2"_qs, 0)};
        banner->refresh();
        QTRY_VERIFY(banner->shown());
        QCOMPARE(banner->callId(), u"gc-1"_qs);
        // The declined invite is counted too, hence + 3. Without invites the plus part disappears,
        // as the next step shows.
        QCOMPARE(banner->summary(), u"Group: Helen + 3"_qs);

        m_repository.calls = {callWith(u"gc-2"_qs, 0)};
        banner->refresh();
        QTRY_COMPARE(banner->summary(), u"Group: Helen"_qs);
        Localization::instance().setLocaleName(QStringLiteral("ru"));
        // No refresh comes in between, so the text must follow the current locale when it is read.
        QCOMPARE(banner->summary(), u"Группа: Helen"_qs);

        // The tap replaces the location with the call's, its id as one segment.
        m_repository.calls = {callWith(u"a/b c"_qs, 0)};
        banner->refresh();
        QTRY_COMPARE(banner->callId(), u"a/b c"_qs);
        banner->open();
        // The slash becomes %2F and the space %20; a bare slash would split the id into two
        // segments.
        QCOMPARE(m_went, QStringList{u"/group-call/a%2Fb%20c"_qs});
    }

    // A request at start, every 30 s and when the window is active again; a failure keeps
    // the call shown; nothing after disposal.
    void refreshes()
    {
        m_repository.calls = {callWith(u"gc-1"_qs, 1)};
        auto banner = make();
        QCOMPARE(m_repository.requests, 1);
        QTRY_VERIFY(banner->shown());
        m_clock.advance(29999);
        QCOMPARE(m_repository.requests, 1);
        m_clock.advance(1);
        QCOMPARE(m_repository.requests, 2);
        m_clock.advance(30000);
        QCOMPARE(m_repository.requests, 3);

        m_lifecycle.setState(AppLifecycleState::Inactive);
        QCOMPARE(m_repository.requests, 3);
        m_lifecycle.setState(AppLifecycleState::Resumed);
        QCOMPARE(m_repository.requests, 4);

        m_repository.fail = true;
        m_clock.advance(30000);
        QCOMPARE(m_repository.requests, 5);
        // Lets the event loop handle the failure first. A QTRY check would pass at once, since the
        // strip is already shown.
        QTest::qWait(0);
        QVERIFY(banner->shown());
        QCOMPARE(banner->callId(), u"gc-1"_qs);

        banner.reset();
        // A timer left behind would fire into a destroyed model; the 60 seconds below cover two
        // polling periods.
        QCOMPARE(m_clock.pendingTimers(), 0);
        m_lifecycle.setState(AppLifecycleState::Inactive);
        m_lifecycle.setState(AppLifecycleState::Resumed);
        m_clock.advance(60000);
        QCOMPARE(m_repository.requests, 5);
    }
};

ORVEL_TEST(TstGroupCallBanner)
#include "tst_group_call_banner.moc"

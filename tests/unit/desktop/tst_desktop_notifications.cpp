#include "core/desktop_tray/desktop_tray_service.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_service.h"
#include "core/utils/log_capture.h"
#include "core/utils/run_detached.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

struct NotifRig
{
    FakeNotificationFacility *facility = nullptr;
    std::unique_ptr<DesktopNotificationsService> desktop;
    FakeTrayFacility *trayFacility = nullptr;
    std::unique_ptr<DesktopTrayService> tray;
    FakeWindowManager window;
    FakeReadStateSource readState;

    NotifRig()
    {
        auto f = std::make_unique<FakeNotificationFacility>();
        facility = f.get();
        desktop = std::make_unique<DesktopNotificationsService>(std::move(f));
        auto t = std::make_unique<FakeTrayFacility>();
        trayFacility = t.get();
        tray = std::make_unique<DesktopTrayService>(std::move(t));
    }
    NotificationService service() { return NotificationService({&readState, desktop.get(), tray.get()}); }
};

} // namespace

class TstDesktopNotifications : public QObject
{
    Q_OBJECT
private slots:
    // A notification shown before start-up set the facility up.
    void showBeforeInitializeDoesNothing()
    {
        NotifRig rig;
        QCOMPARE(runToEnd(rig.desktop->showMessage("chat:c1", "Ann", "hi")), QString());
        QCOMPARE(runToEnd(rig.desktop->cancel(5)), QString());
        QVERIFY(rig.facility->shown.isEmpty());
        QVERIFY(rig.facility->cancelled.isEmpty());
    }

    // A second initialize replacing the click handler or setting the facility up again.
    void secondInitializeKeepsTheFirstHandler()
    {
        NotifRig rig;
        QStringList first, second;
        QCOMPARE(runToEnd(rig.desktop->initialize([&](const QString &p) { first << p; })),
                 QString());
        QCOMPARE(runToEnd(rig.desktop->initialize([&](const QString &p) { second << p; })),
                 QString());
        QCOMPARE(rig.facility->initialized, 1);
        QCOMPARE(rig.facility->actionName, QStringLiteral("Open Orvel ID"));
        emit rig.facility->clicked(QStringLiteral("chat:c1"));
        QCOMPARE(first, QStringList{"chat:c1"});
        QVERIFY(second.isEmpty());
    }

    // A failed set-up that still counts as initialised (later shows would go nowhere) or is
    // swallowed (start-up could not log it).
    void failedInitializeIsReportedAndLeavesItUninitialised()
    {
        NotifRig rig;
        rig.facility->failInit = QStringLiteral("no session bus");
        QCOMPARE(runToEnd(rig.desktop->initialize([](const QString &) {})),
                 QStringLiteral("no session bus"));
        QVERIFY(!rig.desktop->isInitialized());
        QCOMPARE(runToEnd(rig.desktop->showMessage("chat:c1", "Ann", "hi")), QString());
        QVERIFY(rig.facility->shown.isEmpty());
    }

    // Ids that change between runs (a seeded hash) or use the 32nd bit; facility failures
    // swallowed instead of reaching the caller.
    void showsUnderAStable31BitId()
    {
        NotifRig rig;
        QCOMPARE(runToEnd(rig.desktop->initialize([](const QString &) {})), QString());
        QCOMPARE(runToEnd(rig.desktop->showMessage("chat:c1", "Ann", "hi")), QString());
        QCOMPARE(rig.facility->shown.size(), 1);
        QCOMPARE(rig.facility->shown[0].id, 925936498);
        QCOMPARE(rig.facility->shown[0].payload, QStringLiteral("chat:c1"));
        QCOMPARE(rig.facility->shown[0].title, QStringLiteral("Ann"));
        QCOMPARE(rig.facility->shown[0].body, QStringLiteral("hi"));
        // Its full hash has the top bit set.
        QCOMPARE(DesktopNotificationsService::idFor(QStringLiteral("chat:c5")), 10632804);
        rig.facility->failShow = QStringLiteral("server gone");
        QCOMPARE(runToEnd(rig.desktop->showMessage("call:r", "Call", "Ann")),
                 QStringLiteral("server gone"));
    }

    // Texts of a new message: an empty title, a body that is too long, cut inside a
    // surrogate pair, or the content shown in place of an attached file's name.
    void chatTexts_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const QString a120(120, u'a');
        QTest::newRow("plain") << "Ann" << "hello" << QString() << "Ann" << "hello";
        QTest::newRow("no sender name") << "" << "hello" << QString() << "Orvel ID" << "hello";
        QTest::newRow("exactly 120") << "Ann" << a120 << QString() << "Ann" << a120;
        QTest::newRow("121 is cut") << "Ann" << a120 + u'b' << QString() << "Ann"
                                    << a120 + QString::fromUtf8("…");
        const QString emoji = QString::fromUtf8("😀");
        QTest::newRow("no half emoji") << "Ann" << QString(119, u'a') + emoji + u'z' << QString()
                                       << "Ann" << QString(119, u'a') + QString::fromUtf8("…");
        QTest::newRow("file") << "Ann" << "look" << "report.pdf" << "Ann" << "report.pdf";
    }
    void chatTexts()
    {
        QFETCH(QString, sender);
        QFETCH(QString, content);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const auto text = DesktopNotificationsService::chatText(
            sender, content, file.isEmpty() ? std::nullopt : std::optional<QString>(file));
        QCOMPARE(text.title, title);
        QCOMPARE(text.body, body);
    }

    // A call notification without the caller, or in a fixed language.
    void callTexts()
    {
        Localization::instance().setLocaleName(QStringLiteral("ru"));
        auto text = DesktopNotificationsService::callText(QStringLiteral("Ann"));
        QCOMPARE(text.title, QString::fromUtf8("Входящий звонок"));
        QCOMPARE(text.body, QStringLiteral("Ann"));
        text = DesktopNotificationsService::callText(QString());
        QCOMPARE(text.body, QString::fromUtf8("Пользователь"));
    }

    // A key that depends on the id's length or is not the SHA-1 prefix.
    void conversationKeys()
    {
        QCOMPARE(NotificationService::notifKeyFor(QStringLiteral("abc")),
                 QStringLiteral("conv-a9993e364706816a"));
        QCOMPARE(NotificationService::notifKeyFor(QString(5000, u'x')).size(), 21);
        QCOMPARE(NotificationService::notifKeyFor(QString()).size(), 21);
        QCOMPARE(NotificationService::notifIntIdFor(QStringLiteral("c0")), 11826547);
    }

    // Reconciliation that leaves a read conversation's notification on screen (it is shown
    // under the payload's id), withdraws unread ones, or misses the tray's total.
    void reconcileWithdrawsReadAndCountsUnread()
    {
        NotifRig rig;
        QCOMPARE(runToEnd(rig.tray->initialize(&rig.window)), QString());
        QCOMPARE(runToEnd(rig.desktop->initialize([](const QString &) {})), QString());
        rig.readState.states = {{"c0", 0}, {"c2", 2}, {"c5", 5}};
        QCOMPARE(runToEnd(rig.service().reconcile()), QString());
        QCOMPARE(rig.facility->cancelled,
                 (QList<int>{NotificationService::notifIntIdFor("c0"),
                             DesktopNotificationsService::idFor("chat:c0")}));
        QCOMPARE(rig.tray->unreadCount(), 7);
        QCOMPARE(rig.trayFacility->icon, QStringLiteral("assets/tray/tray_unread.png"));
        QCOMPARE(rig.trayFacility->toolTip,
                 QString::fromUtf8("Orvel ID — 7 непрочитанных"));

        rig.readState.states = {{"c2", 0}, {"c5", 0}};
        QCOMPARE(runToEnd(rig.service().reconcile()), QString());
        QCOMPARE(rig.tray->unreadCount(), 0);
        QCOMPARE(rig.trayFacility->toolTip, QStringLiteral("Orvel ID"));
    }

    // Failures escaping reconciliation (it is started and not waited for) or going unlogged.
    void reconcileFailuresAreLogged()
    {
        NotifRig rig;
        QCOMPARE(runToEnd(rig.desktop->initialize([](const QString &) {})), QString());
        rig.tray->setUnreadCount(4);
        rig.readState.failWith = QStringLiteral("no connection");
        LogCapture log;
        QCOMPARE(runToEnd(rig.service().reconcile()), QString());
        QCOMPARE(log.startingWith(QStringLiteral("NotificationService")),
                 QStringList{"NotificationService.reconcile failed: no connection"});
        QCOMPARE(rig.tray->unreadCount(), 4);

        rig.readState.failWith.clear();
        rig.readState.states = {{"c0", 0}, {"c1", 1}};
        rig.facility->failCancel = QStringLiteral("bus gone");
        QCOMPARE(runToEnd(rig.service().reconcile()), QString());
        QCOMPARE(log.startingWith(QStringLiteral("cancelForConversation")),
                 QStringList{"cancelForConversation: cancel failed for c0: bus gone"});
        QCOMPARE(rig.tray->unreadCount(), 1);

        NotificationService none({nullptr, rig.desktop.get(), rig.tray.get()});
        QCOMPARE(runToEnd(none.reconcile()), QString());
    }

    // Reconciliation started on a temporary service reading the freed object after its wait.
    void reconcileOutlivesItsService()
    {
        NotifRig rig;
        QCOMPARE(runToEnd(rig.tray->initialize(&rig.window)), QString());
        rig.readState.holdUntilReleased = true;
        rig.readState.states = {{"c1", 3}};
        runDetached(NotificationService({&rig.readState, rig.desktop.get(), rig.tray.get()})
                        .reconcile(),
                    QStringLiteral("test"));
        emit rig.readState.released();
        QTRY_COMPARE(rig.tray->unreadCount(), 3);
    }

    // Call events not reaching every listener of the process-wide stream.
    void callEventsAreSharedByTheProcess()
    {
        QSignalSpy a(&NotificationService::callEvents(), &CallEventStream::callKitEvent);
        NotificationService().addCallEvent(CallKitEvent{QStringLiteral("accept"), {}});
        QCOMPARE(a.count(), 1);
        QCOMPARE(&NotificationService::callEvents(), &NotificationService::callEvents());
    }
};

ORVEL_TEST(TstDesktopNotifications)
#include "tst_desktop_notifications.moc"

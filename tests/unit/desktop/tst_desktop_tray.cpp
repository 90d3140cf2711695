#include "core/desktop_tray/desktop_tray_service.h"
#include "core/desktop_tray/tray_facility.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QIcon>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

struct TrayRig
{
    FakeWindowManager window;
    FakeTrayFacility *facility = nullptr;
    std::unique_ptr<DesktopTrayService> tray;

    explicit TrayRig(const QString &failOn = {})
    {
        auto f = std::make_unique<FakeTrayFacility>();
        f->failOn = failOn;
        facility = f.get();
        tray = std::make_unique<DesktopTrayService>(std::move(f));
    }
    QString start() { return runToEnd(tray->initialize(&window)); }
};

} // namespace

class TstDesktopTray : public QObject
{
    Q_OBJECT
private slots:
    // A tray that comes up without icon, tooltip or the two menu entries, or stays flagged
    // unavailable (closing would then quit).
    void setsUpIconTooltipAndMenu()
    {
        TrayRig rig;
        QVERIFY(!rig.tray->isAvailable());
        QCOMPARE(rig.start(), QString());
        QVERIFY(rig.tray->isAvailable());
        QCOMPARE(rig.facility->icon, QStringLiteral("assets/tray/tray_idle.png"));
        QCOMPARE(rig.facility->toolTip, QStringLiteral("Orvel ID"));
        const QList<TrayMenuItem> menu{
            {"open", TrayMenuItem::Type::Normal, QString::fromUtf8("Открыть Orvel ID"), true},
            {"", TrayMenuItem::Type::Separator, "", false},
            {"quit", TrayMenuItem::Type::Normal, QString::fromUtf8("Выйти"), true},
        };
        QCOMPARE(rig.facility->menu, menu);
    }

    // A failing step that leaves a half-made icon in the tray, the flag set, or no log line.
    void failureRemovesTheIcon_data()
    {
        QTest::addColumn<QString>("failOn");
        QTest::newRow("icon") << "icon";
        QTest::newRow("tooltip") << "tooltip";
        QTest::newRow("menu") << "menu";
    }
    void failureRemovesTheIcon()
    {
        QFETCH(QString, failOn);
        TrayRig rig(failOn);
        LogCapture log;
        QCOMPARE(rig.start(), QString());
        QVERIFY(!rig.tray->isAvailable());
        QCOMPARE(rig.facility->destroyed, 1);
        QCOMPARE(log.startingWith(QStringLiteral("[DesktopTray]")),
                 QStringList{QString::fromUtf8("[DesktopTray] tray unavailable — removing icon: "
                                               "cannot set the ") +
                             failOn});
        // A failed tray ignores its events and the counter.
        rig.tray->setUnreadCount(4);
        emit rig.facility->iconMouseDown();
        QVERIFY(rig.window.calls.isEmpty());
    }

    // Wrong icon or tooltip for the unread count (byte-exact, em dash and Russian word).
    void unreadCountSwitchesIconAndTooltip()
    {
        TrayRig rig;
        QCOMPARE(rig.start(), QString());
        rig.tray->setUnreadCount(3);
        QCOMPARE(rig.facility->icon, QStringLiteral("assets/tray/tray_unread.png"));
        QCOMPARE(rig.facility->toolTip.toUtf8(),
                 QByteArray("Orvel ID \xe2\x80\x94 3 \xd0\xbd\xd0\xb5\xd0\xbf\xd1\x80\xd0\xbe"
                            "\xd1\x87\xd0\xb8\xd1\x82\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd1\x85"));
        rig.tray->setUnreadCount(0);
        QCOMPARE(rig.facility->icon, QStringLiteral("assets/tray/tray_idle.png"));
        QCOMPARE(rig.facility->toolTip, QStringLiteral("Orvel ID"));
    }

    // A click or "open" that shows a minimised window without restoring or focusing it.
    void clickAndOpenBringTheWindowBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("icon click") << "click";
        QTest::newRow("menu open") << "open";
    }
    void clickAndOpenBringTheWindowBack()
    {
        QFETCH(QString, how);
        TrayRig rig;
        QCOMPARE(rig.start(), QString());
        rig.window.minimized = true;
        if (how == u"click")
            emit rig.facility->iconMouseDown();
        else
            emit rig.facility->menuItemClicked(QStringLiteral("open"));
        QCOMPARE(rig.window.calls, (QStringList{"restore", "show", "focus"}));
        QVERIFY(!rig.window.minimized);
    }

    // "quit" leaving a window that hides in the tray running.
    void quitEndsAHiddenWindow()
    {
        TrayRig rig;
        QCOMPARE(rig.start(), QString());
        rig.window.visible = false;
        emit rig.facility->menuItemClicked(QStringLiteral("quit"));
        QCOMPARE(rig.window.destroyed, 1);
        // The right button and unknown keys do nothing.
        emit rig.facility->iconRightMouseDown();
        emit rig.facility->menuItemClicked(QStringLiteral("other"));
        QCOMPARE(rig.window.calls, QStringList{"destroy"});
    }

    // The committed tray icons missing from the resources (an empty tray icon).
    void trayIconsArePackaged()
    {
        for (const char *asset : {DesktopTrayService::kIdleIcon, DesktopTrayService::kUnreadIcon}) {
            const QIcon icon(QStringLiteral(":/") + QString::fromLatin1(asset));
            QVERIFY2(!icon.availableSizes().isEmpty(), asset);
        }
    }

    // The real tray crashing without a widget application or tray host instead of failing.
    void realTrayFailsCleanlyWithoutAHost()
    {
        DesktopTrayService tray(std::make_unique<QtTrayFacility>());
        FakeWindowManager window;
        LogCapture log;
        QCOMPARE(runToEnd(tray.initialize(&window)), QString());
        QVERIFY(!tray.isAvailable());
        QCOMPARE(log.startingWith(QStringLiteral("[DesktopTray] tray unavailable")).size(), 1);
    }
};

ORVEL_TEST(TstDesktopTray)
#include "tst_desktop_tray.moc"

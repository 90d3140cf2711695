#include "core/services/call_state_service.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "features/voice/presentation/views/call_view_state.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/media/call_media_helpers.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/calls/call_peer_process.h"
#include "unit/calls/calls_test_support.h"

#include <QQuickStyle>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// The user's devices: a pattern camera, a silent microphone and a speaker that drops what it
// is given.
struct ViewDevices final : MediaDevices
{
    struct Silence final : AudioPlayback
    {
        void play(const QByteArray &) override {}
    };
    std::unique_ptr<AudioCapture> openMicrophone() override { return nullptr; }
    std::unique_ptr<AudioPlayback> openSpeaker() override { return std::make_unique<Silence>(); }
    std::unique_ptr<VideoCapture> openCamera(bool) override
    {
        return std::make_unique<PatternCamera>(QSize(320, 180), 40);
    }
};

// The video outputs under `root` that are shown (a VideoOutput, or the painted item that
// stands in for it under the software scene graph), and how many of them have a picture.
QPair<int, int> videoOutputs(QQuickItem *root)
{
    QPair<int, int> out{0, 0};
    if (!root || !root->isVisible())
        return out;
    if (root->inherits("QQuickVideoOutput") || root->inherits("orvel::VideoFrameItem")) {
        ++out.first;
        QVideoSink *sink = root->property("videoSink").value<QVideoSink *>();
        if (!sink)
            QMetaObject::invokeMethod(root, "videoSink", Q_RETURN_ARG(QVideoSink *, sink));
        if (sink && sink->videoFrame().isValid())
            ++out.second;
    }
    for (QQuickItem *child : root->childItems()) {
        const QPair<int, int> inner = videoOutputs(child);
        out.first += inner.first;
        out.second += inner.second;
    }
    return out;
}

} // namespace

// The call screen's views in the whole client against the stand-in, the other participants
// being call_peer processes with pattern cameras and a pattern screen share: connecting, the
// video grid, the split and the full-screen share, two call lines and the end-call sheet,
// each photographed in the light and the dark theme.
class TstCallViewsClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_app{m_standIn};
    ViewDevices m_devices;

    // The shown item of that name (the portrait and the landscape rows hold buttons of one name).
    QQuickItem *shown(const QString &name) { return shownWithin(m_app.window()->contentItem(), name); }
    // Waits until the shown item of that name stays in one place (panels slide in), so a
    // click lands on it.
    bool settled(const QString &name)
    {
        QPointF last(-1e9, -1e9);
        int still = 0;
        return QTest::qWaitFor(
            [&] {
                QQuickItem *item = shown(name);
                if (!item || !item->isVisible())
                    return false;
                const QPointF at = item->mapToScene(QPointF(0, 0));
                still = at == last ? still + 1 : 0;
                last = at;
                QTest::qWait(100);
                return still >= 3;
            },
            20000);
    }
    // Every video output under the named item shows a picture, and there are `count`.
    bool showsVideo(const QString &name, int count)
    {
        return QTest::qWaitFor(
            [&] {
                const QPair<int, int> v = videoOutputs(shown(name));
                return v.first == count && v.second == count;
            },
            30000);
    }
    Json joinLine(const char *user)
    {
        return Json{{"cmd", "join"},
                    {"base", toStd(m_standIn.baseUrl(0).toString())},
                    {"bearer", toStd(m_standIn.issueToken(0, QString::fromLatin1(user)))},
                    {"room", "room-views"}};
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanup()
    {
        m_app.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    void callViews()
    {
        m_standIn.reset(0);
        for (const auto &[user, first, last] :
             {std::tuple{"u-anna", "Anna", "Lebedeva"}, std::tuple{"u-boris", "Boris", "Orlov"},
              std::tuple{"u-vera", "Vera", "Sokolova"}, std::tuple{"u-demo", "Demo", "User"}})
            control(m_standIn, 0, QStringLiteral("/voice/display-name"),
                    Json{{"userId", user}, {"firstName", first}, {"lastName", last}});
        SignIn how;
        how.userId = QStringLiteral("u-demo");
        how.mediaDevices = &m_devices;
        m_app.startSignedIn(how);
        if (QTest::currentTestFailed())
            return;
        Router &router = m_app.router();

        // Connecting: the service holds the join answer, so the screen stays there.
        control(m_standIn, 0, QStringLiteral("/delay"),
                Json{{"ms", -1}, {"path", "/voice/rooms/room-wait/join"}});
        router.go(u"/dashboard/voice?room=room-wait"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("callConnectingStatus")) != nullptr, 20000);
        auto *waiting = m_app.viewModelOf<VoiceCallController>(QStringLiteral("voiceCallScreen"));
        QVERIFY(waiting && waiting->connecting());
        m_app.screenshots(QStringLiteral("call_connecting"));
        QVERIFY(waiting->connecting());
        router.go(u"/dashboard/messenger"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), u"/dashboard/messenger"_qs, 15000);

        // Three others in the room, their cameras off for now; Vera can share her screen.
        CallPeerProcess anna({QStringLiteral("--pattern-camera=40")});
        CallPeerProcess boris({QStringLiteral("--pattern-camera=220")});
        CallPeerProcess vera({QStringLiteral("--pattern-camera=120"), QStringLiteral("--pattern-screen")});
        QCOMPARE(anna.run(joinLine("u-anna"), 30000), QString());
        QCOMPARE(boris.run(joinLine("u-boris"), 30000), QString());
        QCOMPARE(vera.run(joinLine("u-vera"), 30000), QString());

        router.go(u"/dashboard/voice?room=room-views"_qs);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto *c = m_app.viewModelOf<VoiceCallController>(QStringLiteral("voiceCallScreen"));
                return c && c->roomName() == u"room-views"_qs && c->connected();
            },
            30000));
        auto *call = m_app.viewModelOf<VoiceCallController>(QStringLiteral("voiceCallScreen"));
        CallViewState *view = call->view();
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames().size(), 3, 20000);
        QVERIFY(!view->hasAnyVideo());
        QVERIFY(!view->controlsHidden());

        // The user's camera, by its button while the audio-only controls stand still.
        QVERIFY(settled(QStringLiteral("callCamera")));
        m_app.click(shown(QStringLiteral("callCamera")));
        QTRY_VERIFY_WITH_TIMEOUT(view->cameraOn(), 20000);
        for (CallPeerProcess *p : {&anna, &boris, &vera})
            QCOMPARE(p->run(Json{{"cmd", "camera"}, {"on", true}}, 30000), QString());

        // Four tiles, two columns, the user's last; every one shows its pictures. The controls
        // stay: their hiding starts with a touch once there is video, and none came since.
        QTRY_COMPARE_WITH_TIMEOUT(view->tileCount(), 4, 30000);
        QCOMPARE(view->gridColumns(), 2);
        QVERIFY(view->tileList().last().isLocal);
        QVERIFY(showsVideo(QStringLiteral("callVideoGrid"), 4));
        QVERIFY(!view->controlsHidden());
        m_app.screenshots(QStringLiteral("call_grid"));

        // Vera shares her screen: it opens full screen by itself, with the share's own
        // controls band. A keyboard on a control of the call goes into the share with it (it
        // went to the window's buttons).
        QQuickWindow *window = m_app.window();
        QQuickItem *camera = shown(QStringLiteral("callCamera"));
        QVERIFY(camera && !camera->childItems().isEmpty());
        camera->childItems().last()->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(vera.run(Json{{"cmd", "share"}, {"on", true}}, 30000), QString());
        QTRY_VERIFY_WITH_TIMEOUT(view->shareActive() && view->shareFullscreen(), 30000);
        const auto keysIn = [&](const char *name) {
            QQuickItem *scope = shown(QString::fromLatin1(name));
            QQuickItem *focused = window->activeFocusItem();
            return scope && focused && focused->isVisible() && focused->activeFocusOnTab() &&
                   (focused == scope || scope->isAncestorOf(focused));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(keysIn("callShareFullscreen"),
                                  qPrintable(window->activeFocusItem()
                                                 ? window->activeFocusItem()->objectName()
                                                 : QStringLiteral("(nothing)")),
                                  10000);
        QCOMPARE(view->shareOwner(), u"Vera Sokolova"_qs);
        QVERIFY(showsVideo(QStringLiteral("callShareFullscreen"), 1));
        QVERIFY(!shown(QStringLiteral("callStatusHeader")));
        QVERIFY(shown(QStringLiteral("callShareControls")) != nullptr);
        m_app.screenshots(QStringLiteral("call_share_fullscreen"));

        // Its exit leaves the share beside the strip of tiles; a click on it goes back.
        QVERIFY(settled(QStringLiteral("callShareExit")));
        m_app.click(shown(QStringLiteral("callShareExit")));
        QTRY_VERIFY_WITH_TIMEOUT(!view->shareFullscreen(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("callShareSplit")) != nullptr, 10000);
        QVERIFY(showsVideo(QStringLiteral("callShareSplit"), 5));
        m_app.screenshots(QStringLiteral("call_share_split"));
        QVERIFY(settled(QStringLiteral("callShareView")));
        m_app.click(shown(QStringLiteral("callShareView")));
        QTRY_VERIFY_WITH_TIMEOUT(view->shareFullscreen(), 15000);
        QVERIFY(showsVideo(QStringLiteral("callShareFullscreen"), 1));

        // The share ends: back to the grid.
        QCOMPARE(vera.run(Json{{"cmd", "share"}, {"on", false}}, 30000), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!view->shareActive(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("callVideoGrid")) != nullptr, 10000);

        // A second call taken by the system's call handling: this one goes on hold, the new
        // room (audio only, so the controls come back) is shown with both lines.
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", "room-second"}, {"identity", "u-olga"}, {"name", "Olga Other"},
                     {"toneHz", 440}});
        CallStateService &calls = CallStateService::instance();
        auto second = launch(calls.connectInBackground(u"room-second"_qs, u"cd2"_qs, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(second->done, 30000);
        QVERIFY2(second->value.value_or(false), qPrintable(second->error));
        QCOMPARE(calls.lineCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(call->roomName().value_or(QString()), u"room-second"_qs, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames(), QStringList{u"Olga Other"_qs}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("callLines")) != nullptr, 10000);
        // The camera was on in the held room only: the button is off here and there is no
        // own tile without pictures.
        QVERIFY(!view->cameraOn());
        for (const auto &tile : view->tileList())
            QVERIFY(!tile.isLocal);
        QTRY_VERIFY_WITH_TIMEOUT(!view->controlsHidden(), 10000);
        QVERIFY(settled(QStringLiteral("callHangUpCompact")));
        m_app.screenshots(QStringLiteral("call_two_lines"));

        // The chips switch lines: to the held room and back.
        QVERIFY(settled(QStringLiteral("callLine_room-views")));
        m_app.click(shown(QStringLiteral("callLine_room-views")));
        QTRY_COMPARE_WITH_TIMEOUT(call->roomName().value_or(QString()), u"room-views"_qs, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames().size(), 3, 20000);
        QVERIFY(settled(QStringLiteral("callLine_room-second")));
        m_app.click(shown(QStringLiteral("callLine_room-second")));
        QTRY_COMPARE_WITH_TIMEOUT(call->roomName().value_or(QString()), u"room-second"_qs, 20000);
        QVERIFY(!view->controlsHidden());

        // The end-call sheet: a long press on the portrait end-call button with two lines.
        const QSize wide = window->size();
        window->resize(600, 900);
        QTRY_VERIFY_WITH_TIMEOUT(!view->landscape(), 10000);
        QVERIFY(settled(QStringLiteral("callHangUp")));
        QQuickItem *hangUp = shown(QStringLiteral("callHangUp"));
        const QPoint centre =
            hangUp->mapToScene(QPointF(hangUp->width() / 2, hangUp->height() / 2)).toPoint();
        QObject *sheet = nullptr;
        QTest::mousePress(window, Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT((sheet = findIn(window, QStringLiteral("endCallSheet")))
                                     && sheet->property("opened").toBool(),
                                 15000);
        QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
        QCOMPARE(calls.lineCount(), 2);
        m_app.screenshots(QStringLiteral("call_end_sheet"));

        // Ending all of them leaves the screen with no line left.
        QQuickItem *endAll = qobject_cast<QQuickItem *>(findIn(sheet, QStringLiteral("endAllCalls")));
        QVERIFY(endAll);
        QTRY_VERIFY_WITH_TIMEOUT(endAll->isVisible(), 20000);
        m_app.click(endAll);
        QTRY_VERIFY_WITH_TIMEOUT(!router.location().startsWith(u"/dashboard/voice"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(calls.lineCount(), 0, 20000);
        window->resize(wide);
        QVERIFY(anna.waitFor("participantLeft", "identity", "u-demo", 20000));
        for (CallPeerProcess *p : {&anna, &boris, &vera})
            QVERIFY(p->events("error").isEmpty());
    }
};

ORVEL_TEST(TstCallViewsClient)
#include "tst_call_views_client.moc"

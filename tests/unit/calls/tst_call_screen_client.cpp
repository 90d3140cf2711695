#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/api/dio_client.h"
#include "core/media/media_devices.h"
#include "core/theme/app_colors.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/call_state_service.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/quick_find.h"
#include "support/run_task.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/calls/call_peer_process.h"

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

// The devices of a machine, whatever this one has: a speaker that drops what it is given,
// and a microphone that sends nothing (it starts and stops) or none at all.
struct Devices final : MediaDevices
{
    explicit Devices(bool microphone) : microphone(microphone) {}
    struct Silence final : AudioPlayback
    {
        void play(const QByteArray &) override {}
    };
    struct Quiet final : AudioCapture
    {
        void start() override {}
        void stop() override {}
    };
    std::unique_ptr<AudioCapture> openMicrophone() override
    {
        return microphone ? std::make_unique<Quiet>() : nullptr;
    }
    std::unique_ptr<AudioPlayback> openSpeaker() override { return std::make_unique<Silence>(); }
    std::unique_ptr<VideoCapture> openCamera(bool) override { return nullptr; }
    bool microphone;
};

} // namespace

// The call screen inside the whole client against the stand-in: an invitation arrives, the
// incoming-call sheet is accepted by a click, the room is joined on the media hub, and the
// hang-up button ends it.
class TstCallScreenClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // The devices a test gives its client; they outlive it.
    std::unique_ptr<Devices> m_devices;
    std::unique_ptr<Client> m_client;

    Router &router() { return m_client->startup->router(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    // The one on screen: the call screen keeps a layout per window shape, with the same names.
    QQuickItem *shown(const QString &name)
    {
        return shownWithin(m_client->startup->window()->contentItem(), name);
    }
    // Anything in the window, popups included.
    QObject *findAny(const QString &name)
    {
        QQuickWindow *window = m_client->startup->window();
        if (QObject *found = findIn(window->contentItem(), name))
            return found;
        return findIn(window, name);
    }
    void click(QQuickItem *item) { clickAtCentre(m_client->startup->window(), item); }
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            showTheme(scope, m_client->startup->window(), mode);
            const QImage shot = m_client->startup->window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
        scope->setThemeMode(ThemeMode::Light);
    }
    QStringList socketEvents(const char *event)
    {
        QStringList out;
        const auto r = m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events"));
        for (const Json &e : r.body)
            if (e.value("event", std::string()) == event)
                out << toQString(e.value("userId", std::string())) + u' ' + dumpJson(e["args"]);
        return out;
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanup()
    {
        m_client.reset();
        m_devices.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // The client signed in as u-demo with a conversation "cd1" with u-other, on the messenger.
    void signIn(MediaDevices *devices = nullptr)
    {
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "cd1"}, {"userId", "u-demo"}, {"otherUserId", "u-other"},
                     {"count", 0}});
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()}, nullptr,
            devices);
        {
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
        }
        QVERIFY(m_client->startAndWait());
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);
    }
    // The call screen shown now and its controller, once it shows a connected call.
    VoiceCallController *shownCall()
    {
        QQuickItem *page = find(QStringLiteral("voiceCallScreen"));
        auto *call = page ? qobject_cast<VoiceCallController *>(
                                page->property("viewModel").value<QObject *>())
                          : nullptr;
        return call && call->connected() ? call : nullptr;
    }

    // A call placed by the chat's call button; its controller once it has a room.
    VoiceCallController *callFromChat()
    {
        router().go(u"/dashboard/messenger/cd1"_qs);
        QQuickItem *button = nullptr;
        if (!QTest::qWaitFor([&] { return (button = shown(QStringLiteral("callButton"))); }, 15000)
            || !QMetaObject::invokeMethod(button, "clicked"))
            return nullptr;
        QQuickItem *page = nullptr;
        if (!QTest::qWaitFor([&] { return (page = find(QStringLiteral("voiceCallScreen"))); }, 10000))
            return nullptr;
        auto *call = qobject_cast<VoiceCallController *>(page->property("viewModel").value<QObject *>());
        if (!call || !QTest::qWaitFor([&] { return call->roomName().has_value(); }, 15000))
            return nullptr;
        return call;
    }

    // An invitation from u-other into `room` (where u-other is already), accepted by a click
    // on the incoming-call sheet; the shown call once it is connected.
    VoiceCallController *acceptInvitation(const char *room)
    {
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", room}, {"identity", "u-other"}, {"name", "Olga Other"}});
        QObject *sheet = nullptr;
        if (!QTest::qWaitFor([&] {
                return m_standIn.emitEvent(0, u"u-demo"_qs, u"call_invite"_qs,
                                           Json{{"conversationId", "cd1"}, {"roomName", room},
                                                {"fromUserId", "u-other"},
                                                {"fromUserName", "Olga Other"}}) > 0;
            }, 15000))
            return nullptr;
        if (!QTest::qWaitFor([&] {
                sheet = findAny(QStringLiteral("incomingCallSheet"));
                return sheet && sheet->property("opened").toBool();
            }, 10000))
            return nullptr;
        auto *accept = qobject_cast<QQuickItem *>(findIn(sheet, QStringLiteral("acceptButton")));
        if (!accept)
            return nullptr;
        click(accept->childItems().isEmpty() ? accept : accept->childItems().first());
        VoiceCallController *call = nullptr;
        return QTest::qWaitFor([&] { return (call = shownCall()) != nullptr; }, 15000) ? call
                                                                                        : nullptr;
    }
    // From the moment the call is connected, the microphone button shows what the machine
    // has: none, so off (crossed, in the error colour), while the user never muted it; a tap
    // tries to switch it on, says why it cannot and still shows it off.
    void micShownOffWithoutAMicrophone(VoiceCallController *call)
    {
        QQuickWindow *window = m_client->startup->window();
        QStringList shownOn;
        const auto record = [&] {
            QQuickItem *mute = shown(QStringLiteral("callMute"));
            if (call->connected() && mute && mute->property("icon").toString() != u"mic_off")
                shownOn << mute->property("icon").toString();
        };
        const QMetaObject::Connection recording =
            connect(window, &QQuickWindow::beforeSynchronizing, this, record, Qt::DirectConnection);
        // A failed check returns early: later frames must not reach this function's locals.
        const auto unhook = qScopeGuard([recording] { QObject::disconnect(recording); });
        QTest::qWait(1500);
        QQuickItem *mute = shown(QStringLiteral("callMute"));
        QVERIFY(mute);
        QCOMPARE(mute->property("icon").toString(), u"mic_off"_qs);
        QCOMPARE(mute->property("color").value<QColor>(), AppColors::instance().error());
        QVERIFY(!call->muted());
        QVERIFY(!call->micLive());
        QMetaObject::invokeMethod(mute, "tapped");
        QQuickItem *snack = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((snack = shownWithin(window->contentItem(), QStringLiteral("snackBarText"))), 5000);
        QVERIFY2(snack->property("text").toString().contains(u"microphone"_qs, Qt::CaseInsensitive),
                 qPrintable(snack->property("text").toString()));
        QTest::qWait(300);
        QCOMPARE(shown(QStringLiteral("callMute"))->property("icon").toString(), u"mic_off"_qs);
        QVERIFY(!call->muted());
        QObject::disconnect(recording);
        QVERIFY2(shownOn.isEmpty(), qPrintable(shownOn.join(u',')));
    }

    void answerAndHangUp()
    {
        signIn();
        if (QTest::currentTestFailed())
            return;

        // The other side is in the room already, speaking.
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", "room-call-1"}, {"identity", "u-other"}, {"name", "Olga Other"},
                     {"toneHz", 440}});
        // Its invitation reaches this client once the realtime connection is up.
        QObject *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (m_standIn.emitEvent(0, u"u-demo"_qs, u"call_invite"_qs,
                                 Json{{"conversationId", "cd1"},
                                      {"roomName", "room-call-1"},
                                      {"fromUserId", "u-other"},
                                      {"fromUserName", "Olga Other"}}) > 0),
            15000);
        QTRY_VERIFY_WITH_TIMEOUT((sheet = findAny(QStringLiteral("incomingCallSheet"))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->property("opened").toBool(), 10000);
        auto *accept = qobject_cast<QQuickItem *>(findIn(sheet, QStringLiteral("acceptButton")));
        QVERIFY(accept);
        click(accept->childItems().isEmpty() ? accept : accept->childItems().first());

        QTRY_VERIFY_WITH_TIMEOUT(router().location().startsWith(u"/dashboard/voice"), 10000);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = find(QStringLiteral("voiceCallScreen"))), 10000);
        auto *call = qobject_cast<VoiceCallController *>(
            page->property("viewModel").value<QObject *>());
        QVERIFY(call);
        QTRY_VERIFY_WITH_TIMEOUT(call->connected(), 15000);
        QCOMPARE(call->roomName(), u"room-call-1"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames(), QStringList{u"Olga Other"_qs}, 10000);
        QCOMPARE(CallStateService::instance().lineCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(socketEvents("call_answered").size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("callStatus"))->property("text").toString(),
                                  u"Call active"_qs, 10000);
        screenshots(QStringLiteral("call_participants_wide"));
        QVERIFY(page->property("landscape").toBool());
        QVERIFY(find(QStringLiteral("callHangUpCompact"))->isVisible());

        // A tall window takes the portrait layout with its title bar and two rows.
        QQuickWindow *window = m_client->startup->window();
        const QSize wide = window->size();
        window->resize(600, 900);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("landscape").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("callTitleBar"))->isVisible(), 20000);
        QCOMPARE(find(QStringLiteral("callTitle"))->property("text").toString(), u"Olga Other"_qs);
        screenshots(QStringLiteral("call_participants_tall"));

        // A notice stands above the controls: mic, camera and hang-up stay within reach.
        emit call->notice(u"A notice of the call"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(window->contentItem(), QStringLiteral("snackBarText")),
                                 5000);
        for (const char *name : {"callMute", "callCamera", "callHangUp"}) {
            QQuickItem *button = shown(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QVERIFY2(!snackBarOver(window, button->mapToScene(QPointF(button->width() / 2,
                                                                      button->height() / 2))),
                     name);
        }
        screenshots(QStringLiteral("call_notice_tall"));

        // The output sheet: no native outputs here beyond the machine's own, or the defaults.
        click(find(QStringLiteral("callOutput")));
        QObject *outputs = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((outputs = findAny(QStringLiteral("audioOutputSheet"))), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(outputs->property("opened").toBool(), 20000);
        screenshots(QStringLiteral("call_output_sheet"));
        QMetaObject::invokeMethod(outputs, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!outputs->property("visible").toBool(), 20000);

        click(find(QStringLiteral("callHangUp")));
        window->resize(wide);
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        QCOMPARE(socketEvents("call_ended"),
                 QStringList{uR"(u-demo [{"conversationId":"cd1","roomName":"room-call-1"}])"_qs});
        QTRY_COMPARE_WITH_TIMEOUT(
            int(recorded(m_standIn, 0, QStringLiteral("/messenger/call-ended")).size()), 1, 10000);
        QCOMPARE(CallStateService::instance().lineCount(), 0);

        // A room the media hub refuses: the failure view, whose Close leaves the screen.
        control(m_standIn, 0, QStringLiteral("/media/fail-join"), Json{{"count", 50}});
        router().go(u"/dashboard/voice?room=room-refused"_qs);
        QQuickItem *failure = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((failure = find(QStringLiteral("callError"))) && failure->isVisible(),
                                 30000);
        screenshots(QStringLiteral("call_failure"));
        click(find(QStringLiteral("callErrorClose")));
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        control(m_standIn, 0, QStringLiteral("/media/fail-join"), Json{{"count", 0}});
    }

    // Leaving a muted call keeps it in its line; the chat's call button brings it back with
    // its real state, and neither way in or out leaves a warning of the screen in the log.
    void comingBackToARunningCall()
    {
        // A microphone that works, for the mute to be the user's wish and the device's state.
        m_devices = std::make_unique<Devices>(true);
        signIn(m_devices.get());
        if (QTest::currentTestFailed())
            return;
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", "room-call-2"}, {"identity", "u-other"}, {"name", "Olga Other"}});
        router().go(u"/dashboard/voice?room=room-call-2&convId=cd1"_qs);
        VoiceCallController *call = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames(), QStringList{u"Olga Other"_qs}, 10000);
        // Pressed as a button is (the bar may be sliding in under a mouse at this moment).
        QQuickItem *mute = shown(QStringLiteral("callMute"));
        QVERIFY(mute);
        QMetaObject::invokeMethod(mute, "tapped");
        QTRY_VERIFY_WITH_TIMEOUT(call->muted(), 20000);

        LogCapture log;
        const auto screenWarnings = [&] {
            QStringList out;
            for (const LogCapture::Entry &e : log.entries())
                // (A picture the network does not deliver is not the screen's fault.)
                if (e.type != QtDebugMsg && e.type != QtInfoMsg && e.message.contains(u".qml:")
                    && !e.message.contains(u"QQuickImage:"))
                    out << e.message;
            return out;
        };
        for (int round = 0; round < 2; ++round) {
            click(find(QStringLiteral("callLandscapeBack")));
            QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 10000);
            QCOMPARE(CallStateService::instance().lineCount(), 1);
            // As the chat's call button opens it: for the conversation, with no room.
            router().go(u"/dashboard/voice?convId=cd1&outgoing=1&callee=Olga%20Other&calleeId=u-other"_qs);
            QTRY_VERIFY_WITH_TIMEOUT(router().location().contains(u"room=room-call-2"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 10000);
            QVERIFY(call->muted());
            QCOMPARE(shown(QStringLiteral("callMute"))->property("icon").toString(), u"mic_off"_qs);
            QTRY_COMPARE_WITH_TIMEOUT(call->participantNames(), QStringList{u"Olga Other"_qs}, 10000);
            QCOMPARE(CallStateService::instance().lineCount(), 1);
            QTest::qWait(200); // the frames after the way in
        }
        // The wide window's red button (the narrow one's is hidden here) does this.
        call->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        QTest::qWait(200);
        QCOMPARE(screenWarnings(), QStringList());
    }

    // A machine without a microphone: the callee's and the caller's microphone buttons show
    // it off (before, they said "on" while nothing was sent, and the first tap, meant to mute,
    // answered that the microphone could not be switched on).
    void noMicrophoneOnBothSides()
    {
        m_devices = std::make_unique<Devices>(false);
        signIn(m_devices.get());
        if (QTest::currentTestFailed())
            return;
        VoiceCallController *call = acceptInvitation("room-no-mic");
        QVERIFY(call);
        micShownOffWithoutAMicrophone(call);
        if (QTest::currentTestFailed())
            return;
        screenshots(QStringLiteral("call_no_microphone"));
        call->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);

        // The caller: the chat's call button; the other side comes into the new room.
        call = callFromChat();
        QVERIFY(call);
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", toStd(*call->roomName())}, {"identity", "u-other"}, {"name", "Olga Other"}});
        QTRY_VERIFY_WITH_TIMEOUT(shownCall() == call, 15000);
        micShownOffWithoutAMicrophone(call);
        call->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
    }

    // The other side as a bare room participant (call_peer) in `room`.
    Json peerJoin(const char *user, const char *room)
    {
        return Json{{"cmd", "join"},
                    {"base", toStd(m_standIn.baseUrl(0).toString())},
                    {"bearer", toStd(m_standIn.issueToken(0, QString::fromLatin1(user)))},
                    {"room", room}};
    }
    int recorderStops(const char *room)
    {
        return int(recorded(m_standIn, 0,
                            u"/voice/rooms/"_qs + QString::fromLatin1(room) + u"/recorder/stop"_qs)
                       .size());
    }

    // The user's recording survives leaving the call screen and coming back by the chat's call
    // button: the hang-up then stops it, the other side hears it ended and it is among the
    // user's recordings (the screen taken over again had lost its initiator: the recorder ran
    // on, nobody was told, nothing was listed).
    void ownRecordingEndsAfterComingBack()
    {
        m_devices = std::make_unique<Devices>(true);
        signIn(m_devices.get());
        if (QTest::currentTestFailed())
            return;
        CallPeerProcess olga;
        QCOMPARE(olga.run(peerJoin("u-other", "room-rec")), QString());
        router().go(u"/dashboard/voice?room=room-rec&convId=cd1"_qs);
        VoiceCallController *call = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(call->participantIdentities().contains(u"u-other"_qs), 10000);
        // Pressed as a button is (the bar may be sliding in under a mouse at this moment).
        QMetaObject::invokeMethod(shown(QStringLiteral("callRecord")), "tapped");
        QVERIFY(olga.waitFor("consentDialog"));
        QCOMPARE(olga.run(Json{{"cmd", "respond"}, {"accepted", true}}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(call->consent()->isRecording(), kPeerPatienceMs);

        click(shown(QStringLiteral("callLandscapeBack")));
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 10000);
        router().go(u"/dashboard/voice?convId=cd1&outgoing=1&callee=Olga%20Other&calleeId=u-other"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(router().location().contains(u"room=room-rec"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 10000);
        QVERIFY(call->consent()->isRecording());
        QVERIFY(call->view()->recordEnabled());

        QMetaObject::invokeMethod(shown(QStringLiteral("callHangUpCompact")), "tapped");
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        QCOMPARE(recorderStops("room-rec"), 1);
        QVERIFY(olga.waitUntil("notice", [](const Json &n) {
            return n.value("text", std::string()) == "voiceRecordingEnded";
        }));
        Json listed;
        QCOMPARE(runToEnd([](DioClient &dio, Json &out) -> QCoro::Task<> {
                     out = co_await dio.get(QStringLiteral("/voice/recordings"));
                 }(m_client->registry.get<DioClient>(), listed)),
                 QString());
        QVERIFY2(listed.is_array() && !listed.empty() &&
                     listed.front().value("id", std::string()) == "rec-1",
                 listed.dump().c_str());
    }

    // A recording the other side started before the user joined is not the user's to stop: the
    // hang-up leaves it running and says nothing of it (the joiner took it for its own and
    // stopped it). The other side's question to the joiner stays through Escape, and so does
    // the call.
    void othersRecordingLeftRunning()
    {
        signIn();
        if (QTest::currentTestFailed())
            return;
        CallPeerProcess olga;
        QCOMPARE(olga.run(peerJoin("u-other", "room-theirs")), QString());
        QCOMPARE(olga.run(Json{{"cmd", "record"}}), QString());
        QVERIFY(olga.waitFor("recording", "recording", true));
        router().go(u"/dashboard/voice?room=room-theirs&convId=cd1"_qs);
        VoiceCallController *call = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 15000);
        QVERIFY(!call->view()->recordEnabled());

        QQuickWindow *window = m_client->startup->window();
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = findAny(QStringLiteral("consentDialog"))) &&
                                     dialog->property("opened").toBool(),
                                 kPeerPatienceMs);
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(frameDrawn(window));
        QTest::qWait(300); // what Escape would close has had its time
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(router().location().startsWith(u"/dashboard/voice"));

        call->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        // What the hang-up sent reached the room before the user left it.
        QVERIFY(olga.waitFor("participantLeft", "identity", "u-demo", kPeerPatienceMs));
        QCOMPARE(recorderStops("room-theirs"), 0);
        QVERIFY(olga.events("notice").isEmpty());
        QVERIFY(olga.events("error").isEmpty());
    }

    // Back in the chat after hanging up a call that was left and entered again by the chat's
    // call button: the newest message shows whole above the composer (also one that came with
    // the hang-up, wherever the reader was), and a reader who had scrolled up and got none
    // stays where they were (the list came back moved: a reader lost their place, the newest
    // message was cut by the composer).
    void chatAfterAReenteredCall_data()
    {
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<bool>("messageComes");
        QTest::newRow("at the newest, a message comes") << false << true;
        QTest::newRow("at the newest, nothing comes") << false << false;
        QTest::newRow("scrolled up, nothing comes") << true << false;
        QTest::newRow("scrolled up, a message comes") << true << true;
    }
    void chatAfterAReenteredCall()
    {
        QFETCH(bool, scrolledUp);
        QFETCH(bool, messageComes);
        signIn();
        if (QTest::currentTestFailed())
            return;
        control(m_standIn, 0, QStringLiteral("/messenger/page-size"), Json{{"size", 40}});
        control(m_standIn, 0, QStringLiteral("/messenger/seed-conversation"),
                Json{{"conversationId", "cd1"}, {"userId", "u-demo"}, {"otherUserId", "u-other"},
                     {"count", 40}});
        QQuickWindow *window = m_client->startup->window();
        router().go(u"/dashboard/messenger/cd1"_qs);
        QQuickItem *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = shown(QStringLiteral("messageList"))) &&
                                     list->property("shown").toBool() &&
                                     list->property("maxExtent").toReal() > 600,
                                 15000);
        QVERIFY(atRest(window, find(QStringLiteral("chatRoomScreen"))));
        // The reader's place: the message in the middle of the pane, and where it stands.
        const auto middleRow = [&list]() -> QPair<QString, qreal> {
            const QRectF pane = list->mapRectToScene(list->boundingRect());
            QPair<QString, qreal> best{QString(), 1e9};
            auto *content = list->property("contentItem").value<QQuickItem *>();
            for (QQuickItem *row : content->childItems()) {
                const QRectF r = row->mapRectToScene(row->boundingRect());
                if (!row->isVisible() || !row->objectName().startsWith(u"message_") ||
                    !pane.contains(r.center()))
                    continue;
                if (qAbs(r.center().y() - pane.center().y()) < qAbs(best.second - pane.center().y()))
                    best = {row->objectName(), r.center().y()};
            }
            return best;
        };
        // It opened at the first unread message, far from the newest: the reader goes on up
        // from there, or to the newest end.
        if (scrolledUp)
            list->setProperty("contentY", list->property("contentY").toReal() - 300);
        else
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
        QVERIFY(atRest(window, list));
        const QPair<QString, qreal> place = middleRow();
        QVERIFY(!place.first.isEmpty());

        QVERIFY(QMetaObject::invokeMethod(shown(QStringLiteral("callButton")), "clicked"));
        VoiceCallController *call = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((call = m_client->startup->router().location().startsWith(
                                      u"/dashboard/voice")
                                      ? qobject_cast<VoiceCallController *>(
                                            find(QStringLiteral("voiceCallScreen"))
                                                ->property("viewModel").value<QObject *>())
                                      : nullptr) &&
                                     call->roomName(),
                                 15000);
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", toStd(*call->roomName())}, {"identity", "u-other"},
                     {"name", "Olga Other"}});
        QTRY_VERIFY_WITH_TIMEOUT(shownCall() == call, 15000);
        click(find(QStringLiteral("callLandscapeBack")));
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 10000);
        QVERIFY(QMetaObject::invokeMethod(shown(QStringLiteral("callButton")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(router().location().contains(u"room="), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((call = shownCall()), 10000);
        call->hangUp();
        if (messageComes)
            QVERIFY(m_standIn.emitEvent(
                        0, u"u-demo"_qs, u"new_message"_qs,
                        Json{{"id", "after-call"}, {"conversationId", "cd1"},
                             {"senderId", "u-other"}, {"senderName", "Olga Other"},
                             {"content", "After the call"},
                             {"sentAt", toStd(QDateTime::currentDateTimeUtc().toString(
                                            Qt::ISODateWithMs))}}) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT((list = shown(QStringLiteral("messageList"))), 10000);
        if (messageComes)
            QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("message_after-call")), 10000);
        QVERIFY(atRest(window, find(QStringLiteral("chatRoomScreen"))));
        if (scrolledUp && !messageComes) {
            QQuickItem *row = shown(place.first);
            QVERIFY2(row, qPrintable(place.first));
            const qreal at = row->mapRectToScene(row->boundingRect()).center().y();
            QVERIFY2(qAbs(at - place.second) < 1,
                     qPrintable(place.first + u": at %1, was at %2"_qs.arg(at).arg(place.second)));
            return;
        }
        QVERIFY2(list->property("offset").toReal() < 1,
                 qPrintable(QString::number(list->property("offset").toReal())));
        QQuickItem *newest =
            shown(messageComes ? QStringLiteral("message_after-call") : QStringLiteral("message_cd1-m40"));
        QVERIFY(newest);
        const QRectF row = newest->mapRectToScene(newest->boundingRect());
        const QRectF pane = list->mapRectToScene(list->boundingRect());
        QVERIFY2(row.bottom() <= pane.bottom() + 0.5 && row.top() >= pane.top(),
                 qPrintable(u"row %1..%2, list %3..%4"_qs.arg(row.top()).arg(row.bottom())
                                .arg(pane.top()).arg(pane.bottom())));
    }

    // A call left running behind its closed screen is over here when the other side ends it
    // (the service says "call_ended"), and the chat's call button then places a new call
    // (before, the line stayed, and the button entered the ended room, waiting for people).
    void endedWhileItsScreenIsClosed()
    {
        signIn();
        if (QTest::currentTestFailed())
            return;
        VoiceCallController *call = acceptInvitation("room-gone");
        QVERIFY(call);
        QTRY_COMPARE_WITH_TIMEOUT(call->participantNames(), QStringList{u"Olga Other"_qs}, 10000);
        click(find(QStringLiteral("callLandscapeBack")));
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 10000);
        QCOMPARE(CallStateService::instance().lineCount(), 1);

        // The other side hangs up: its client leaves the room and says so.
        control(m_standIn, 0, QStringLiteral("/media/participants/remove"),
                Json{{"room", "room-gone"}, {"identity", "u-other"}});
        QVERIFY(m_standIn.emitEvent(0, u"u-demo"_qs, u"call_ended"_qs,
                                    Json{{"conversationId", "cd1"}, {"roomName", "room-gone"},
                                         {"fromUserId", "u-other"}}) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(CallStateService::instance().lineCount(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(socketEvents("call_ended").contains(
                                     uR"(u-demo [{"conversationId":"cd1","roomName":"room-gone"}])"_qs), 10000);

        const int created = int(recorded(m_standIn, 0, QStringLiteral("/voice/rooms")).size());
        call = callFromChat();
        QVERIFY(call);
        QVERIFY(*call->roomName() != u"room-gone");
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/voice/rooms")).size()), created + 1);
        QVERIFY(!router().location().contains(u"room-gone"));
        QTRY_VERIFY_WITH_TIMEOUT(socketEvents("call_invite").size() > 0, 10000);
        call->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!router().location().startsWith(u"/dashboard/voice"), 15000);
    }
};

ORVEL_TEST(TstCallScreenClient)
#include "tst_call_screen_client.moc"

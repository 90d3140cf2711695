// The live translator's language sheet and the in-call assistant in the whole client.
#include "core/media/media_room.h"
#include "core/router/session_lock.h"
#include "core/url_scheme/app_links_source.h"
#include "core/utils/clock.h"
#include "e2e/signed_in_client.h"
#include "features/voice/presentation/voice_call_controller.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/quick_find.h"
#include "support/test_registry.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;
using namespace orvel::test;

class TstCallAssistantClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Outlive the client, which holds them.
    SystemClock m_clock;
    // Members are destroyed in reverse order, so the client goes first, then these devices, then
    // the clock they were built on. Keep the driver declared last.
    std::unique_ptr<FakeVoiceAudioDevices> m_devices;
    std::unique_ptr<ClientDriver> m_driver;

    // Looks through the content item first and then through the window object itself, since a
    // popup is a QObject that need not be an item below the content item. The result is null when
    // neither search finds the name.
    QObject *findAny(const QString &name)
    {
        QQuickWindow *window = m_driver->window();
        if (QObject *found = findIn(window->contentItem(), name))
            return found;
        return findIn(window, name);
    }
    // Qt Quick Controls sets "opened" only after the enter transition has ended, so a popup still
    // sliding in does not count. Neither does one that is not created yet.
    bool opened(const QString &popup)
    {
        QObject *p = findAny(popup);
        return p && p->property("opened").toBool();
    }
    // Tests "visible" rather than the opposite of "opened", because a popup stays visible until
    // its exit transition is over. A popup that does not exist counts as closed too, so wait for
    // opened() first where the opening matters.
    bool closed(const QString &popup)
    {
        QObject *p = findAny(popup);
        return !p || !p->property("visible").toBool();
    }
    void clickAny(const QString &name)
    {
        QQuickItem *item = nullptr;
        // The lookup sits inside the retried condition, so an item created late is still found.
        // The cast gives null for a popup, which is no QQuickItem, so only names of items can be
        // clicked.
        QTRY_VERIFY2_WITH_TIMEOUT((item = qobject_cast<QQuickItem *>(findAny(name))) && item->isVisible(),
                                  qPrintable(name), 15000);
        m_driver->click(item);
    }
    // Looked up afresh on each call and null while the call screen is missing, which callers have
    // to check.
    VoiceCallController *call()
    {
        return m_driver->viewModelOf<VoiceCallController>(QStringLiteral("voiceCallScreen"));
    }
    // Fetches the list anew each time, which lets the QTRY macros poll it. The test relies on the
    // entries being in order of arrival: the first is the start, the last is the newest request.
    Json translatorRequests()
    {
        return m_standIn.call(0, "GET", QStringLiteral("/__control/voice/translator/requests")).body;
    }
    Json proxyConnections()
    {
        return m_standIn.call(0, "GET", QStringLiteral("/__control/realtime/connections")).body;
    }
    // The translator's tracks as this client sees them: name and whether it is subscribed.
    QStringList translatorTracks()
    {
        QStringList out;
        VoiceCallController *vm = call();
        std::shared_ptr<MediaRoom> room = vm ? vm->room() : nullptr;
        // With no call screen, no room or no bot the list stays empty instead of failing, so a
        // retried comparison can begin before the bot has joined.
        RemoteParticipant *bot = room ? room->remoteParticipant(u"voice-translator"_qs) : nullptr;
        if (!bot)
            return out;
        for (RemoteTrackPublication *pub : bot->trackPublications())
            out << pub->info().name + (pub->isSubscribed() ? u" on"_qs : u" off"_qs);
        // Sorted so that the comparison does not depend on publication order: "translation-de on"
        // comes before "translation-en off".
        out.sort();
        return out;
    }
    // Function outputs the proxy received, as "callId output".
    QStringList outputs()
    {
        // Walks the connections and their events in recorded order, so the answer to c1 is
        // expected ahead of the answer to c2. Other event types are skipped.
        QStringList out;
        for (const Json &c : proxyConnections())
            for (const Json &e : c["events"])
                if (e.value("type", std::string()) == "conversation.item.create")
                    out << toQString(e["item"].value("call_id", std::string())) + u' ' +
                               toQString(e["item"].value("output", std::string()));
        return out;
    }

private slots:
    void initTestCase()
    {
        // The Controls style has to be chosen before any QML that imports Qt Quick Controls is
        // loaded; later calls have no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void cleanup()
    {
        // The client is destroyed before the process-wide objects below are put back. Those
        // singletons outlive the test, so a start link, a lock or a held value left in them would
        // reach the next one.
        m_driver.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // In a room call: the language sheet switches the translator on; the assistant writes into
    // the room chat, sets the translation pair and speaks; stopping it gives the microphone back.
    void translatorAndAssistantInACall()
    {
        m_standIn.reset(0);
        // The code TRANSL ties the steps together: the client opens /room/TRANSL, while the media
        // room and the chat are addressed as public-TRANSL.
        control(m_standIn, 0, QStringLiteral("/rooms/public/create"),
                Json{{"code", "TRANSL"}, {"creatorName", "Olga Other"}, {"title", "Weekly sync"}});
        control(m_standIn, 0, QStringLiteral("/media/participants"),
                Json{{"room", "public-TRANSL"}, {"identity", "u-other"}, {"name", "Olga Other"}, {"toneHz", 440}});
        // The service: on the settings it asks for a chat message, then for the translation
        // pair, then answers with 0.6 s of speech.
        control(m_standIn, 0, QStringLiteral("/realtime/script"),
                Json{{"steps",
                      Json::array(
                          {Json{{"on", "session.update"},
                                {"send", Json::array({Json{{"type", "response.function_call_arguments.done"},
                                                           {"name", "send_room_chat"},
                                                           {"call_id", "c1"},
                                                           {"arguments", "{\"text\":\"Room 12, 5 pm\"}"}}})}},
                           Json{{"on", Json{{"output", "c1"}}},
                                {"send", Json::array({Json{{"type", "response.function_call_arguments.done"},
                                                           {"name", "set_translation"},
                                                           {"call_id", "c2"},
                                                           {"arguments", "{\"hear_lang\":\"DE\",\"speak_lang\":\"en\"}"}}})}},
                           Json{{"on", Json{{"output", "c2"}}},
                                {"send", Json::array({Json{{"tone", Json{{"ms", 600}, {"deltas", 4}}}},
                                                      Json{{"type", "response.audio.done"}}})}}})}});

        // Made before the driver, because the sign-in options pass the client a plain pointer to
        // these devices.
        m_devices = std::make_unique<FakeVoiceAudioDevices>(m_clock);
        FakeVoiceAudioDevices &devices = *m_devices;
        m_driver = std::make_unique<ClientDriver>(m_standIn);
        SignIn how;
        how.userId = QStringLiteral("u-demo");
        how.audioDevices = &devices;
        m_driver->startSignedIn(how);
        // A failed check inside startSignedIn returns only from that function, so the test has to
        // ask for the failure itself and stop here.
        if (QTest::currentTestFailed())
            return;
        m_driver->window()->resize(600, 900);
        m_driver->router().go(u"/room/TRANSL"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(QStringLiteral("joinRoomDialog")), 20000);
        clickAny(u"joinRoomEnter"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(closed(QStringLiteral("joinRoomDialog")), 10000);
        VoiceCallController *vm = nullptr;
        // The assignment is part of the condition, so each retry looks the controller up again
        // until it exists and is connected. The pointer is used to the end of the test, so the
        // call screen must stay open.
        QTRY_VERIFY_WITH_TIMEOUT((vm = call()) && vm->connected(), 20000);

        // The sheet: choosing German starts the bot and asks for German.
        m_driver->tap(u"callTranslation"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"languagePickerSheet"_qs), 10000);
        QVERIFY(!qobject_cast<QQuickItem *>(findAny(u"languageTurnOff"_qs))->isVisible());
        clickAny(u"language_de"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"languagePickerSheet"_qs), 10000);
        // One choice in the sheet makes two requests: the first starts the bot, the second carries
        // the language pair.
        QTRY_COMPARE_WITH_TIMEOUT(translatorRequests().size(), 2, 10000);
        QCOMPARE(translatorRequests()[0].value("action", std::string()), "start");
        QCOMPARE(dumpJson(translatorRequests()[1]["body"]), dumpJson((Json{{"lang", "de"}, {"sourceLang", "en"}})));
        QTRY_COMPARE_WITH_TIMEOUT(translatorTracks(), QStringList{u"translation-de on"_qs}, 15000);
        QVERIFY(vm->translationActive());

        // Open again: the turn-off entry leads, German is marked.
        m_driver->tap(u"callTranslation"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(opened(u"languagePickerSheet"_qs), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<QQuickItem *>(findAny(u"languageTurnOff"_qs))->isVisible(), 20000);
        // The sheet has risen.
        QVERIFY(
            atRest(m_driver->window(), qobject_cast<QQuickItem *>(findAny(u"languageTurnOff"_qs))));
        m_driver->screenshots(QStringLiteral("call_language_sheet"));
        // The popup is known here only as a QObject, so its close method is called by name through
        // the meta-object.
        QMetaObject::invokeMethod(findAny(u"languagePickerSheet"_qs), "close");
        QTRY_VERIFY_WITH_TIMEOUT(closed(u"languagePickerSheet"_qs), 10000);

        // The assistant: the room microphone goes off while it listens.
        m_driver->tap(u"callAssistant"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(vm->assistantActive(), 20000);
        QVERIFY(vm->muted());
        // The script is a chain: c2 is sent only after the output of c1 has arrived. Two outputs
        // therefore mean that both tools ran, in that order.
        QTRY_COMPARE_WITH_TIMEOUT(outputs().size(), 2, 20000);
        QCOMPARE(outputs()[0], u"c1 {\"ok\":true,\"message\":\"Sent to the room chat.\"}"_qs);
        // The service asked for "DE" in capitals and the answer names "de", so the code was
        // brought to lower case on the way. Only the start of the output is compared.
        QVERIFY2(outputs()[1].startsWith(u"c2 {\"ok\":true,\"hear\":\"de\",\"speak\":\"en\""_qs), qPrintable(outputs()[1]));
        const Json chat =
            m_standIn.call(0, "GET", QStringLiteral("/__control/room-chat?room=public-TRANSL")).body["messages"];
        QVERIFY2(dumpJson(chat).contains(u"Room 12, 5 pm"_qs), qPrintable(dumpJson(chat)));
        // The pair made the bot publish English too; only German is heard.
        QTRY_COMPARE_WITH_TIMEOUT(translatorTracks(), (QStringList{u"translation-de on"_qs, u"translation-en off"_qs}),
                                  15000);
        // Same languages as before plus speakTo, which is what adds the English track.
        QCOMPARE(dumpJson(translatorRequests().back()["body"]), dumpJson((Json{{"lang", "de"}, {"sourceLang", "en"}, {"speakTo", "en"}})));

        // The answer plays here, then the assistant listens again.
        QTRY_VERIFY_WITH_TIMEOUT(devices.player && !devices.player->played.isEmpty(), 15000);
        // 24000 * 2 * 6 / 10 is 28800 bytes for the 0.6 s of speech, and with the 44 in front the
        // buffer has 28844. The script sends the tone in four deltas, so this size also shows that
        // they were joined before playing.
        QCOMPARE(devices.player->played[0].size(), 44 + 24000 * 2 * 6 / 10);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->assistantSpeaking(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(devices.capture && devices.capture->isRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->shown(u"assistantStatus"_qs), 20000);
        QVERIFY(atRest(m_driver->window(), m_driver->find(u"assistantStatus"_qs)));
        m_driver->screenshots(QStringLiteral("call_assistant_listening"));

        // Stop: the microphone is back as it was.
        m_driver->tap(u"callAssistant"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->assistantActive(), 10000);
        QVERIFY(!vm->muted());
        QTRY_VERIFY_WITH_TIMEOUT(proxyConnections()[0].value("closed", false), 10000);
    }
};

ORVEL_TEST(TstCallAssistantClient)

#include "tst_call_assistant_client.moc"

#include "core/router/session_lock.h"
#include "core/services/wake_word_service.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/url_opener.h"
#include "e2e/signed_in_client.h"
#include "features/agent_shell/presentation/agent_shell_view_model.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "l10n/localization.h"
#include "qml/user_activity.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/quick_find.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QFileInfo>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

Json frames(const std::vector<Json> &list)
{
    Json out = Json::array();
    for (const Json &j : list)
        out.push_back(j);
    return out;
}

// What the client hands to the system (files it opens), instead of launching programs.
class SystemOpenerLog final : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

// The user's words, the response to them and its call, as the service sends them.
Json functionCall(const char *callId, const char *name, const char *args)
{
    return frames({Json{{"type", "conversation.item.created"},
                        {"item", {{"id", "speech-1"}, {"type", "message"}, {"role", "user"}}}},
                   Json{{"type", "conversation.item.input_audio_transcription.completed"},
                        {"item_id", "speech-1"},
                        {"transcript", "Включи переводчика"},
                        {"language", "ru"}},
                   Json{{"type", "response.created"}, {"response", {{"id", "resp-1"}}}},
                   Json{{"type", "response.function_call_arguments.delta"},
                        {"call_id", callId},
                        {"name", name},
                        {"delta", args},
                        {"response_id", "resp-1"}},
                   Json{{"type", "response.function_call_arguments.done"}}});
}

} // namespace

// The assistant page inside the whole client against the stand-in, with fake audio devices:
// reached from the activity bar it connects by itself; a typed turn shows the reply and its
// action; the translator shows its pairs; a refused token shows the error view.
class TstAssistantClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};
    // The microphone and the speaker of this machine are stand-ins.
    FakeVoiceAudioDevices m_devices{Clock::instance()};

    AssistantScreenViewModel *model()
    {
        return m_ui.viewModelOf<AssistantScreenViewModel>(u"assistantScreen"_s);
    }
    void signIn()
    {
        SignIn how;
        how.audioDevices = &m_devices;
        m_ui.startSignedIn(how);
    }
    void openAssistant()
    {
        m_ui.tap(u"activity:/dashboard/assistant"_s);
        QTRY_COMPARE_WITH_TIMEOUT(m_ui.router().location(), u"/dashboard/assistant"_s, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(model(), 15000);
    }
    int connectionCount()
    {
        const auto r = m_standIn.call(0, "GET", u"/__control/realtime/connections"_s, Json());
        return r.body.is_array() ? int(r.body.size()) : 0;
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    void init()
    {
        m_standIn.reset(0);
        // The owner's voice is stored, so sessions start without asking for it.
        control(m_standIn, 0, u"/voice-gate"_s, Json{{"userId", "u1"}, {"enrolled", true}});
    }
    void cleanup()
    {
        m_ui.reset();
        m_devices.noInput = false;
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // Held by the proxy it shows the ring; a retry connects; the heard question waits as a
    // pending line; a typed turn shows the reply with its action, which opens the calendar.
    void connectAndChat()
    {
        control(m_standIn, 0, u"/realtime/script"_s,
                Json{{"steps",
                      Json::array({Json{
                          {"on", "response.create"},
                          {"send", frames({Json{{"type", "conversation.item.input_audio_transcription.completed"},
                                                {"item_id", "v1"},
                                                {"transcript", "What is on tomorrow?"}}})}}})}});
        control(m_standIn, 0, u"/assistant/script"_s,
                Json{{"userId", "u1"},
                     {"answers",
                      Json::array({Json{{"status", "done"},
                                        {"text", "Your dentist visit is booked."},
                                        {"action", Json{{"type", "event_created"},
                                                        {"entityId", "ev-42"},
                                                        {"title", "Dentist, Fri 10:00"}}}}})}});
        control(m_standIn, 0, u"/realtime/hold"_s, Json{{"hold", true}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();

        AssistantScreenState *session = model()->session();
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Connecting, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantConnecting"_s), 15000);
        m_ui.screenshots(u"assistant_connecting"_s);
        control(m_standIn, 0, u"/realtime/hold"_s, Json{{"hold", false}});
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Error, 15000);
        m_ui.tap(u"assistantRetry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Connected, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantConnected"_s), 15000);

        QTRY_COMPARE_WITH_TIMEOUT(model()->pending().size(), qsizetype(1), 15000);
        QCOMPARE(model()->pending().at(0).text, u"What is on tomorrow?"_s);
        m_ui.tap(u"assistantChatField"_s);
        for (const QChar c : u"Book the dentist"_s)
            QTest::keyClick(m_ui.window(), c.toLatin1());
        m_ui.tap(u"assistantSend"_s);
        QTRY_COMPARE_WITH_TIMEOUT(recorded(m_standIn, 0, u"/assistant/chat/turn"_s).size(), size_t(1),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(model()->chat()->state().messages.size(), qsizetype(2), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantActionBubble"_s), 20000);
        m_ui.screenshots(u"assistant_connected"_s);

        m_ui.tap(u"assistantActionBubble"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.router().location().startsWith(u"/dashboard/calendar"_s),
                                 15000);
        QVERIFY2(m_ui.router().location().contains(u"eventId=ev-42"_s),
                 qPrintable(m_ui.router().location()));
    }

    // No microphone: the visit opens no metered voice session, the page says the microphone
    // is missing (never a failure's own text), the text chat shows and a typed question sent
    // with Enter (Shift+Enter breaks the line) gets its answer; once a device is there, the
    // retry starts the session with capture.
    void withoutMicrophone()
    {
        control(m_standIn, 0, u"/assistant/script"_s,
                Json{{"userId", "u1"},
                     {"answers", Json::array({Json{{"status", "done"},
                                                   {"text", "Tomorrow is free."}}})}});
        m_devices.noInput = true;
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();
        AssistantScreenState *session = model()->session();
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantMicMissing"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantChatField"_s), 15000);
        QCOMPARE(session->connState(), AssistantConnState::Idle);
        QVERIFY(!m_ui.shown(u"assistantError"_s));

        m_ui.tap(u"assistantChatField"_s);
        for (const QChar c : u"What is"_s)
            QTest::keyClick(m_ui.window(), c.toLatin1());
        QTest::keyClick(m_ui.window(), Qt::Key_Return, Qt::ShiftModifier);
        for (const QChar c : u"on tomorrow?"_s)
            QTest::keyClick(m_ui.window(), c.toLatin1());
        QTest::keyClick(m_ui.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model()->chat()->state().messages.size(), qsizetype(2), 15000);
        QCOMPARE(model()->chat()->state().messages.first().content, u"What is\non tomorrow?"_s);
        QCOMPARE(model()->chat()->state().messages.last().content, u"Tomorrow is free."_s);
        m_ui.screenshots(u"assistant_no_microphone"_s);
        const Json voice = m_standIn.call(0, "GET", u"/__control/realtime/connections"_s).body;
        QCOMPARE(voice.size(), size_t(0));
        QCOMPARE(session->connState(), AssistantConnState::Idle);

        // A device appears: the retry starts the session and takes it up; the notice goes.
        m_devices.noInput = false;
        m_ui.tap(u"assistantMicRetry"_s);
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Connected, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!session->micMissing(), 15000);
        QVERIFY(m_devices.capture && m_devices.capture->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"assistantMicMissing"_s), 15000);
    }

    // The screen asks the service for its language's instructions and sends them, filled, with
    // the typed turn; a language the service has none for keeps the built-in text.
    void serverInstructions_data()
    {
        QTest::addColumn<bool>("served");
        QTest::newRow("service's text") << true;
        QTest::newRow("built-in text") << false;
    }
    void serverInstructions()
    {
        QFETCH(bool, served);
        if (served) {
            for (const char *locale : {"ru", "en"})
                control(m_standIn, 0, u"/assistant/instructions"_s,
                        Json{{"locale", locale}, {"body", "SERVER RULES in {{LANG_NAME}}"}});
        }
        control(m_standIn, 0, u"/assistant/script"_s,
                Json{{"userId", "u1"},
                     {"answers", Json::array({Json{{"status", "done"}, {"text", "Noted."}}})}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();
        QTRY_VERIFY_WITH_TIMEOUT(!recorded(m_standIn, 0, u"/assistant/instructions"_s).empty(),
                                 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model()->session()->connState(), AssistantConnState::Connected,
                                  15000);
        m_ui.tap(u"assistantChatField"_s);
        for (const QChar c : u"Hello"_s)
            QTest::keyClick(m_ui.window(), c.toLatin1());
        m_ui.tap(u"assistantSend"_s);
        // A request is recorded when it arrives and its body once read (the built-in text is
        // long): wait for the body.
        const auto turnBody = [this] {
            const auto turns = recorded(m_standIn, 0, u"/assistant/chat/turn"_s);
            return turns.empty() ? Json() : Json(turns[0]["body"]);
        };
        QTRY_VERIFY_WITH_TIMEOUT(turnBody().is_object() && turnBody().contains("instructions"),
                                 15000);
        QCOMPARE(recorded(m_standIn, 0, u"/assistant/chat/turn"_s).size(), size_t(1));
        const Json body = turnBody();
        QVERIFY(body["instructions"].is_string());
        const QString sent = toQString(body["instructions"].get<std::string>());
        QCOMPARE(sent.contains(u"SERVER RULES in "_s), served);
        QVERIFY2(!sent.contains(u"{{LANG_NAME}}"_s), qPrintable(sent.left(200)));
        QCOMPARE(sent.contains(u"Orvel ID"_s), !served);
    }

    // A file card of the chat: the first download fails (a notice and the card's retry), the
    // retry downloads it into the private folder and hands it to the system; a second tap opens
    // the kept copy without fetching it again.
    void fileCard()
    {
        SystemOpenerLog system;
        UrlOpener::setInstance(&system);
        const auto restore = qScopeGuard([] { UrlOpener::setInstance(nullptr); });
        const QString url = m_standIn.baseUrl(0).toString() + u"/recordings/one.wav"_s;
        control(m_standIn, 0, u"/assistant/script"_s,
                Json{{"userId", "u1"},
                     {"answers", Json::array({Json{{"status", "done"},
                                                   {"text", "Here is the recording."},
                                                   {"file", Json{{"url", toStd(url)},
                                                                 {"name", "meeting.wav"},
                                                                 {"size", 2048}}}}})}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();
        QTRY_COMPARE_WITH_TIMEOUT(model()->session()->connState(), AssistantConnState::Connected,
                                  15000);
        m_ui.tap(u"assistantChatField"_s);
        for (const QChar c : u"Send the recording"_s)
            QTest::keyClick(m_ui.window(), c.toLatin1());
        m_ui.tap(u"assistantSend"_s);
        // Every row has a card, shown only for a file: the reply's is the one shown.
        const auto card = [this] { return shownWithin(m_ui.window()->contentItem(), u"assistantFileCard"_s); };
        QTRY_VERIFY_WITH_TIMEOUT(card(), 15000);
        const auto fetches = [this] { return recorded(m_standIn, 0, u"/recordings/one.wav"_s).size(); };

        const AppLocalizations &t = Localization::instance().current();
        const auto status = [&card] {
            QQuickItem *line = card() ? shownWithin(card(), u"assistantFileStatus"_s) : nullptr;
            return line ? line->property("text").toString() : QString();
        };
        QSignalSpy notices(model(), &AssistantScreenViewModel::notice);
        control(m_standIn, 0, u"/fail"_s, Json{{"path", "/recordings/one.wav"}, {"status", 500}});
        m_ui.click(card());
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), qsizetype(1), 15000);
        QCOMPARE(notices[0][0].toString(), t.chatFileDownloadError());
        QTRY_COMPARE_WITH_TIMEOUT(status(), t.retry(), 15000);
        QVERIFY(system.opened.isEmpty());
        m_ui.screenshots(u"assistant_file_failed"_s);

        m_ui.click(card());
        QTRY_COMPARE_WITH_TIMEOUT(system.opened.size(), qsizetype(1), 15000);
        const QString local = system.opened[0].toLocalFile();
        QVERIFY2(local.contains(u"/messenger_files/"_s) && local.endsWith(u"/meeting.wav"_s),
                 qPrintable(local));
        QVERIFY(QFileInfo(local).size() > 0);
        QCOMPARE(status(), u"2 KB"_s);
        const size_t before = fetches();
        m_ui.click(card());
        QTRY_COMPARE_WITH_TIMEOUT(system.opened.size(), qsizetype(2), 15000);
        QCOMPARE(fetches(), before);
    }

    // A user who never stored a voice sample is asked for one before the session goes on; the
    // session goes on after a cancel too. A running session pauses the wake word, its end
    // resumes it.
    void ownerVoiceAndWakeWord()
    {
        control(m_standIn, 0, u"/voice-gate"_s, Json{{"userId", "u1"}, {"enrolled", false}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        WakeWordService &wakeWord = WakeWordService::instance();
        wakeWord.setSettingEnabled(true);
        const auto restore = qScopeGuard([&wakeWord] {
            wakeWord.stop();
            wakeWord.setSettingEnabled(false);
        });
        wakeWord.resume();
        QVERIFY(wakeWord.hasPendingRestartCheck());

        openAssistant();
        AssistantScreenState *session = model()->session();
        QTRY_VERIFY_WITH_TIMEOUT(model()->ownerSheet(), 15000);
        QObject *sheet = m_ui.find(u"assistantScreen"_s)->findChild<QObject *>(u"ownerEnrollmentSheet"_s);
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->property("opened").toBool(), 15000);
        QCOMPARE(session->connState(), AssistantConnState::Connecting);
        QVERIFY(!recorded(m_standIn, 0, u"/voice-gate/owner-status"_s).empty());
        m_ui.screenshots(u"assistant_owner_voice"_s);
        QCOMPARE(session->connState(), AssistantConnState::Connecting);

        m_ui.tap(u"enrollCancel"_s);
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Connected, 15000);
        QVERIFY(!sheet->property("visible").toBool());
        QVERIFY(!wakeWord.hasPendingRestartCheck());

        m_ui.tap(u"assistantOrb"_s);
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Idle, 15000);
        QVERIFY(wakeWord.hasPendingRestartCheck());
    }

    // The model's call switches to the translator, whose new session hears a pair.
    void translator()
    {
        const Json pairFrames = frames(
            {Json{{"type", "conversation.item.input_audio_transcription.completed"},
                  {"item_id", "t1"},
                  {"transcript", "Где ближайшая аптека?"},
                  {"language", "ru"}},
             Json{{"type", "response.audio_transcript.done"},
                  {"item_id", "r1"},
                  {"transcript", "Where is the nearest pharmacy?"}},
             Json{{"type", "response.done"}}});
        control(m_standIn, 0, u"/realtime/script"_s,
                Json{{"steps",
                      Json::array(
                          {Json{{"on", "input_audio_buffer.clear"},
                                {"connection", 0},
                                {"send", functionCall("c1", "enter_translator_mode",
                                                      R"({"lang_a":"ru","lang_b":"en"})")}},
                           Json{{"on", "session.update"}, {"connection", 1}, {"send", pairFrames}}})},
                     {"echoItems", true}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();
        AssistantScreenState *session = model()->session();
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Connected, 15000);
        // A mute sends the clear that the script answers with the switch.
        m_ui.tap(u"assistantMute"_s);
        QTRY_COMPARE_WITH_TIMEOUT(session->mode(), AssistantMode::Translator, 15000);
        // The user's request, then the pair the translator heard.
        // The pair's row comes with what was heard; its answer follows in a frame of its own.
        QTRY_COMPARE_WITH_TIMEOUT(model()->translatorRowsValue().size(), qsizetype(2), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            model()->translatorRowsValue().at(1).toMap().value("answer").toString(),
            u"Where is the nearest pharmacy?"_s, 15000);
        QCOMPARE(model()->translatorRowsValue().size(), qsizetype(2));
        QCOMPARE(model()->translatorRowsValue().at(1).toMap().value("flag").toString(), u"🇷🇺"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"translatorBadge"_s), 15000);
        QVERIFY(m_ui.shown(u"translatorTranscript"_s));
        QCOMPARE(model()->pairText(), u"🇷🇺 ⇄ 🇬🇧"_s);
        m_ui.screenshots(u"assistant_translator"_s);
    }

    // Something happening moves the page whoever touches the keys: the ring turns while the
    // connection is made and the orb pulses while the microphone is open, also once the user
    // has been idle; the idle page, where nothing happens, holds still.
    void movesWhileSomethingHappens()
    {
        UserActivity &activity = UserActivity::instance();
        const auto restore = qScopeGuard([&] { activity.setIdleDelay(UserActivity::kIdleMs); });
        control(m_standIn, 0, u"/realtime/hold"_s, Json{{"hold", true}});
        signIn();
        if (QTest::currentTestFailed())
            return;
        openAssistant();
        QTRY_VERIFY_WITH_TIMEOUT(model()->connecting(), 15000);
        QQuickItem *page = m_ui.find(u"assistantScreen"_s);
        QVERIFY(page);
        activity.setIdleDelay(50);
        QTRY_VERIFY(activity.idle());
        const double ring = page->property("elapsed").toDouble();
        QTRY_VERIFY(page->property("elapsed").toDouble() > ring + 0.2);

        // Let go: a connection held so far is dropped and the retry connects, one not yet
        // made connects at once; either way the microphone opens.
        activity.setIdleDelay(UserActivity::kIdleMs);
        control(m_standIn, 0, u"/realtime/hold"_s, Json{{"hold", false}});
        QTRY_VERIFY_WITH_TIMEOUT(model()->failed() || model()->connected(), 15000);
        if (model()->failed())
            m_ui.tap(u"assistantRetry"_s);
        QTRY_VERIFY_WITH_TIMEOUT(model()->connected(), 15000);
        activity.setIdleDelay(50);
        QTRY_VERIFY(activity.idle());
        const double pulse = page->property("pulse").toDouble();
        QTRY_VERIFY(page->property("pulse").toDouble() != pulse);

        // Ended: the idle page waits for the user, still.
        model()->session()->endSession();
        QTRY_VERIFY_WITH_TIMEOUT(model()->idle(), 15000);
        QTRY_VERIFY(activity.idle());
        QTest::qWait(100);
        const double held = page->property("pulse").toDouble();
        QTest::qWait(400);
        QCOMPARE(page->property("pulse").toDouble(), held);
    }

    // The proxy refuses the stored token: the error view, its text without the token.
    void refusedToken()
    {
        signIn();
        if (QTest::currentTestFailed())
            return;
        const QString token = m_ui.registry().get<SecureStorageService>().getAccessToken().value_or(QString());
        QVERIFY(!token.isEmpty());
        control(m_standIn, 0, u"/auth/expire"_s, Json{{"userId", "u1"}});
        openAssistant();
        AssistantScreenState *session = model()->session();
        QTRY_COMPARE_WITH_TIMEOUT(session->connState(), AssistantConnState::Error, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"assistantError"_s), 15000);
        const QString shown = m_ui.find(u"assistantErrorText"_s)->property("text").toString();
        QVERIFY(!shown.isEmpty());
        QVERIFY2(!shown.contains(token), qPrintable(shown));
        QVERIFY(!shown.contains(u"token="_s));
        m_ui.screenshots(u"assistant_error"_s);
    }

    // The agent shell, opened by its route: empty, after a run, after a failed run.
    void agentShell()
    {
        signIn();
        if (QTest::currentTestFailed())
            return;
        m_ui.router().go(u"/agent-shell"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"agentShellEmpty"_s), 15000);
        auto *shell = m_ui.viewModelOf<AgentShellViewModel>(u"agentShellScreen"_s);
        QVERIFY(shell);
        // This platform cannot answer the access question: no banner.
        QVERIFY(!m_ui.shown(u"agentShellBanner"_s));
        m_ui.screenshots(u"agent_shell_empty"_s);

        const auto type = [this](const QString &text) {
            m_ui.tap(u"agentShellField"_s);
            for (const QChar c : text)
                QTest::keyClick(m_ui.window(), c.toLatin1());
            QTest::keyClick(m_ui.window(), Qt::Key_Return);
        };
        type(u"check uptime"_s);
        QTRY_COMPARE_WITH_TIMEOUT(shell->messages().size(), qsizetype(2), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!shell->busy(), 15000);
        QCOMPARE(shell->messages().last().toMap().value("text").toString(),
                 u"Done: check uptime"_s);
        QCOMPARE(shell->bloc().state().conversationId, u"agent-conv-1"_s);
        m_ui.screenshots(u"agent_shell_run"_s);

        control(m_standIn, 0, u"/agent/options"_s, Json{{"fail", true}});
        type(u"again"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"agentShellError"_s), 15000);
        QCOMPARE(shell->messages().size(), 3);
        QCOMPARE(shell->bloc().state().conversationId, u"agent-conv-1"_s);
        m_ui.screenshots(u"agent_shell_failure"_s);
    }
};

ORVEL_TEST(TstAssistantClient)
#include "tst_assistant_client.moc"

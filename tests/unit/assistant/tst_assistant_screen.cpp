/*
 * Unit tests for the assistant screen's pure helper functions and for its view model, run without
 * network, audio hardware or real time. The pure tests feed hand-built transcripts, language codes
 * and times to the helpers and compare the results with literal values. The others build a Screen,
 * adjust its fakes and call make(), which wires those fakes into a new view model. They then drive
 * the model and read back what the fakes recorded. Fake values that matter during start-up, such
 * as the mail counts or a held chat thread, have to be set before make().
 */
#include "features/assistant/data/assistant_chat_api.h"
#include "features/assistant/presentation/screen/assistant_screen_logic.h"
#include "features/assistant/presentation/screen/assistant_screen_view_model.h"
#include "l10n/localization.h"
#include "support/audio/fake_pcm_audio.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/test_registry.h"
#include "voice_session_fakes.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

TranscriptMessage line(const QString &role, const QString &text, const QString &itemId = {},
                       bool translator = false)
{
    TranscriptMessage m;
    m.role = role;
    m.text = text;
    m.itemId = itemId;
    m.inTranslator = translator;
    return m;
}

// Builds a message through the same fromJson path as parsed data. A null source leaves the
// metadata key out entirely, which stands for a typed message, while "voice" marks one that came
// from a voice session. The id is the same in every call, so tell messages apart by content.
MessageEntity stored(const QString &content, const char *source)
{
    Json json{{"id", "m1"}, {"conversationId", "ac1"}, {"senderId", "u1"},
              {"content", content.toStdString()}, {"sentAt", "2026-01-05T09:30:00.000Z"}};
    if (source)
        json["metadata"] = Json{{"source", source}};
    return MessageEntity::fromJson(json);
}

// The chat service: a fixed thread, turns answered "done", the log kept.
class ScreenFakeChatApi final : public QObject, public AssistantChatApi
{
    Q_OBJECT
public:
    // While true, getThread() suspends until released() is emitted. It is read once, when
    // getThread() runs, so set it before make(); clearing it later does not wake a waiting call.
    bool hold = false;
    QStringList texts;
    QCoro::Task<QString> getThread() override
    {
        // The await sees only an emission that happens after it has suspended, so a test must emit
        // released() once the request is already waiting.
        if (hold)
            co_await qCoro(this, &ScreenFakeChatApi::released);
        co_return u"ac1"_s;
    }
    QCoro::Task<AssistantTurnResult> textTurn(QString, Json, std::optional<QString> text,
                                              std::optional<Json>, std::optional<Json>) override
    {
        // Turns without text are answered but leave no trace in texts.
        if (text)
            texts << *text;
        co_return parseTurn(Json{{"status", "done"}});
    }
    QCoro::Task<> logEntries(QList<Json>) override { co_return; }
signals:
    void released();
};

// The screen over fakes: a scripted proxy connection, fake audio, a fake chat and mail.
struct Screen
{
    // Member order matters. devices is constructed from clock, so clock comes first. model comes
    // last and is therefore destroyed first, while the fakes it points to and the members its
    // callbacks reach through this still exist. For the same reason a Screen must not be copied or
    // moved after make().
    FakeClock clock;
    QTemporaryDir dir;
    FakeVoiceAudioDevices devices{clock};
    ScreenFakeChatApi api;
    // Non-owning pointers in order of creation. The code that called makeConnection owns each
    // connection, so an entry is valid only as long as that owner keeps it.
    QList<FakeRealtimeConnection *> sockets;
    // Answers for successive mail reads, taken from the front; once the list is empty, each read
    // gives 0.
    QList<qint64> mailCounts{3};
    Json uploadAnswer = Json::object();
    // When not empty, uploadFile throws this text instead of answering.
    QString uploadFailure;
    QStringList uploads;
    QList<std::pair<QString, SendMessageOptions>> sent;
    std::unique_ptr<AssistantScreenViewModel> model;

    AssistantScreenViewModel &make()
    {
        AssistantScreenViewDeps d;
        // An alias into d, so everything set through v has to be in place before d is moved into
        // the model below.
        AssistantScreenDeps &v = d.session;
        v.accessToken = [] { return std::optional<QString>(u"tok-secret"_s); };
        v.proxyBase = QUrl(u"https://api.example.test"_s);
        v.fetchProfile = []() -> QCoro::Task<Json> { co_return Json::object(); };
        v.makeConnection = [this]() -> std::unique_ptr<RealtimeVoiceConnection> {
            // The raw pointer is noted before ownership leaves with the returned unique_ptr, which
            // lets tests inspect the traffic later.
            auto c = std::make_unique<FakeRealtimeConnection>();
            sockets.append(c.get());
            return c;
        };
        v.audioDevices = &devices;
        v.clock = &clock;
        v.languageCode = [] { return u"en"_s; };
        v.systemPrompt = [](const QString &, bool, const std::optional<QString> &) {
            return u"prompt"_s;
        };
        v.tempDir = dir.path();
        d.chatApi = &api;
        d.uploadFile = [this](QString path) -> QCoro::Task<Json> {
            // Recorded before the failure check, so a failed upload still shows up in uploads.
            uploads << path;
            if (!uploadFailure.isEmpty())
                throw std::runtime_error(uploadFailure.toStdString());
            co_return Json(uploadAnswer);
        };
        d.sendFileMessage = [this](const QString &, const QString &content,
                                   const SendMessageOptions &options) {
            sent.append({content, options});
        };
        d.mailUnread = [this]() -> QCoro::Task<qint64> {
            co_return mailCounts.isEmpty() ? qint64(0) : mailCounts.takeFirst();
        };
        model = std::make_unique<AssistantScreenViewModel>(std::move(d));
        return *model;
    }
    bool chatReady()
    {
        // Runs the event loop while waiting, which lets the thread request finish. It gives false
        // after five seconds, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([&] { return model->chat()->state().conversationId.has_value(); },
                               5000);
    }
};

} // namespace

// The assistant screen's own rules: which voice lines wait for the chat, the translator's
// lines and flags, the painted geometry, mute, mail count and attachments.
class TstAssistantScreen : public QObject
{
    Q_OBJECT

private slots:
    void pendingLines_data()
    {
        // Column names and types must match the QFETCH calls in pendingLines(), which Qt Test runs
        // once per row added here.
        QTest::addColumn<QList<TranscriptMessage>>("transcript");
        QTest::addColumn<QList<MessageEntity>>("messages");
        QTest::addColumn<QStringList>("pending");
        const QList<MessageEntity> none;
        QTest::newRow("both roles")
            << QList{line(u"user"_s, u"hi"_s), line(u"assistant"_s, u"hello"_s)} << none
            << QStringList{u"user:hi"_s, u"assistant:hello"_s};
        // A lone ellipsis, whitespace and empty text are all dropped, yet the surviving " ok "
        // keeps its spaces: blankness decides whether a line counts but does not trim it.
        QTest::newRow("placeholder and blanks")
            << QList{line(u"assistant"_s, u"…"_s), line(u"user"_s, u"  \n"_s),
                     line(u"user"_s, u""_s), line(u"user"_s, u" ok "_s)}
            << none << QStringList{u"user: ok "_s};
        QTest::newRow("translator lines") << QList{line(u"user"_s, u"bonjour"_s, {}, true)}
                                          << none << QStringList{};
        QTest::newRow("other roles") << QList{line(u"system"_s, u"x"_s)} << none
                                     << QStringList{};
        // The stored voice message "hi" accounts for the user's line, so only the assistant's
        // "hello" still waits.
        QTest::newRow("stored from voice")
            << QList{line(u"user"_s, u"hi"_s), line(u"assistant"_s, u"hello"_s)}
            << QList{stored(u"hi"_s, "voice")} << QStringList{u"assistant:hello"_s};
        // The same text without the voice source does not count as the stored copy of a spoken
        // line.
        QTest::newRow("stored as typed text stays pending")
            << QList{line(u"user"_s, u"hi"_s)} << QList{stored(u"hi"_s, nullptr)}
            << QStringList{u"user:hi"_s};
        QTest::newRow("content must match exactly")
            << QList{line(u"user"_s, u"hi"_s)} << QList{stored(u"hi "_s, "voice")}
            << QStringList{u"user:hi"_s};
    }
    void pendingLines()
    {
        QFETCH(QList<TranscriptMessage>, transcript);
        QFETCH(QList<MessageEntity>, messages);
        QFETCH(QStringList, pending);
        QStringList got;
        // Role and text are joined into one string so that a row can state content and order as a
        // plain list.
        for (const PendingReplica &p : pendingReplicas(transcript, messages))
            got << p.role + u':' + p.text;
        QCOMPARE(got, pending);
    }

    void languages()
    {
        // A code without a flag in these checks is shown in upper case; empty and absent codes
        // both give an empty string.
        QCOMPARE(langDisplay(u"sv"_s), u"SV"_s);
        QCOMPARE(langDisplay(u""_s), QString());
        QCOMPARE(langDisplay(std::nullopt), QString());
        QCOMPARE(langDisplay(u"ru"_s), u"🇷🇺"_s);
        QCOMPARE(langDisplay(u"en"_s), u"🇬🇧"_s);
        QCOMPARE(langDisplay(u"zh"_s), u"🇨🇳"_s);
        const std::optional<QString> a(u"ru"_s), b(u"en"_s);
        // With the pair ru/en, ru gives en and en gives ru. A language outside the pair, de, falls
        // to the first one, and if that is absent the result is absent too, even though the second
        // is set.
        QCOMPARE(otherLang(std::nullopt, a, b), std::nullopt);
        QCOMPARE(otherLang(u"ru"_s, a, b), b);
        QCOMPARE(otherLang(u"en"_s, a, b), a);
        QCOMPARE(otherLang(u"de"_s, a, b), a);
        QCOMPARE(otherLang(u"de"_s, std::nullopt, b), std::nullopt);
    }

    // Pairs show their answer only when it has text; answers of pairs are not repeated; an
    // assistant line without an item id is not shown.
    void translatorLines()
    {
        // Makes a translator line of the user's; an empty paired argument leaves pairedItemId
        // unset, as for a phrase with no answer yet.
        auto user = [](const QString &text, const QString &lang, const QString &paired) {
            TranscriptMessage m = line(u"user"_s, text, u"user:"_s + text, true);
            m.originalLang = lang;
            if (!paired.isEmpty())
                m.pairedItemId = paired;
            return m;
        };
        const QList<TranscriptMessage> transcript{
            user(u"привет"_s, u"ru"_s, u"ai:1"_s),
            line(u"assistant"_s, u"hello"_s, u"ai:1"_s, true),
            user(u"how"_s, u"en"_s, u"ai:2"_s),
            line(u"assistant"_s, u""_s, u"ai:2"_s, true),
            user(u"alone"_s, u"sv"_s, {}),
            line(u"assistant"_s, u"note"_s, u"ai:3"_s, true),
            line(u"assistant"_s, u"no id"_s, {}, true),
        };
        // Seven lines become four rows. "hello" is folded into the row of "привет" through ai:1
        // and takes the flag of the other language. The empty ai:2 leaves both answer and flag
        // blank. "note" has an id no user line refers to, so it gets its own row, and the line
        // without an id disappears.
        const QList<TranslatorRow> rows = translatorRows(transcript, u"ru"_s, u"en"_s);
        const QList<TranslatorRow> expected{
            {true, u"привет"_s, u"🇷🇺"_s, u"hello"_s, u"🇬🇧"_s},
            {true, u"how"_s, u"🇬🇧"_s, {}, {}},
            {true, u"alone"_s, u"SV"_s, {}, {}},
            {false, u"note"_s, {}, {}, {}},
        };
        QCOMPARE(rows, expected);
    }

    void geometry()
    {
        // The angle grows by 252 degrees per second and stays within one turn: 504 - 360 = 144
        // after two seconds.
        QCOMPARE(connectingRingAngle(0), 0.0);
        QVERIFY(qFuzzyCompare(connectingRingAngle(1), 252.0));
        QVERIFY(qFuzzyCompare(connectingRingAngle(2), 144.0)); // 504° wraps
        QCOMPARE(connectingRingRadius(72), 32.0);

        // At t = 0 the rings sit at phases 0, 0.33, 0.66 of a 200-wide orb area.
        const QList<WaveRing> start = speakingWave(0, 200);
        QCOMPARE(start.size(), 3);
        // For a width of 200 the radius runs from 60 to 100 with the phase, while the opacity
        // falls from 0.45 towards 0. The second ring, at phase 0.33, has radius 73.2.
        QVERIFY(qFuzzyCompare(start[0].radius, 60.0));
        QVERIFY(qFuzzyCompare(start[0].opacity, 0.45));
        QVERIFY(qFuzzyCompare(start[1].radius, 60 + 0.33 * 40));
        QVERIFY(qFuzzyCompare(start[2].opacity, (1 - 0.66) * 0.45));
        QCOMPARE(start[1].color, QColor(0xA855F7));
        // One second later the first ring is at phase 0.9; the third has wrapped to 0.56.
        const QList<WaveRing> later = speakingWave(1, 200);
        QVERIFY(qFuzzyCompare(later[0].radius, 60 + 0.9 * 40));
        // The third ring started at 0.66, and 0.66 + 0.9 = 1.56 wraps to 0.56, giving a radius of
        // 82.4.
        QVERIFY(qFuzzyCompare(later[2].radius, 60 + 0.56 * 40));

        QVERIFY(qFuzzyCompare(listeningGlowOpacity(0), 0.16));
        QVERIFY(qFuzzyCompare(listeningGlowOpacity(M_PI / 2.4), 0.20));
        // With the flag set only half of the growth is applied: 1 + 0.18 / 2 = 1.09. Without it
        // the scale stays at exactly 1.
        QVERIFY(qFuzzyCompare(orbScale(1.18, true), 1.09));
        QCOMPARE(orbScale(1.18, false), 1.0);
    }

    // Muting clears the proxy's input once; unmuting sends nothing.
    void muteClearsOnce()
    {
        Screen s;
        s.make();
        QCOMPARE(runToEnd(s.model->session()->connectSession()), QString());
        QVERIFY(!s.sockets.isEmpty());
        FakeRealtimeConnection *ws = s.sockets.last();
        // Taken after connecting, so messages sent while the session was set up are left out of
        // the comparison.
        const qsizetype before = ws->sent.size();
        s.model->session()->toggleMute();
        s.model->session()->toggleMute();
        QCOMPARE(ws->types().mid(before), QStringList{u"input_audio_buffer.clear"_s});
    }

    // The count is read at once and every minute; the same count again changes nothing; a
    // failure keeps the old one.
    void mailCount()
    {
        Screen s;
        // The first 3 is used up by the read at start, the second by the first refresh, and 5 by
        // the next one.
        s.mailCounts = {3, 3, 5};
        s.make();
        QTRY_COMPARE(s.model->mailUnread(), 3);
        // Attached only after the first count has arrived, so that initial change is not among the
        // signals counted.
        QSignalSpy changed(s.model.get(), &AssistantScreenViewModel::mailUnreadChanged);
        s.clock.advance(AssistantScreenViewModel::kMailRefreshMs);
        QCoreApplication::processEvents();
        // Proves that the refresh really took its 3; without this check, zero change signals could
        // just mean that no read had happened.
        QVERIFY(s.mailCounts == QList<qint64>{5});
        QCOMPARE(changed.size(), 0);
        s.clock.advance(AssistantScreenViewModel::kMailRefreshMs);
        QTRY_COMPARE(s.model->mailUnread(), 5);
        QCOMPARE(changed.size(), 1);
    }

    // No picker before the chat knows its conversation, nor during an upload.
    void attachNeedsConversation()
    {
        Screen s;
        s.api.hold = true;
        s.make();
        QSignalSpy picks(s.model.get(), &AssistantScreenViewModel::pickFile);
        s.model->attachFile();
        QCOMPARE(picks.size(), 0);
        // Lets the suspended getThread() return its id; chatReady() then waits until the chat
        // state holds it.
        emit s.api.released();
        QVERIFY(s.chatReady());
        s.model->attachFile();
        QCOMPARE(picks.size(), 1);
    }

    void upload_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<qint64>("fileSize"); // -1: none
        QTest::newRow("named by the service")
            << uR"({"fileName":"report.pdf","fileUrl":"https://f/x","fileSize":12})"_s << QString()
            << u"report.pdf"_s << false << qint64(12);
        // With no name in the answer, the last part of the local path is used, here notes.txt.
        QTest::newRow("without fileName") << uR"({"fileUrl":"https://f/y"})"_s << QString()
                                          << u"notes.txt"_s << false << qint64(-1);
        // A size the service sends as a float: its fraction dropped, and one beyond any integer
        // left out instead of an undefined cast.
        QTest::newRow("size with a fraction")
            << uR"({"fileUrl":"https://f/z","fileSize":12.7})"_s << QString() << u"notes.txt"_s
            << false << qint64(12);
        QTest::newRow("size beyond any integer")
            << uR"({"fileUrl":"https://f/z","fileSize":1e300})"_s << QString() << u"notes.txt"_s
            << false << qint64(-1);
        // The answer is still valid JSON because upload() parses it for every row, even though the
        // fake throws before using it.
        QTest::newRow("failed") << u"{}"_s << u"HTTP 500"_s << QString() << true << qint64(-1);
    }
    void upload()
    {
        QFETCH(QString, answer);
        QFETCH(QString, failure);
        QFETCH(QString, name);
        QFETCH(bool, notice);
        QFETCH(qint64, fileSize);
        Screen s;
        s.uploadAnswer = Json::parse(answer.toStdString());
        s.uploadFailure = failure;
        s.make();
        QVERIFY(s.chatReady());
        QSignalSpy notices(s.model.get(), &AssistantScreenViewModel::notice);
        // Only a path is formed and no file is created there; the fake uploadFile just records the
        // string.
        const QString path = s.dir.filePath(u"notes.txt"_s);
        QCOMPARE(runToEnd(s.model->upload(path)), QString());
        QCOMPARE(s.uploads, QStringList{path});
        // Checked before the two outcomes split, so the busy flag has to be cleared after a
        // failure as well as after a success.
        QVERIFY(!s.model->uploading());
        if (notice) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices[0][0].toString(),
                     Localization::instance().current().assistantError());
            // A failed upload must leave neither a file message nor a turn telling the assistant
            // about one.
            QVERIFY(s.sent.isEmpty());
            QVERIFY(s.api.texts.isEmpty());
            return;
        }
        QCOMPARE(notices.size(), 0);
        QCOMPARE(s.sent.size(), 1);
        QCOMPARE(s.sent[0].first, name);
        QCOMPARE(s.sent[0].second.fileName, name);
        // Turns the table's -1 into an absent size; a real size such as 12 is compared as it is.
        QCOMPARE(s.sent[0].second.fileSize,
                 fileSize < 0 ? std::nullopt : std::optional<qint64>(fileSize));
        // The note reaches the chat as a text turn that may complete after upload() does, hence
        // the retrying compare.
        QTRY_COMPARE(s.api.texts, QStringList{attachedFileNote(name)});
        // The line above builds its expected value with attachedFileNote() itself, so this one
        // pins the literal wording and the place of the name.
        QVERIFY(s.api.texts[0].startsWith(u"Я прикрепил файл «"_s + name + u"»."_s));
    }
};

ORVEL_TEST(TstAssistantScreen)
#include "tst_assistant_screen.moc"

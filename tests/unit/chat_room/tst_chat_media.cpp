#include "core/api/media_hosts.h"
#include "core/utils/wakeup.h"
#include "core/media/url_file_cache.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/media_rules.h"
#include "features/messenger/presentation/chat_room/voice_recorder.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// An audio player that records what it was told.
class FakeAudioPlayer final : public AudioMessagePlayer
{
public:
    QStringList calls;
    void play(const QString &url) override { calls << QStringLiteral("play ") + url; }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void seek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void stop() override { calls << QStringLiteral("stop"); }
    void setPlaybackRate(double rate) override { calls << QStringLiteral("rate %1").arg(rate); }
};

// A microphone that answers at once, or holds its start until released.
class FakeRecorder final : public VoiceRecorder
{
public:
    bool granted = true;
    bool input = true;
    bool startFails = false;
    bool holdStart = false;
    bool recording = false;
    QString path;
    QList<double> levels; // handed out one per call
    QStringList calls;
    Wakeup m_startReleased;

    QCoro::Task<bool> hasPermission() override { co_return granted; }
    bool hasInput() const override { return input; }
    QCoro::Task<bool> start(QString p) override
    {
        calls << QStringLiteral("start");
        path = p;
        while (holdStart)
            co_await m_startReleased.next();
        if (startFails)
            co_return false;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("m4a-bytes");
        recording = true;
        co_return true;
    }
    void releaseStart()
    {
        holdStart = false;
        m_startReleased.raise();
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        calls << QStringLiteral("stop");
        if (!std::exchange(recording, false))
            co_return std::nullopt;
        co_return path;
    }
    std::optional<double> takeLevelDbfs() override
    {
        if (levels.isEmpty())
            return std::nullopt;
        return levels.takeFirst();
    }
};

} // namespace

// The media rules: document types, sizes, durations, waveforms, names of copies and what
// may be fetched or started.
class TstChatMediaRules : public QObject
{
    Q_OBJECT
private slots:
    void documentTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("pdf capitals") << "REPORT.PDF" << "picture_as_pdf" << QRgb(0xFFE53935);
        QTest::newRow("docx") << "a.b.docx" << "description" << QRgb(0xFF1565C0);
        QTest::newRow("xls") << "t.xls" << "table_chart" << QRgb(0xFF2E7D32);
        QTest::newRow("pptx") << "s.pptx" << "slideshow" << QRgb(0xFFEF6C00);
        QTest::newRow("7z") << "x.7z" << "folder_zip" << QRgb(0xFF6A1B9A);
        QTest::newRow("ogg") << "v.Ogg" << "audio_file" << QRgb(0xFF00838F);
        QTest::newRow("no dot") << "README" << "insert_drive_file" << QRgb(0xFF455A64);
        QTest::newRow("trailing dot") << "pdf." << "insert_drive_file" << QRgb(0xFF455A64);
    }
    void documentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QRgb, color);
        const media::DocumentType t = media::documentType(name);
        QCOMPARE(t.icon, icon);
        QCOMPARE(t.color.rgba(), color);
    }

    void labels()
    {
        QCOMPARE(media::sizeLabel(1023), u"1 KB");
        QCOMPARE(media::sizeLabel(1048576), u"1.0 MB");
        QCOMPARE(media::sizeLabel(300), u"0 KB");
        QCOMPARE(media::sizeLabel(std::nullopt), QString());
        QCOMPARE(media::formatDuration(187000), u"03:07");
        QCOMPARE(media::formatDuration(3723000), u"1:02:03");
        QCOMPARE(media::formatDuration(0), u"00:00");
        QCOMPARE(media::formatClock(7000), u"0:07");
        QCOMPARE(media::formatClock(750000), u"12:30");
        QCOMPARE(media::playedShare(500, 0), 0.0);
        QCOMPARE(media::playedShare(30500, 61000), 0.5);
        QCOMPARE(media::playedShare(70000, 61000), 1.0);
    }

    void amplitudes_data()
    {
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<double>("value");
        QTest::newRow("full scale") << 0.0 << 1.0;
        QTest::newRow("above full") << 3.0 << 1.0;
        QTest::newRow("half") << -22.5 << 0.5;
        QTest::newRow("floor") << -45.0 << 0.0;
        QTest::newRow("silence") << -160.0 << 0.0;
    }
    void amplitudes()
    {
        QFETCH(double, dbfs);
        QFETCH(double, value);
        QCOMPARE(media::amplitudeFromDbfs(dbfs), value);
    }

    // None stays none; 28 are kept; 29 give the larger of each neighbouring pair (the first
    // bar's span is one sample, so the pairs shift by one).
    void waveforms()
    {
        QCOMPARE(media::recordedWaveform({}), QList<double>());
        QList<double> kept;
        for (int i = 0; i < 28; ++i)
            kept << i / 28.0;
        QCOMPARE(media::recordedWaveform(kept), kept);
        QList<double> samples;
        for (int i = 0; i < 29; ++i)
            samples << (i % 2 ? 0.9 : 0.1);
        const QList<double> bars = media::recordedWaveform(samples);
        QCOMPARE(bars.size(), 28);
        for (double b : bars)
            QCOMPARE(b, 0.9); // every span holds an odd sample
        QList<double> rising;
        for (int i = 0; i < 29; ++i)
            rising << i / 29.0;
        const QList<double> peaks = media::recordedWaveform(rising);
        for (int i = 0; i < 28; ++i)
            QCOMPARE(peaks[i], rising[i + 1]);

        const QList<double> a = media::placeholderWaveform(QStringLiteral("https://x.test/v.m4a"));
        QCOMPARE(a.size(), 28);
        QCOMPARE(media::placeholderWaveform(QStringLiteral("https://x.test/v.m4a")), a);
        QVERIFY(media::placeholderWaveform(QStringLiteral("https://x.test/w.m4a")) != a);
        for (double v : a)
            QVERIFY(v >= 0.15 && v <= 1.0);
        // Jenkins' reference value for "a".
        QCOMPARE(media::oneAtATimeHash(QStringLiteral("a")), 0xca2e9442u);

        // The painter: at progress 0 only the first bar is played.
        QVERIFY(media::barPlayed(0, 28, 0));
        QVERIFY(!media::barPlayed(1, 28, 0));
        QVERIFY(media::barPlayed(14, 28, 0.5));
        QVERIFY(!media::barPlayed(15, 28, 0.5));
    }

    void namesAndAddresses()
    {
        QCOMPARE(media::extensionOf(QStringLiteral("https://h.test/v/clip.MOV?x=1"), QStringLiteral("mp4")), u"mov");
        QCOMPARE(media::extensionOf(QStringLiteral("https://h.test/v/clip"), QStringLiteral("mp4")), u"mp4");
        QCOMPARE(media::extensionOf(QStringLiteral("https://h.test/a.b/clip?f=x.y/z"), QStringLiteral("mp4")), u"mp4");
        QCOMPARE(media::extensionOf(QStringLiteral("https://h.test/clip.toolong"), QStringLiteral("mp4")), u"mp4");
        QVERIFY(!media::isLaunchable(QStringLiteral("setup.SH")));
        QVERIFY(!media::isLaunchable(QStringLiteral("x.AppImage")));
        QVERIFY(media::isLaunchable(QStringLiteral("report.pdf")));
        // Web pages, scripts and packages are not documents: shown in their folder too.
        for (const char *name : {"page.html", "tool.py", "app.deb", "logo.svg", "report.pdf ", "noext"})
            QVERIFY2(!media::isLaunchable(QString::fromLatin1(name)), name);
        QVERIFY(media::isFetchable(QStringLiteral("https://h.test/a")));
        QVERIFY(!media::isFetchable(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!media::isFetchable(QStringLiteral("https://u:p@h.test/a")));
        QVERIFY(!media::isFetchable(QStringLiteral("/files/relative")));
    }

    // Saving to the gallery copies under a new name and never replaces a file.
    void galleryCopies()
    {
        QTemporaryDir dir;
        const QString pictures = dir.filePath(QStringLiteral("Pictures"));
        const QString source = dir.filePath(QStringLiteral("save_img_1.png"));
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(source));
        const QString first = saveToGalleryFolder(source, pictures, QStringLiteral("OrvelID_x"));
        const QString second = saveToGalleryFolder(source, pictures, QStringLiteral("OrvelID_x"));
        QCOMPARE(QFileInfo(first).fileName(), u"OrvelID_x.png");
        QCOMPARE(QFileInfo(second).fileName(), u"OrvelID_x (1).png");
        QCOMPARE(QImage(first).size(), QSize(4, 3));
    }
};

// The media views over a fake environment: documents, the recording and voice-note players,
// the video player's controls and voice notes recorded in a room.
// A room "c1" over fake messenger and realtime sides.
struct FakeRoom
{
    explicit FakeRoom(Clock &clock)
        : room(ChatRoomController::Deps{.messenger = &messenger, .realtime = &realtime, .clock = &clock},
               ChatRoomController::Params{QStringLiteral("c1")})
    {
    }
    FakeRoomMessenger messenger;
    FakeRoomRealtime realtime;
    ChatRoomController room;
};

class TstChatMediaViews : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    QTemporaryDir m_dir;
    QStringList m_opened;
    QStringList m_folders;
    QStringList m_downloads;
    QList<FakeAudioPlayer *> m_players;
    // Downloads: each waits until the test finishes it.
    struct Pending
    {
        QString url;
        QString path;
        UrlFileCache::Progress progress;
        std::function<void(bool)> finish;
        std::shared_ptr<Wakeup> gate = std::make_shared<Wakeup>();
        std::shared_ptr<int> result = std::make_shared<int>(-1);
    };
    QList<std::shared_ptr<Pending>> m_pending;
    QString m_cacheError;
    // Each fetch of the cache and each download: "<address> <size asked for, or none>".
    QStringList m_asked;
    // Whether the desktop has programs for files and folders.
    bool m_programs = true;

    static QString asked(const QString &url, std::optional<qint64> expected)
    {
        return url + u' ' + (expected ? QString::number(*expected) : QStringLiteral("none"));
    }

    std::shared_ptr<ChatMediaEnv> env()
    {
        auto e = std::make_shared<ChatMediaEnv>();
        e->tempDir = m_dir.path();
        e->clock = &m_clock;
        e->openFile = [this](const QString &path) {
            m_opened << path;
            return m_programs;
        };
        e->showFolder = [this](const QString &folder) {
            m_folders << folder;
            return m_programs;
        };
        e->download = [this](QString url, QString path, UrlFileCache::Progress progress,
                             std::optional<qint64> expected) -> QCoro::Task<> {
            m_downloads << url;
            m_asked << asked(url, expected);
            auto p = std::make_shared<Pending>();
            p->url = url;
            p->path = path;
            p->progress = std::move(progress);
            // The gate lives with the pending entry, not in this frame, which ends while the
            // gate's signal is still being sent.
            p->finish = [gate = p->gate, result = p->result](bool success) {
                *result = success ? 1 : 0;
                gate->raise();
            };
            m_pending << p;
            while (*p->result < 0)
                co_await p->gate->next();
            const bool ok = *p->result == 1;
            if (!ok)
                throw std::runtime_error("connection reset");
            // As long as its message says: a shorter copy would be fetched again.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(int(expected.value_or(4)), 'd'));
        };
        e->cachedFile = [this](QString url, UrlFileCache::Progress,
                               std::optional<qint64> expected) -> QCoro::Task<QString> {
            m_asked << asked(url, expected);
            if (!m_cacheError.isEmpty())
                throw std::runtime_error(m_cacheError.toStdString());
            co_return m_dir.filePath(QStringLiteral("cached_") + url.section(u'/', -1));
        };
        e->fetchAnew = [this](QString url, std::optional<qint64> expected) -> QCoro::Task<QString> {
            m_asked << asked(url, expected);
            if (!m_cacheError.isEmpty())
                throw std::runtime_error(m_cacheError.toStdString());
            co_return m_dir.filePath(QStringLiteral("cached_") + url.section(u'/', -1));
        };
        e->makePlayer = [this] {
            auto p = std::make_unique<FakeAudioPlayer>();
            m_players << p.get();
            return p;
        };
        return e;
    }

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    void init()
    {
        m_opened.clear();
        m_folders.clear();
        m_downloads.clear();
        m_pending.clear();
        m_players.clear();
        m_cacheError.clear();
        m_asked.clear();
        m_programs = true;
    }

    // Without a length the ring stays at 0 until the end; with one it follows; the copy is
    // opened once complete and the next tap opens it without a download.
    void documentDownloads()
    {
        auto e = env();
        DocumentOpener doc(e, QStringLiteral("https://h.test/1/d.pdf"), QStringLiteral("Договор 2024.pdf"), 52431);
        QCOMPARE(doc.sizeLabel(), u"51 KB");
        doc.open();
        QTRY_COMPARE(m_pending.size(), 1);
        QVERIFY(doc.downloading());
        m_pending[0]->progress(500, -1);
        QCOMPARE(doc.percent(), 0);
        m_pending[0]->progress(900, -1);
        QCOMPARE(doc.percent(), 0);
        m_pending[0]->finish(true);
        QTRY_COMPARE(m_opened, QStringList{doc.localPath()});
        QVERIFY(!doc.downloading());
        QVERIFY(doc.localPath().startsWith(m_dir.path() + QStringLiteral("/messenger_files/")));
        // The copy the user meets in its folder carries the name the sender gave it.
        QCOMPARE(QFileInfo(doc.localPath()).fileName(), QStringLiteral("Договор 2024.pdf"));

        doc.open();
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(m_downloads.size(), 1);

        DocumentOpener sized(e, QStringLiteral("https://h.test/2/d.pdf"), QStringLiteral("Договор 2024.pdf"), 1000);
        sized.open();
        QTRY_COMPARE(m_pending.size(), 2);
        m_pending[1]->progress(250, 1000);
        QCOMPARE(sized.percent(), 25);
        m_pending[1]->finish(true);
        // Same name, other address: its own copy.
        QTRY_COMPARE(m_opened.size(), 3);
        QVERIFY(m_opened[2] != m_opened[0]);
    }

    // A failed download shows the error with Retry, leaves no copy, and Retry fetches again.
    // A shell script is never started: its folder is shown.
    void documentFailureAndScripts()
    {
        auto e = env();
        DocumentOpener doc(e, QStringLiteral("https://h.test/1/a.pdf"), QStringLiteral("a.pdf"), std::nullopt);
        QSignalSpy failed(&doc, &DocumentOpener::failed);
        doc.open();
        QTRY_COMPARE(m_pending.size(), 1);
        m_pending[0]->finish(false);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), u"File download error");
        QCOMPARE(failed[0][1].toString(), u"Retry");
        QVERIFY(!doc.downloading());
        QVERIFY(m_opened.isEmpty());
        doc.open();
        QTRY_COMPARE(m_pending.size(), 2);
        m_pending[1]->finish(true);
        QTRY_COMPARE(m_opened.size(), 1);

        DocumentOpener script(e, QStringLiteral("https://h.test/1/run.sh"), QStringLiteral("run.sh"), 10);
        script.open();
        QTRY_COMPARE(m_pending.size(), 3);
        m_pending[2]->finish(true);
        QTRY_COMPARE(m_folders.size(), 1);
        QCOMPARE(m_folders[0], QFileInfo(script.localPath()).absolutePath());
        QCOMPARE(m_opened.size(), 1);

        DocumentOpener local(e, QStringLiteral("file:///etc/passwd"), QStringLiteral("passwd"), 10);
        QSignalSpy localFailed(&local, &DocumentOpener::failed);
        local.open();
        QTRY_COMPARE(localFailed.size(), 1);
        QCOMPARE(m_downloads.size(), 3);

        // A local-network address is refused as what it is, without a Retry that could not
        // change it (it said "File download error"), and nothing is fetched.
        DocumentOpener lan(e, QStringLiteral("http://192.168.1.10/a.pdf"), QStringLiteral("a.pdf"), 10);
        QSignalSpy lanFailed(&lan, &DocumentOpener::failed);
        QSignalSpy lanNotice(&lan, &DocumentOpener::notice);
        lan.open();
        QTRY_COMPARE(lanNotice.size(), 1);
        QCOMPARE(lanNotice[0][0].toString(),
                 u"This file is on a local network address and is not downloaded");
        QCOMPARE(lanFailed.size(), 0);
        QVERIFY(!lan.downloading());
        QCOMPARE(m_downloads.size(), 3);
    }

    // A complete file that no program opens, or whose folder cannot be shown, is not a
    // download error (it said "File download error" with Retry, or nothing): the user is told
    // where the file is.
    void documentWithoutProgram()
    {
        auto e = env();
        m_programs = false;
        // Addresses of their own: the copies of the tests before are still in the cache.
        DocumentOpener doc(e, QStringLiteral("https://h.test/3/a.pdf"), QStringLiteral("a.pdf"), 4);
        QSignalSpy failed(&doc, &DocumentOpener::failed);
        QSignalSpy notice(&doc, &DocumentOpener::notice);
        doc.open();
        QTRY_COMPARE(m_pending.size(), 1);
        m_pending[0]->finish(true);
        QTRY_COMPARE(notice.size(), 1);
        const QString folder = QDir::toNativeSeparators(QFileInfo(doc.localPath()).absolutePath());
        QCOMPARE(notice[0][0].toString(), QStringLiteral("No program opened the file. It is in: ") + folder);
        QCOMPARE(failed.size(), 0);

        DocumentOpener script(e, QStringLiteral("https://h.test/3/run.sh"), QStringLiteral("run.sh"), 4);
        QSignalSpy scriptNotice(&script, &DocumentOpener::notice);
        script.open();
        QTRY_COMPARE(m_pending.size(), 2);
        m_pending[1]->finish(true);
        QTRY_COMPARE(scriptNotice.size(), 1);
        // Each address has a folder of its own, holding the file under its own name.
        const QString scriptFolder = QDir::toNativeSeparators(QFileInfo(script.localPath()).absolutePath());
        QCOMPARE(scriptNotice[0][0].toString(), QStringLiteral("The file is in: ") + scriptFolder);
        QVERIFY(!m_opened.contains(script.localPath()));
    }

    // A reordering control never reaches the shown name.
    void documentNameShown()
    {
        DocumentOpener doc(env(), QStringLiteral("https://h.test/1/x"),
                           QStringLiteral("invoice\u202Efdp.desktop"), 4);
        QCOMPARE(doc.fileName(), u"invoicefdp.desktop");
        QCOMPARE(doc.icon(), u"insert_drive_file");
    }

    void recordingPlayer()
    {
        auto e = env();
        RecordingPlayer player(e, QStringLiteral("https://h.test/rec/call.mp3"));
        QCOMPARE(player.timeLabel(), u"–:––");
        player.seek(0.5); // the length is unknown: nothing happens
        player.toggle();
        QTRY_VERIFY(player.playing());
        FakeAudioPlayer *audio = m_players.value(0);
        QVERIFY(audio);
        QCOMPARE(audio->calls.value(0), QStringLiteral("play ") + QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("cached_call.mp3"))).toString());
        emit audio->durationChanged(61000);
        player.seek(0.5);
        QCOMPARE(audio->calls.last(), u"seek 30500");
        QCOMPARE(player.timeLabel(), u"0:30 / 1:01");
        player.toggle();
        QCOMPARE(audio->calls.last(), u"pause");
        QCOMPARE(player.timeLabel(), u"0:30 / 1:01"); // paused keeps its position
        player.toggle();
        QCOMPARE(audio->calls.last(), u"resume"); // resumes where it paused
        emit audio->completed();
        QCOMPARE(player.timeLabel(), u"1:01 / 1:01");

        m_cacheError = QString(100, u'x');
        QSignalSpy notices(&player, &RecordingPlayer::notice);
        player.download();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), QStringLiteral("Ошибка: ") + QString(80, u'x'));
        QVERIFY(!player.downloading());
    }

    // A recording or voice note that cannot play (no sound output, an unreadable file, an
    // address that is not fetched) says so instead of staying silent, and plays again later.
    void playersSayWhenTheyCannotPlay()
    {
        auto e = env();
        const QString cannot = Localization::instance().current().recordingCannotPlay();
        RecordingPlayer recording(e, QStringLiteral("https://h.test/rec/a.mp3"));
        VoiceNotePlayer voice(e, QStringLiteral("https://h.test/v/a.m4a"), {});
        QSignalSpy recordingNotices(&recording, &RecordingPlayer::notice);
        QSignalSpy voiceNotices(&voice, &VoiceNotePlayer::notice);
        recording.toggle();
        voice.toggle();
        QTRY_VERIFY(recording.playing() && voice.playing());
        for (FakeAudioPlayer *audio : m_players)
            emit audio->failed(QStringLiteral("no sound output"));
        QCOMPARE(recordingNotices.size(), 1);
        QCOMPARE(recordingNotices[0][0].toString(), cannot);
        QCOMPARE(voiceNotices.size(), 1);
        QCOMPARE(voiceNotices[0][0].toString(), cannot);
        QVERIFY(!recording.playing() && !recording.loading() && !voice.playing());
        for (FakeAudioPlayer *audio : m_players)
            QCOMPARE(audio->calls.last(), u"stop");
        // The next tap starts from the beginning again.
        recording.toggle();
        QTRY_VERIFY(recording.playing());
        QVERIFY(m_players[0]->calls.last().startsWith(u"play "));

        RecordingPlayer local(e, QStringLiteral("file:///etc/passwd"));
        VoiceNotePlayer localVoice(e, QStringLiteral("file:///etc/passwd"), {});
        QSignalSpy localNotices(&local, &RecordingPlayer::notice);
        QSignalSpy localVoiceNotices(&localVoice, &VoiceNotePlayer::notice);
        local.toggle();
        localVoice.toggle();
        QTRY_COMPARE(localNotices.size(), 1);
        QTRY_COMPARE(localVoiceNotices.size(), 1);
        QCOMPARE(localVoiceNotices[0][0].toString(), cannot);
        QVERIFY(!local.loading() && !localVoice.playing());
    }

    // The chip switched while paused takes effect at the next play, while playing at once.
    void voiceNotePlayer()
    {
        auto e = env();
        VoiceNotePlayer note(e, QStringLiteral("https://h.test/v.m4a"), {});
        QCOMPARE(note.waveform(), media::placeholderWaveform(QStringLiteral("https://h.test/v.m4a")));
        QCOMPARE(note.timeLabel(), u"0:00");
        QCOMPARE(note.progress(), 0.0);
        note.toggleSpeed();
        QCOMPARE(note.speedLabel(), u"2×");
        QVERIFY(m_players.isEmpty());
        note.toggle();
        QTRY_VERIFY(note.playing());
        FakeAudioPlayer *audio = m_players.value(0);
        QCOMPARE(audio->calls.value(1), u"rate 2");
        note.toggleSpeed();
        QCOMPARE(audio->calls.last(), u"rate 1");
        emit audio->durationChanged(12000);
        emit audio->positionChanged(3000);
        QCOMPARE(note.timeLabel(), u"0:03");
        QCOMPARE(note.progress(), 0.25);

        VoiceNotePlayer own(e, QStringLiteral("https://h.test/w.m4a"), {0.2, 0.4});
        QCOMPARE(own.waveform(), (QList<double>{0.2, 0.4}));
    }

    // The list's players and openers belong to the room's media: QML's collector leaves them
    // alone, a row made again gets the same object, and they go with the room.
    void viewObjectsStayWithTheRoom()
    {
        FakeRoom fake(m_clock);
        ChatRoomController &room = fake.room;
        auto media = std::make_unique<ChatRoomMedia>(env(), room);
        QJSEngine js;
        QJSEngine::setObjectOwnership(media.get(), QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("media"), js.newQObject(media.get()));
        const auto made = [&](const QString &call) {
            const QJSValue v = js.evaluate(call);
            if (v.isError())
                qWarning() << v.toString();
            return QPointer<QObject>(v.toQObject());
        };
        const QPointer<QObject> voice = made(QStringLiteral("media.voicePlayer('https://h.test/v.m4a', 'm1')"));
        const QPointer<QObject> recording = made(QStringLiteral("media.recordingPlayer('https://h.test/r.mp3')"));
        const QPointer<QObject> document = made(QStringLiteral("media.document('https://h.test/a.pdf', 'a.pdf', 10)"));
        QVERIFY(voice && recording && document);
        js.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(voice && recording && document);
        QCOMPARE(made(QStringLiteral("media.voicePlayer('https://h.test/v.m4a', 'm1')")), voice);
        QVERIFY(made(QStringLiteral("media.voicePlayer('https://h.test/v.m4a', 'm2')")) != voice);
        QCOMPARE(made(QStringLiteral("media.recordingPlayer('https://h.test/r.mp3')")), recording);
        QCOMPARE(made(QStringLiteral("media.document('https://h.test/a.pdf', 'a.pdf', 10)")), document);
        media.reset();
        QVERIFY(!voice && !recording && !document);
    }

    // A message's file is fetched with the size the message gives: without it a chunked answer
    // the server cut can come back from the network as whole and be kept so. None where the
    // message gives none (or 0).
    void playersAskWithTheMessageSize_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size"); // the message's; -1 none
        QTest::addColumn<QString>("expected");
        QTest::newRow("voice note") << "audio" << qint64(5000) << "5000";
        QTest::newRow("voice note without size") << "audio" << qint64(-1) << "none";
        QTest::newRow("voice note of size 0") << "audio" << qint64(0) << "none";
        QTest::newRow("video note") << "video_note" << qint64(5000) << "5000";
        QTest::newRow("video note without size") << "video_note" << qint64(-1) << "none";
        QTest::newRow("video") << "video" << qint64(5000) << "5000";
        QTest::newRow("video without size") << "video" << qint64(-1) << "none";
        QTest::newRow("video's first frame") << "thumbnail" << qint64(5000) << "5000";
        QTest::newRow("picture saved") << "image" << qint64(5000) << "5000";
        QTest::newRow("picture without size saved") << "image" << qint64(-1) << "none";
    }
    void playersAskWithTheMessageSize()
    {
        QFETCH(QString, type);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        MediaHosts::instance().setServiceOrigins({QStringLiteral("https://h.test")});
        const auto forget = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        FakeRoom fake(m_clock);
        FakeRoomMessenger &messenger = fake.messenger;
        ChatRoomController &room = fake.room;
        room.open();
        const QString url = QStringLiteral("https://h.test/f/m1.bin");
        MessageEntity m;
        m.id = QStringLiteral("m1");
        m.conversationId = QStringLiteral("c1");
        m.senderId = QStringLiteral("u2");
        m.fileUrl = url;
        m.fileType = type == u"thumbnail" ? QStringLiteral("video") : type;
        if (size >= 0)
            m.fileSize = size;
        MessengerState state = messenger.current;
        state.messages.insert(QStringLiteral("c1"), {m});
        messenger.publish(state);
        QTRY_COMPARE(room.messageCount(), 1);

        auto e = env();
        std::unique_ptr<QObject> page;
        e->pushPage = [&](const QString &, const QVariantMap &,
                          std::function<std::unique_ptr<QObject>()> make) { page = make(); };
        // The fetch fails: what matters is what was asked.
        m_cacheError = QStringLiteral("connection reset");
        ChatRoomMedia media(e, room);
        if (type == u"audio") {
            media.voicePlayer(url, m.id)->toggle();
        } else if (type == u"video_note") {
            media.videoNotePlayer(url, m.id, QString())->toggle();
        } else if (type == u"video") {
            // As the bubble calls it: with the list's size, -1 for none.
            media.openVideo(url, size);
            QTRY_VERIFY(page);
            qobject_cast<VideoPlayerViewModel *>(page.get())->start();
        } else if (type == u"thumbnail") {
            media.videoThumbnail(url, size)->load();
        } else {
            media.openImage(m.id);
            QTRY_VERIFY(page);
            qobject_cast<ImageGalleryViewModel *>(page.get())->save();
            QTRY_COMPARE(m_pending.size(), 1);
            m_pending[0]->finish(false);
        }
        QTRY_COMPARE(m_asked, QStringList{url + u' ' + expected});
    }

    // Controls hide 3 s after playback starts; a tap shows them for 3 s, another hides them.
    // A clip that cannot be fetched shows the error and closes.
    void videoPlayer()
    {
        auto e = env();
        VideoPlayerViewModel vm(e, QStringLiteral("https://h.test/v/clip.mp4"));
        vm.start();
        QTRY_VERIFY(!vm.source().isEmpty());
        QVERIFY(vm.showControls());
        m_clock.advance(2999);
        QVERIFY(vm.showControls());
        m_clock.advance(1);
        QVERIFY(!vm.showControls());
        vm.toggleControls();
        QVERIFY(vm.showControls());
        m_clock.advance(1000);
        vm.toggleControls();
        QVERIFY(!vm.showControls());
        vm.toggleControls();
        m_clock.advance(2999);
        QVERIFY(vm.showControls());
        m_clock.advance(1);
        QVERIFY(!vm.showControls());

        m_cacheError = QStringLiteral("HTTP 500");
        VideoPlayerViewModel broken(e, QStringLiteral("https://h.test/v/broken.mp4"));
        QSignalSpy notices(&broken, &VideoPlayerViewModel::notice);
        QSignalSpy closes(&broken, &VideoPlayerViewModel::closeRequested);
        broken.start();
        QTRY_COMPARE(closes.size(), 1);
        QCOMPARE(notices.value(0).value(0).toString(), u"Could not play video");
        broken.playbackFailed(); // the player's own error after that changes nothing
        QCOMPARE(closes.size(), 1);
    }

    // The controls hid 3 s after playback began even under the pointer: a press that came
    // after that only brought them back, so a press on the save button "did nothing" (no
    // save, no request, no word). The pointer moving shows them; they stay while it rests on
    // one of them and hide 3 s after it left.
    void videoControlsFollowThePointer()
    {
        auto e = env();
        VideoPlayerViewModel vm(e, QStringLiteral("https://h.test/v/clip.mp4"));
        vm.start();
        QTRY_VERIFY(!vm.source().isEmpty());
        m_clock.advance(3000);
        QVERIFY(!vm.showControls());
        vm.pointerMoved();
        QVERIFY(vm.showControls());
        m_clock.advance(2000);
        vm.pointerMoved();
        m_clock.advance(2999);
        QVERIFY(vm.showControls());
        vm.setControlHovered(true);
        m_clock.advance(60000);
        QVERIFY(vm.showControls());
        vm.setControlHovered(false);
        m_clock.advance(2999);
        QVERIFY(vm.showControls());
        m_clock.advance(1);
        QVERIFY(!vm.showControls());
    }

    // The video's save: the clip the viewer plays, from the file cache (no second download),
    // lands whole in the videos folder under a new name and the snack bar says so; a failure
    // says the saving error with its reason, and the button is free again either way.
    void videoSaveLandsInTheVideosFolder()
    {
        const QString videos = m_dir.filePath(QStringLiteral("Videos"));
        auto e = env();
        e->saveToGallery = [&](const QString &path, bool video) {
            return saveToGalleryFolder(path, video ? videos : QString(), QStringLiteral("OrvelID_x"));
        };
        const QByteArray clip(90928, 'v');
        {
            QFile f(m_dir.filePath(QStringLiteral("cached_clip.mp4")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(clip), clip.size());
        }
        VideoPlayerViewModel vm(e, QStringLiteral("https://h.test/v/clip.mp4"), qint64(90928));
        QSignalSpy notices(&vm, &VideoPlayerViewModel::notice);
        vm.save();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Video saved to gallery");
        QCOMPARE(notices[0][1].toBool(), false);
        QVERIFY(!vm.saving());
        const QStringList saved = QDir(videos).entryList(QDir::Files);
        QCOMPARE(saved, QStringList{QStringLiteral("OrvelID_x.mp4")});
        QFile copy(QDir(videos).filePath(saved[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), clip);
        QVERIFY(m_downloads.isEmpty());
        QCOMPARE(m_asked, QStringList{QStringLiteral("https://h.test/v/clip.mp4 90928")});

        m_cacheError = QStringLiteral("HTTP 500");
        vm.save();
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), u"Saving error: HTTP 500");
        QCOMPARE(notices[1][1].toBool(), true);
        QVERIFY(!vm.saving());
        QCOMPARE(QDir(videos).entryList(QDir::Files).size(), 1);
    }

    // A release sends one voice note: uploaded as "voice.m4a", fileType "audio", at most 28
    // bars and the length; the local file goes. A release during a pending start sends
    // nothing and stops the recording once it began. Leaving the room mid-upload still sends.
    void voiceNotes()
    {
        FakeRoomMessenger messenger;
        FakeRoomRealtime realtime;
        FakeRecorder recorder;
        QList<MessengerEvent> sent;
        QStringList uploads;
        bool holdUpload = false;
        Wakeup uploadGate;
        auto e = env();
        e->recorder = &recorder;
        e->sink = [&](MessengerEvent ev) { sent << std::move(ev); };
        e->upload = [&](QString path, QString name) -> QCoro::Task<Json> {
            uploads << name + u' ' + QFileInfo(path).fileName().left(6);
            while (holdUpload)
                co_await uploadGate.next();
            co_return Json{{"fileUrl", "https://h.test/f/voice.m4a"}, {"fileName", "voice.m4a"},
                           {"fileSize", 9}, {"s3Key", "uploads/1"}};
        };
        auto makeRoom = [&] {
            ChatRoomController::Deps d;
            d.messenger = &messenger;
            d.realtime = &realtime;
            d.clock = &m_clock;
            auto room = std::make_unique<ChatRoomController>(std::move(d), ChatRoomController::Params{QStringLiteral("c1")});
            room->open();
            return room;
        };
        auto room = makeRoom();
        ChatRoomMedia media(e, *room);

        for (int i = 0; i < 40; ++i)
            recorder.levels << -45.0 + i;
        media.startVoice();
        QTRY_VERIFY(media.isRecording());
        m_clock.advance(40 * 120);
        media.stopVoice();
        QTRY_COMPARE(sent.size(), 1);
        const SendMessage s = std::get<SendMessage>(sent[0]);
        QCOMPARE(uploads, QStringList{QStringLiteral("voice.m4a voice_")});
        QCOMPARE(s.conversationId, u"c1");
        QCOMPARE(s.fileType.value_or(QString()), u"audio");
        QCOMPARE(s.fileUrl.value_or(QString()), u"https://h.test/f/voice.m4a");
        QCOMPARE(s.content, u"🎤 Voice message");
        QVERIFY(s.waveform && s.waveform->size() == 28);
        QCOMPARE(s.durationMs, std::optional<qint64>(4800));
        QVERIFY(!s.silent);
        QVERIFY(!QFileInfo::exists(recorder.path));
        QVERIFY(!media.isRecording());

        // Stopped before the first tick: no waveform.
        media.startVoice();
        QTRY_VERIFY(media.isRecording());
        media.stopVoice();
        QTRY_COMPARE(sent.size(), 2);
        QVERIFY(!std::get<SendMessage>(sent[1]).waveform);

        // Released while the start is pending.
        recorder.holdStart = true;
        media.startVoice();
        QTRY_COMPARE(recorder.calls.count(u"start"_qs), 3);
        media.stopVoice();
        recorder.releaseStart();
        QTRY_COMPARE(recorder.calls.count(u"stop"_qs), 3);
        QVERIFY(!media.isRecording());
        QTest::qWait(20);
        QCOMPARE(sent.size(), 2);
        QVERIFY(!QFileInfo::exists(recorder.path));

        // No microphone, no permission, a microphone that does not start: nothing records,
        // and each press says why once.
        const AppLocalizations &t = Localization::instance().current();
        struct Refusal
        {
            bool *flag;
            bool value;
            QString text;
            int starts;
        };
        const QList<Refusal> refusals{{&recorder.input, false, t.chatNoMicrophone(), 3},
                                      {&recorder.granted, false, t.chatMicrophoneFailed(), 3},
                                      {&recorder.startFails, true, t.chatMicrophoneFailed(), 4}};
        for (const Refusal &r : refusals) {
            *r.flag = r.value;
            QSignalSpy notices(&media, &ChatRoomMedia::notice);
            media.startVoice();
            QTRY_COMPARE(notices.size(), 1);
            media.stopVoice();
            QTest::qWait(20);
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices[0][0].toString(), r.text);
            QCOMPARE(notices[0][1].toBool(), true);
            QVERIFY(!media.isRecording());
            QCOMPARE(recorder.calls.count(u"start"_qs), r.starts);
            QCOMPARE(sent.size(), 2);
            *r.flag = !r.value;
        }

        // The room closes during the upload: the note still goes out.
        {
            auto second = makeRoom();
            auto secondMedia = std::make_unique<ChatRoomMedia>(e, *second);
            secondMedia->startVoice();
            QTRY_VERIFY(secondMedia->isRecording());
            holdUpload = true;
            secondMedia->stopVoice();
            QTRY_COMPARE(uploads.size(), 3);
            secondMedia.reset();
            second.reset();
            holdUpload = false;
            uploadGate.raise();
            QTRY_COMPARE(sent.size(), 3);
        }
    }
};

ORVEL_TEST(TstChatMediaRules)
ORVEL_TEST(TstChatMediaViews)

#include "tst_chat_media.moc"

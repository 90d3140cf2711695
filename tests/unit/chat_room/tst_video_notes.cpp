#include "core/api/media_hosts.h"
#include "core/utils/wakeup.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/video_note.h"
#include "features/messenger/presentation/chat_room/video_note_camera.h"
#include "features/messenger/presentation/chat_room/video_thumbnailer.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// What the fake cameras did; outlives each camera (the overlay owns and drops them).
struct CameraLog
{
    bool hasCamera = true;
    bool holdOpen = false;
    bool holdStart = false;
    bool failStart = false;
    Wakeup gate; // lets held calls go on
    QStringList calls;
    QStringList files; // the camera's own files, one per recording
    void release()
    {
        holdOpen = holdStart = false;
        gate.raise();
    }
};

// A camera writing a small file per recording, whose start can be held.
class FakeCamera final : public VideoNoteCamera
{
public:
    FakeCamera(std::shared_ptr<CameraLog> log, QObject *parent)
        : VideoNoteCamera(parent), m_log(std::move(log))
    {
    }

    QCoro::Task<bool> open() override
    {
        const std::shared_ptr<CameraLog> log = m_log;
        log->calls << u"open"_s;
        while (log->holdOpen)
            co_await log->gate.next();
        co_return log->hasCamera;
    }
    QCoro::Task<bool> startRecording(QString folder) override
    {
        const std::shared_ptr<CameraLog> log = m_log;
        log->calls << u"start"_s;
        while (log->holdStart)
            co_await log->gate.next();
        if (log->failStart)
            throw std::runtime_error("camera busy");
        // The overlay keeps its camera while one of its calls is pending.
        m_path = QDir(folder).filePath(u"camera_%1.mp4"_s.arg(log->files.size()));
        QFile f(m_path);
        f.open(QIODevice::WriteOnly);
        f.write("mp4-bytes");
        log->files << m_path;
        co_return true;
    }
    QCoro::Task<std::optional<QString>> stopRecording() override
    {
        m_log->calls << u"stop"_s;
        co_return std::exchange(m_path, QString());
    }
    void discard() override
    {
        m_log->calls << u"discard"_s;
        if (!m_path.isEmpty())
            QFile::remove(std::exchange(m_path, QString()));
    }
    void setPreview(QObject *) override {}
    QSize previewSize() const override { return QSize(640, 480); }

private:
    std::shared_ptr<CameraLog> m_log;
    QString m_path;
};

} // namespace

// Video notes recorded in a room with a fake camera and clock: sent once on release, at
// 60 s without one, cancelled by an early release or a missing camera, the upload's row and
// failure; the circle player and the next note; the real camera on a machine without one.
class TstVideoNotes : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    QTemporaryDir m_dir;
    FakeRoomMessenger m_messenger;
    FakeRoomRealtime m_realtime;
    std::shared_ptr<CameraLog> m_log;
    QList<MessengerEvent> m_sent;
    QStringList m_uploads;
    QString m_uploadError;
    bool m_holdUpload = false;
    Wakeup m_uploadGate;
    std::unique_ptr<ChatRoomController> m_room;
    std::unique_ptr<ChatRoomMedia> m_media;

    std::shared_ptr<ChatMediaEnv> env()
    {
        auto e = std::make_shared<ChatMediaEnv>();
        e->tempDir = m_dir.path();
        e->clock = &m_clock;
        e->makeCamera = [log = m_log](QObject *parent) { return new FakeCamera(log, parent); };
        e->sink = [this](MessengerEvent ev) { m_sent << std::move(ev); };
        e->uploadVideo = [this](QString path, QString name,
                                std::function<void(qint64, qint64)> progress) -> QCoro::Task<Json> {
            m_uploads << name + (QFileInfo::exists(path) ? QString() : u" (missing)"_s);
            progress(5, 10);
            while (m_holdUpload)
                co_await m_uploadGate.next();
            if (!m_uploadError.isEmpty())
                throw std::runtime_error(m_uploadError.toStdString());
            co_return Json{{"fileUrl", "https://h.test/f/note.mp4"}, {"fileName", "note.mp4"},
                           {"fileSize", 9}, {"thumbnailMediumUrl", "https://h.test/f/note_m.jpg"}};
        };
        e->fetchAnew = [this](QString url, std::optional<qint64>) -> QCoro::Task<QString> {
            co_return m_dir.filePath(u"cached_"_s + url.section(u'/', -1));
        };
        return e;
    }
    QList<SendMessage> sent() const
    {
        QList<SendMessage> out;
        for (const MessengerEvent &e : m_sent)
            if (const auto *s = std::get_if<SendMessage>(&e))
                out << *s;
        return out;
    }
    QStringList clips() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files);
    }
    // Holds the record button until the overlay records.
    VideoNoteOverlay *startRecording()
    {
        m_media->startVideo();
        QPointer<VideoNoteOverlay> overlay = m_media->videoOverlay();
        if (!overlay || !QTest::qWaitFor([&] { return overlay && overlay->capturing(); }, 2000))
            return nullptr;
        return overlay;
    }

private slots:
    void initTestCase()
    {
        Localization::instance().setLocaleName(u"en"_s);
        // The fake service's file host: notes and clips from it load without a click.
        MediaHosts::instance().setServiceOrigins({u"https://h.test"_s});
    }
    void cleanupTestCase() { MediaHosts::instance().setServiceOrigins({}); }
    void init()
    {
        m_log = std::make_shared<CameraLog>();
        m_sent.clear();
        m_uploads.clear();
        m_uploadError.clear();
        m_holdUpload = false;
        ChatRoomController::Deps d;
        d.messenger = &m_messenger;
        d.realtime = &m_realtime;
        d.clock = &m_clock;
        m_room = std::make_unique<ChatRoomController>(std::move(d), ChatRoomController::Params{u"c1"_s});
        m_room->open();
        m_media = std::make_unique<ChatRoomMedia>(env(), *m_room);
    }
    void cleanup()
    {
        m_media.reset();
        m_room.reset();
        QTest::qWait(1); // deferred deletes
        for (const QString &f : clips())
            QFile::remove(m_dir.filePath(f));
    }

    // Released at 10 s: one "video_note" message through the upload, the overlay gone, the
    // upload row shown and cleared, no file left behind; the release after it does nothing.
    void releasedAtTenSeconds()
    {
        QSignalSpy changes(m_media.get(), &ChatRoomMedia::videoChanged);
        VideoNoteOverlay *overlay = startRecording();
        QVERIFY(overlay);
        QCOMPARE(overlay->timeText(), u"00:00");
        m_clock.advance(10'000);
        QCOMPARE(overlay->elapsedSeconds(), 10);
        QCOMPARE(overlay->timeText(), u"00:10");
        QCOMPARE(overlay->ringProgress(), 10.0 / 60);

        m_holdUpload = true;
        m_media->stopVideo();
        QTRY_COMPARE(m_uploads.size(), 1);
        QVERIFY(!m_media->videoOverlay());
        QVERIFY(m_media->videoUploading());
        QCOMPARE(m_media->videoUploadText(), u"Uploading… 50%");
        m_holdUpload = false;
        m_uploadGate.raise();
        QTRY_COMPARE(sent().size(), 1);
        QVERIFY(!m_media->videoUploading());
        m_media->stopVideo();
        m_clock.advance(60'000);
        QTest::qWait(20);
        QCOMPARE(sent().size(), 1);

        const SendMessage s = sent().first();
        QCOMPARE(m_uploads, QStringList{u"video_note.mp4"_s});
        QCOMPARE(s.conversationId, u"c1");
        QCOMPARE(s.content, u"Video message");
        QCOMPARE(s.fileType.value_or(QString()), u"video_note");
        QCOMPARE(s.fileUrl.value_or(QString()), u"https://h.test/f/note.mp4");
        QCOMPARE(s.fileName.value_or(QString()), u"note.mp4");
        QCOMPARE(s.fileSize, std::optional<qint64>(9));
        QCOMPARE(s.thumbnailMediumUrl.value_or(QString()), u"https://h.test/f/note_m.jpg");
        QVERIFY(!s.thumbnailSmallUrl && !s.waveform && !s.durationMs && !s.silent);
        // The camera's file was moved to the clip, which went once sent.
        QVERIFY(!QFileInfo::exists(m_log->files.value(0)));
        QCOMPARE(clips(), QStringList{});
        QVERIFY(changes.size() >= 2);
    }

    // Held to 60 s: sent at the 60th tick without a release, and the overlay closes; no new
    // recording begins after it.
    void sentAtTheLimit()
    {
        VideoNoteOverlay *overlay = startRecording();
        QVERIFY(overlay);
        m_clock.advance(59'000);
        QCOMPARE(overlay->elapsedSeconds(), 59);
        QVERIFY(sent().isEmpty());
        m_clock.advance(1'000);
        QTRY_COMPARE(sent().size(), 1);
        QVERIFY(!m_media->videoOverlay());
        m_media->stopVideo(); // the release that follows
        QTest::qWait(20);
        QCOMPARE(sent().size(), 1);
        QCOMPARE(m_log->calls.count(u"start"_s), 1);
        QCOMPARE(clips(), QStringList{});
    }

    // What closes the overlay and sends nothing: no camera at all, a release before the
    // recording began (while the camera opens, or while its recording starts), a camera
    // that fails to start recording. A missing or failing camera is said once, in the
    // interface language; a release is the user's own choice and says nothing. No file stays.
    void cancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        const AppLocalizations &t = Localization::instance().current();
        QTest::newRow("no camera") << u"none"_s << t.qrNoCamera();
        QTest::newRow("released while opening") << u"open"_s << QString();
        QTest::newRow("released while starting") << u"start"_s << QString();
        QTest::newRow("start fails") << u"fail"_s << t.chatVideoNoteFailed();
    }
    void cancelled()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        QSignalSpy notices(m_media.get(), &ChatRoomMedia::notice);
        m_log->hasCamera = how != u"none";
        m_log->holdOpen = how == u"open";
        m_log->holdStart = how == u"start";
        m_log->failStart = how == u"fail";
        m_media->startVideo();
        if (how == u"open" || how == u"start") {
            QVERIFY(m_media->videoOverlay());
            QTRY_VERIFY(m_log->calls.contains(how));
            m_media->stopVideo();
            QVERIFY(!m_media->videoOverlay()); // at once
            m_log->release();
        }
        QTRY_VERIFY(!m_media->videoOverlay());
        m_clock.advance(61'000);
        QTest::qWait(20);
        QVERIFY(sent().isEmpty());
        QVERIFY(m_uploads.isEmpty());
        QCOMPARE(notices.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty()) {
            QCOMPARE(notices[0][0].toString(), said);
            QCOMPARE(notices[0][1].toBool(), true);
        }
        QCOMPARE(clips(), QStringList{});
        // The room can record again.
        m_log->hasCamera = true;
        m_log->failStart = false;
        QVERIFY(startRecording());
        m_media->stopVideo();
        QTRY_COMPARE(sent().size(), 1);
    }

    // A failed upload says "Video recording error", removes the row and keeps the clip; a
    // room left during the upload still sends the note.
    void uploadFailsAndRoomLeaves()
    {
        QSignalSpy notices(m_media.get(), &ChatRoomMedia::notice);
        m_uploadError = u"HTTP 500"_s;
        QVERIFY(startRecording());
        m_media->stopVideo();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Video recording error");
        QCOMPARE(notices[0][1].toBool(), true);
        QVERIFY(!m_media->videoUploading());
        QVERIFY(sent().isEmpty());
        const QStringList kept = clips();
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0].startsWith(u"video_note_") && kept[0].endsWith(u".mp4"));

        m_uploadError.clear();
        QVERIFY(startRecording());
        m_holdUpload = true;
        m_media->stopVideo();
        QTRY_COMPARE(m_uploads.size(), 2);
        m_media.reset();
        m_room.reset();
        m_holdUpload = false;
        m_uploadGate.raise();
        QTRY_COMPARE(sent().size(), 1);
    }

    // The circle player fetches on the first tap and then pauses and resumes; a note played
    // to its end starts the next video note of the room, the last sets none.
    void circlePlayerAndNextNote()
    {
        auto note = [](const char *id, const char *type) {
            MessageEntity m;
            m.id = QString::fromLatin1(id);
            m.conversationId = u"c1"_s;
            m.senderId = u"u2"_s;
            m.fileUrl = u"https://h.test/f/"_s + m.id + u".mp4"_s;
            m.fileType = QString::fromLatin1(type);
            return m;
        };
        MessengerState s = m_messenger.current;
        s.messages.insert(u"c1"_s, {note("n1", "video_note"), note("v1", "video"), note("n2", "video_note")});
        m_messenger.publish(s);
        QTRY_COMPARE(m_room->messageCount(), 3);

        VideoNoteCirclePlayer *first = m_media->videoNotePlayer(u"https://h.test/f/n1.mp4"_s, u"n1"_s, u"file:///etc/x.jpg"_s);
        VideoNoteCirclePlayer *second = m_media->videoNotePlayer(u"https://h.test/f/n2.mp4"_s, u"n2"_s, QString());
        QCOMPARE(first->thumbnailUrl(), QString()); // only web addresses are shown
        QVERIFY(!first->initialized() && !first->playing());
        first->toggle();
        QTRY_VERIFY(first->playing());
        QCOMPARE(first->source(), QUrl::fromLocalFile(m_dir.filePath(u"cached_n1.mp4"_s)));
        first->toggle();
        QVERIFY(!first->playing());
        first->toggle();
        first->updatePlayback(1500, 3000);
        QCOMPARE(first->progress(), 0.5);

        first->finished();
        QCOMPARE(m_media->autoPlayVideoNoteId(), u"n2");
        QTRY_VERIFY(second->playing());
        second->finished();
        QCOMPARE(m_media->autoPlayVideoNoteId(), QString());
        QVERIFY(!first->playing());

        // A clip that cannot play leaves the thumbnail and is not fetched again.
        second->playbackFailed();
        QVERIFY(!second->initialized());
        second->toggle();
        QTest::qWait(20);
        QVERIFY(!second->playing());
    }

    // The committed clip (640x360) gives a JPEG of its first frame 440 wide with the height in
    // proportion; a file that is no video gives nothing.
    void thumbnailOfTheClip()
    {
        const QUrl clip = QUrl::fromLocalFile(QStringLiteral(ORVEL_CHAT_ROOM_TEST_DATA "/clip.mp4"));
        const QByteArray jpeg = QCoro::waitFor(VideoThumbnailer::firstFrameJpeg(clip));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        const QImage picture = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(picture.width(), 440);
        QVERIFY2(qAbs(picture.height() - 247.5) < 1, qPrintable(QString::number(picture.height())));
        // The colour bars: the left one is light grey, not a black frame.
        QVERIFY(qGray(picture.pixel(20, 60)) > 150);

        const QString broken = m_dir.filePath(u"broken.mp4"_s);
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video at all");
        f.close();
        const QUrl brokenUrl = QUrl::fromLocalFile(broken);
        const std::chrono::milliseconds shortWait = std::chrono::seconds(5);
        QVERIFY(QCoro::waitFor(VideoThumbnailer::firstFrameJpeg(brokenUrl, 440, shortWait)).isEmpty());

        // A video message's tile: the picture kept in the private folder; without one it is
        // done all the same.
        auto e = env();
        e->cachedFile = [&](QString url, UrlFileCache::Progress,
                            std::optional<qint64>) -> QCoro::Task<QString> {
            co_return url.endsWith(u"good.mp4") ? clip.toLocalFile() : broken;
        };
        VideoThumbnailLoader good(e, u"https://h.test/v/good.mp4"_s);
        VideoThumbnailLoader bad(e, u"https://h.test/v/bad.mp4"_s);
        good.load();
        bad.load();
        QTRY_VERIFY_WITH_TIMEOUT(good.done() && bad.done(), 15000);
        QVERIFY(bad.source().isEmpty());
        QVERIFY(good.source().toLocalFile().startsWith(m_dir.path()));
        QCOMPARE(QImage(good.source().toLocalFile()).width(), 440);
    }

    // A circle closed while its clip plays (a room left, the window closed) takes its playing
    // pipeline down safely: relinking it under the playing clip corrupted the heap, seen as an
    // abort in malloc a few closes later.
    void circleClosedWhilePlaying()
    {
        auto e = env();
        e->fetchAnew = [](QString, std::optional<qint64>) -> QCoro::Task<QString> {
            co_return QStringLiteral(ORVEL_CHAT_ROOM_TEST_DATA "/clip.mp4");
        };
        ChatRoomMedia media(e, *m_room);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData("import OrvelId.Messenger\nVideoNoteCirclePlayerView {}\n", QUrl(u"qrc:/circle_test.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(240, 240);
        window.show();
        for (int round = 0; round < 8; ++round) {
            const QString id = u"n%1"_s.arg(round);
            VideoNoteCirclePlayer *player = media.videoNotePlayer(u"https://h.test/f/"_s + id + u".mp4"_s, id, QString());
            std::unique_ptr<QQuickItem> circle(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                {{u"player"_s, QVariant::fromValue(player)}}, engine.rootContext())));
            QVERIFY(circle);
            circle->setParentItem(window.contentItem());
            player->toggle();
            QTRY_VERIFY_WITH_TIMEOUT(player->progress() > 0, 10000);
            circle.reset();
        }
    }

    // Without a camera (CI) the QtMultimedia one opens nothing, the room says so and sends
    // nothing.
    void realCameraWithoutDevices()
    {
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        auto e = env();
        e->makeCamera = [](QObject *parent) { return makeVideoNoteCamera(parent); };
        ChatRoomMedia media(e, *m_room);
        QSignalSpy notices(&media, &ChatRoomMedia::notice);
        media.startVideo();
        QTRY_VERIFY(!media.videoOverlay());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), Localization::instance().current().qrNoCamera());
        media.stopVideo();
        QTest::qWait(20);
        QVERIFY(sent().isEmpty());
        QCOMPARE(clips(), QStringList{});
    }
};

ORVEL_TEST(TstVideoNotes)

#include "tst_video_notes.moc"

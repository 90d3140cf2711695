#include "support/quick_find.h"
#include "core/router/router.h"
#include "e2e/signed_in_client.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/video_note.h"
#include "features/messenger/presentation/chat_room/video_note_camera.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QDir>
#include <QFile>
#include <QQuickStyle>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// A camera whose every recording is the committed clip.
class ClipCamera final : public VideoNoteCamera
{
public:
    using VideoNoteCamera::VideoNoteCamera;
    QCoro::Task<bool> open() override { co_return true; }
    QCoro::Task<bool> startRecording(QString folder) override
    {
        QDir().mkpath(folder);
        m_path = QDir(folder).filePath(u"camera_clip.mp4"_s);
        QFile::remove(m_path);
        co_return QFile::copy(QStringLiteral(ORVEL_CHAT_ROOM_TEST_DATA "/clip.mp4"), m_path);
    }
    QCoro::Task<std::optional<QString>> stopRecording() override
    {
        co_return std::exchange(m_path, QString());
    }
    void discard() override
    {
        if (!m_path.isEmpty())
            QFile::remove(std::exchange(m_path, QString()));
    }
    void setPreview(QObject *) override {}
    QSize previewSize() const override { return QSize(640, 480); }

private:
    QString m_path;
};

} // namespace

// A video note recorded in the running client with a stand-in camera: the record button held
// in video mode shows the overlay over the whole room, its release closes it and sends one
// "video_note" message, drawn without a bubble frame as a circle with its time and mark, that
// plays when tapped. The
// press is short by the events' own timestamps (as a test's events are): its release must still
// end the recording it started, not count as a tap that switches the button's mode.
class TstVideoNoteClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    QList<Json> videoNotes(const QString &conversationId)
    {
        QList<Json> out;
        const auto r = m_standIn.call(0, "GET", u"/__control/socket-messages?conversationId="_s + conversationId);
        if (r.status != 200 || !r.body.is_array())
            return out;
        for (const Json &m : r.body)
            if (m.value("fileType", "") == "video_note")
                out << m;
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
        m_ui.reset();
        setVideoNoteCameraFactory({});
    }

    void recordsAndSendsANote()
    {
        setVideoNoteCameraFactory([](QObject *parent) { return new ClipCamera(parent); });
        const auto seeded = m_standIn.call(0, "POST", u"/__control/media/seed-room"_s, Json{
            {"conversationId", "note-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
            {"messages", {{{"content", "Say hello with a video"}}}}});
        QCOMPARE(seeded.status, 200);
        // Uploads answer absolute addresses on the stand-in, which serves them back.
        control(m_standIn, 0, u"/messenger/file-host"_s,
                Json{{"host", toStd(m_standIn.baseUrl(0).toString(QUrl::StripTrailingSlash))}});
        m_ui.startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
        m_ui.router().go(u"/dashboard/messenger/note-1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
        auto *room = qobject_cast<ChatRoomController *>(find(u"chatRoomScreen"_s)->property("room").value<QObject *>());
        QVERIFY(room);
        QTRY_VERIFY_WITH_TIMEOUT(room->media(), 15000);
        ChatRoomMedia *media = room->media();

        // A tap switches the button to video notes; a long press records.
        m_ui.tap(u"recordButton"_s);
        QQuickItem *inputBar = find(u"inputBar"_s);
        QVERIFY(inputBar);
        QTRY_COMPARE(inputBar->property("voiceMode").toBool(), false);
        QQuickItem *button = find(u"recordButton"_s);
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::qWait(300);
        QTest::mousePress(m_ui.window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(media->videoOverlay() && media->videoOverlay()->capturing(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"videoNoteOverlay"_s), 15000);
        m_ui.screenshots(u"chat_video_note_recording"_s);
        // The overlay covers the header too.
        QQuickItem *overlayView = find(u"videoNoteOverlay"_s);
        const QRectF covered = overlayView->mapRectToScene(overlayView->boundingRect());
        QQuickItem *screen = find(u"chatRoomScreen"_s);
        QCOMPARE(covered, screen->mapRectToScene(screen->boundingRect()));
        QTest::mouseRelease(m_ui.window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(!media->videoOverlay(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"videoNoteOverlay"_s), 15000);
        QVERIFY(!inputBar->property("voiceMode").toBool());

        QTRY_COMPARE_WITH_TIMEOUT(videoNotes(u"note-1"_s).size(), 1, 20000);
        const Json note = videoNotes(u"note-1"_s).value(0);
        QCOMPARE(QString::fromStdString(note.value("content", "")), u"Video message");
        QCOMPARE(QString::fromStdString(note.value("fileName", "")), u"video_note.mp4");
        const QString id = QString::fromStdString(note.value("id", ""));

        // Frameless: the circle, its time and two checks on the right, no bubble.
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"message_"_s + id), u"videoNote"_s), 15000);
        QQuickItem *row = find(u"message_"_s + id);
        QQuickItem *circle = shownWithin(row, u"videoNote"_s);
        QVERIFY(!shownWithin(row, u"bubble"_s));
        QCOMPARE(circle->width(), 206.0);
        // The row settles its layout on a later frame than the one that showed the circle.
        QTRY_VERIFY_WITH_TIMEOUT(circle->mapToScene(QPointF(0, 0)).x() > row->mapToScene(QPointF(row->width() / 2, 0)).x(), 5000);
        QQuickItem *meta = shownWithin(row, u"videoNoteMeta"_s);
        QVERIFY(meta);
        QTRY_VERIFY_WITH_TIMEOUT(meta->mapToScene(QPointF(0, 0)).y() >= circle->mapToScene(QPointF(0, circle->height())).y(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(shownWithin(row, u"deliveryMark"_s) ? shownWithin(row, u"deliveryMark"_s)->property("mark").toString() : QString(),
                                  u"delivered"_s, 15000);
        QVERIFY(!media->videoUploading());
        m_ui.screenshots(u"chat_video_note_room"_s);
        // Still one: nothing was sent twice.
        QCOMPARE(videoNotes(u"note-1"_s).size(), 1);

        // A tap on the circle (not taken by the row) fetches the clip and plays it.
        m_ui.click(circle);
        auto *player = qobject_cast<VideoNoteCirclePlayer *>(circle->property("player").value<QObject *>());
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(player->initialized(), 15000);
        QVERIFY(player->playing());
    }

    // Two notes of the other user: frameless 200-unit circles; a tap plays the first, and its
    // end starts the second (the last one's end starts nothing).
    void finishedNoteStartsTheNext()
    {
        QFile clip(QStringLiteral(ORVEL_CHAT_ROOM_TEST_DATA "/clip.mp4"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const std::string base64 = clip.readAll().toBase64().toStdString();
        Json messages = Json::array();
        for (const char *name : {"first.mp4", "second.mp4"}) {
            const auto stored = m_standIn.call(0, "POST", u"/__control/media/file"_s,
                                               Json{{"name", name}, {"base64", base64},
                                                    {"contentType", "video/mp4"}});
            QCOMPARE(stored.status, 200);
            messages.push_back(Json{{"fileUrl", stored.body["url"]}, {"fileName", name},
                                    {"fileType", "video_note"}, {"content", "Video message"}});
        }
        const auto seeded = m_standIn.call(0, "POST", u"/__control/media/seed-room"_s, Json{
            {"conversationId", "note-2"}, {"userId", "u1"}, {"otherUserId", "u2"},
            {"messages", messages}});
        QCOMPARE(seeded.status, 200);
        const QString first = toQString(seeded.body["ids"][0].get<std::string>());
        const QString second = toQString(seeded.body["ids"][1].get<std::string>());
        m_ui.startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
        m_ui.router().go(u"/dashboard/messenger/note-2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
        const auto circleOf = [this](const QString &id) {
            return shownWithin(find(u"message_"_s + id), u"videoNote"_s);
        };
        QTRY_VERIFY_WITH_TIMEOUT(circleOf(first) && circleOf(second), 15000);
        for (const QString &id : {first, second}) {
            QCOMPARE(circleOf(id)->width(), 206.0);
            QVERIFY(!shownWithin(find(u"message_"_s + id), u"bubble"_s));
        }
        const auto playerOf = [&](const QString &id) {
            return qobject_cast<VideoNoteCirclePlayer *>(
                circleOf(id)->property("player").value<QObject *>());
        };
        VideoNoteCirclePlayer *one = playerOf(first);
        VideoNoteCirclePlayer *two = playerOf(second);
        QVERIFY(one && two);
        auto *room = qobject_cast<ChatRoomController *>(find(u"chatRoomScreen"_s)->property("room").value<QObject *>());
        QVERIFY(room && room->media());
        QVERIFY(!two->initialized());
        // The list settles on its newest rows after they are laid out: tap the first circle
        // once it is inside the window and has stopped moving.
        QPointF lastCentre(-1, -1);
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QQuickItem *circle = circleOf(first);
            const QPointF centre = circle->mapToScene(QPointF(circle->width() / 2, circle->height() / 2));
            const bool settled = centre == lastCentre;
            lastCentre = centre;
            return settled && QRectF(QPointF(0, 0), circle->window()->size()).contains(centre);
        }(), 15000);
        m_ui.click(circleOf(first));
        // The clip is short: by now it may have played to its end already.
        QTRY_VERIFY_WITH_TIMEOUT(one->initialized(), 15000);
        // The clip's end as its player reports it (nothing more when it ended by itself).
        one->finished();
        QTRY_COMPARE_WITH_TIMEOUT(room->media()->autoPlayVideoNoteId(), second, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(two->initialized(), 15000);
        // The last note's end starts nothing.
        two->finished();
        QTRY_COMPARE_WITH_TIMEOUT(room->media()->autoPlayVideoNoteId(), QString(), 15000);
    }
};

ORVEL_TEST(TstVideoNoteClient)

#include "tst_video_note_client.moc"

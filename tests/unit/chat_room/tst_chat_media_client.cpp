#include "support/quick_find.h"
#include "app/root_scope.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/media/picture_cache.h"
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

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// The save dialog: answers a new path in its folder for each question, after the names offered.
class SaveInto final : public FileDialogs
{
public:
    explicit SaveInto(QString folder) : m_folder(std::move(folder)) {}
    QStringList offered;
    QString answered(int n) const
    {
        return QDir(m_folder).filePath(QString::number(n) + u'_' + offered.value(n));
    }
    QCoro::Task<QStringList> openFiles(QString, QStringList) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString suggestedName) override
    {
        offered << QFileInfo(suggestedName).fileName();
        const QString path = answered(int(offered.size()) - 1);
        co_return path;
    }

private:
    QString m_folder;
};

// How many pictures of the window show `url`, loaded.
int shownPictures(QQuickItem *root, const QUrl &url)
{
    if (!root)
        return 0;
    int n = root->inherits("QQuickImage") && root->isVisible() &&
                    root->property("source").toUrl() == url &&
                    root->property("status").toInt() == 1 // Image.Ready
                ? 1
                : 0;
    for (QQuickItem *child : root->childItems())
        n += shownPictures(child, url);
    return n;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A room of pictures, a video, a document, voice and video notes inside the whole client
// against the stand-in: a click on a picture opens the gallery on it (screenshots), the
// arrow keys page, saving lands a new file in the pictures folder each time and Esc returns to
// the room.
class TstChatMediaClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};

    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    // The stored files' sizes by address: a message gives its file's true size, and the
    // client refuses a file shorter than that.
    QHash<QString, int> m_sizes;

    QString stored(const Json &body)
    {
        const auto r = m_standIn.call(0, "POST", u"/__control/media/file"_s, body);
        const QString url = QString::fromStdString(r.body.value("url", ""));
        m_sizes.insert(url, r.body.value("size", 0));
        return url;
    }
    int requestsFor(const QString &url)
    {
        int n = 0;
        for (const Json &r : m_standIn.call(0, "GET", u"/__control/media/requests"_s).body)
            n += url.endsWith(QString::fromStdString(r.value("path", ""))) ? 1 : 0;
        return n;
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

    void galleryFromARoom()
    {
        const QString red = stored(Json{{"name", "red.png"}, {"png", {{"w", 320}, {"h", 200}, {"rgb", {220, 60, 50}}}}, {"contentType", "image/png"}});
        const QString blue = stored(Json{{"name", "blue.png"}, {"png", {{"w", 200}, {"h", 300}, {"rgb", {40, 90, 220}}}}, {"contentType", "image/png"}});
        const QString doc = stored(Json{{"name", "report.pdf"}, {"size", 52431}, {"contentType", "application/pdf"}});
        const QString clip = stored(Json{{"name", "clip.mp4"}, {"size", 1000}, {"contentType", "video/mp4"}});
        const QString voice = stored(Json{{"name", "voice.m4a"}, {"size", 1000}, {"contentType", "audio/mp4"}});
        const auto seeded = m_standIn.call(0, "POST", u"/__control/media/seed-room"_s, Json{
            {"conversationId", "media-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
            {"messages", {
                {{"fileUrl", toStd(red)}, {"fileName", "red.png"}, {"fileType", "image"}, {"fileSize", m_sizes.value(red)}},
                {{"fileUrl", toStd(doc)}, {"fileName", "report.pdf"}, {"fileType", "document"}, {"fileSize", 52431}},
                {{"fileUrl", toStd(clip)}, {"fileName", "clip.mp4"}, {"fileType", "video"}, {"fileSize", 1000}},
                {{"fileUrl", toStd(voice)}, {"fileName", "voice.m4a"}, {"fileType", "audio"}, {"fileSize", 1000},
                 {"metadata", {{"waveform", {0.2, 0.5, 0.9, 0.4, 0.7, 0.3, 0.8, 0.6}}, {"durationMs", 4200}}}},
                {{"fileUrl", toStd(clip)}, {"fileName", "note.mp4"}, {"fileType", "video_note"}, {"fileSize", 1000}, {"fromMe", true}},
                {{"fileUrl", toStd(blue)}, {"fileName", "blue.png"}, {"fileType", "image"}, {"fileSize", m_sizes.value(blue)}, {"fromMe", true}},
            }}});
        QCOMPARE(seeded.status, 200);
        // The whole room in one page.
        QCOMPARE(m_standIn.call(0, "POST", u"/__control/messenger/page-size"_s, Json{{"size", 20}}).status, 200);
        const std::string newest = seeded.body["ids"].back().get<std::string>();

        m_ui.startSignedIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.registry().get<MessengerBloc>().state().currentUserId == u"u1"_s, 15000);
        m_ui.router().go(u"/dashboard/messenger/media-1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"message_"_s + QString::fromStdString(newest)), u"messageImage"_s), 15000);
        // The older messages above: the document, the video and the voice note.
        QQuickItem *list = find(u"messageList"_s);
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd"); // the oldest: the list grows upwards
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"chatRoomScreen"_s), u"documentBubble"_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"chatRoomScreen"_s), u"voiceNote"_s), 15000);
        QTest::qWait(500); // the pictures load
        m_ui.screenshots(u"chat_media_room"_s);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"message_"_s + QString::fromStdString(newest)), u"messageImage"_s), 15000);

        // The newest picture: the gallery opens on the second of two.
        m_ui.click(shownWithin(find(u"message_"_s + QString::fromStdString(newest)), u"messageImage"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"fullScreenImageGallery"_s), 15000);
        auto *gallery = m_ui.viewModelOf<ImageGalleryViewModel>(u"fullScreenImageGallery"_s);
        QVERIFY(gallery);
        QCOMPARE(gallery->imageUrls(), (QStringList{red, blue}));
        QCOMPARE(gallery->counterText(), u"2 / 2");
        QTest::qWait(400);
        m_ui.screenshots(u"chat_media_gallery"_s);

        QTest::keyClick(m_ui.window(), Qt::Key_Left);
        QTRY_COMPARE(gallery->counterText(), u"1 / 2");
        // Kept by the picture cache once shown; the room and the gallery may each have asked.
        QTRY_VERIFY_WITH_TIMEOUT(!PictureCache::current()->freshCopy(QUrl(red)).isEmpty(), 15000);
        const int askedForRed = requestsFor(red);

        // Saving twice: two PNG files in the pictures folder (here a temporary one), the first
        // never replaced.
        QTemporaryDir home;
        const QString pictures = home.filePath(u"Pictures"_s);
        QVERIFY(QDir().mkpath(home.filePath(u"config"_s)));
        {
            QFile dirs(home.filePath(u"config/user-dirs.dirs"_s));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
        }
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toUtf8());
        m_ui.tap(u"gallerySave"_s);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(pictures).entryList(QDir::Files).size(), 1, 15000);
        QTRY_VERIFY(!gallery->saving());
        const QString first = QDir(pictures).entryList(QDir::Files).value(0);
        const QByteArray firstBytes = [&] {
            QFile f(QDir(pictures).filePath(first));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_ui.tap(u"gallerySave"_s);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(pictures).entryList(QDir::Files).size(), 2, 15000);
        QTRY_VERIFY(!gallery->saving());
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        for (const QString &name : QDir(pictures).entryList(QDir::Files))
            QVERIFY2(name.endsWith(u".png"_s), qPrintable(name));
        // Saved from the copy the viewer shows: each save downloaded the picture again.
        QCOMPARE(requestsFor(red), askedForRed);
        QFile again(QDir(pictures).filePath(first));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), firstBytes);
        QVERIFY(firstBytes.startsWith("\x89PNG"));
        QTest::keyClick(m_ui.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"fullScreenImageGallery"_s), 10000);
        // Back in the room, at the picture it was opened from (the oldest one may lie beyond the
        // list's view, where no item is made for it).
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"message_"_s + QString::fromStdString(newest)), u"messageImage"_s), 10000);
    }

    // The same picture was fetched again at every view (a two-person walk fetched one photo
    // 35 times). Shown as the other person's avatar in the list and the room's header, in a
    // message and in the viewer, then all again after a restart, it reaches the service once.
    void pictureFetchedOnce()
    {
        QTemporaryDir cacheHome;
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        const auto restore = qScopeGuard([&] {
            if (oldCache.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", oldCache);
        });
        const auto file = m_standIn.call(0, "POST", u"/__control/media/file"_s, Json{
            {"name", "photo.png"}, {"png", {{"w", 240}, {"h", 160}, {"rgb", {230, 140, 30}}}},
            {"contentType", "image/png"}});
        const QString photo = QString::fromStdString(file.body.value("url", ""));
        const auto seeded = m_standIn.call(0, "POST", u"/__control/media/seed-room"_s, Json{
            {"conversationId", "pics-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
            {"otherUserAvatar", toStd(photo)},
            {"messages", {{{"fileUrl", toStd(photo)}, {"fileName", "photo.png"},
                           {"fileType", "image"}, {"fileSize", file.body.value("size", 0)}}}}});
        QCOMPARE(seeded.status, 200);
        const QString message = u"message_"_s + QString::fromStdString(seeded.body["ids"][0]);
        const auto requests = [&] {
            int n = 0;
            for (const Json &r : m_standIn.call(0, "GET", u"/__control/media/requests"_s).body)
                n += photo.endsWith(QString::fromStdString(r.value("path", ""))) ? 1 : 0;
            return n;
        };

        for (int start = 0; start < 2; ++start) {
            m_ui.startSignedIn();
            QTRY_VERIFY_WITH_TIMEOUT(shownPictures(m_ui.window()->contentItem(), photo) >= 1, 15000);
            m_ui.router().go(u"/dashboard/messenger/pics-1"_s);
            QTRY_VERIFY_WITH_TIMEOUT(find(u"chatRoomScreen"_s), 15000);
            // The header's avatar and the message's picture.
            QTRY_VERIFY_WITH_TIMEOUT(shownPictures(find(u"chatRoomScreen"_s), photo) >= 2, 15000);
            if (start == 0)
                m_ui.screenshots(u"picture_once_room"_s);
            // The list settled at its newest row, as the gallery test does before its click.
            QQuickItem *list = find(u"messageList"_s);
            QVERIFY(list);
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(message), u"messageImage"_s), 15000);
            m_ui.click(shownWithin(find(message), u"messageImage"_s));
            QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"fullScreenImageGallery"_s), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(
                shownPictures(find(u"fullScreenImageGallery"_s), photo) == 1, 15000);
            QTest::keyClick(m_ui.window(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"fullScreenImageGallery"_s), 10000);
            QCOMPARE(requests(), 1);
            m_ui.reset();
        }
        QCOMPARE(requests(), 1);
    }

    // Sharing from the gallery hands a copy of the picture, a PNG or a JPEG, to the save dialog,
    // time after time; a meeting recording is saved where the dialog says. The share once
    // destroyed a text of its own twice (the heap broke later, elsewhere); run it under the
    // sanitizers.
    void sharingPicturesAndSavingARecording()
    {
        QImage picture(96, 64, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(picture.save(&buffer, "JPG"));
        }
        const QString png = stored(Json{{"name", "green.png"}, {"png", {{"w", 96}, {"h", 64}, {"rgb", {30, 140, 90}}}}, {"contentType", "image/png"}});
        const QString jpg = stored(Json{{"name", "photo.jpg"}, {"base64", jpeg.toBase64().toStdString()}, {"contentType", "image/jpeg"}});
        const auto seeded = m_standIn.call(0, "POST", u"/__control/media/seed-room"_s, Json{
            {"conversationId", "media-2"}, {"userId", "u1"}, {"otherUserId", "u2"},
            {"messages", {
                {{"fileUrl", toStd(png)}, {"fileName", "green.png"}, {"fileType", "image"}, {"fileSize", m_sizes.value(png)}},
                {{"fileUrl", toStd(jpg)}, {"fileName", "photo.jpg"}, {"fileType", "image"}, {"fileSize", int(jpeg.size())}},
            }}});
        QCOMPARE(seeded.status, 200);
        const QString newest = QString::fromStdString(seeded.body["ids"].back().get<std::string>());
        QTemporaryDir chosen;
        SaveInto dialogs(chosen.path());
        FileDialogs::setInstance(&dialogs);
        const auto restore = qScopeGuard([] { FileDialogs::setInstance(nullptr); });

        m_ui.startSignedIn();
        m_ui.router().go(u"/dashboard/messenger/media-2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shownWithin(find(u"message_"_s + newest), u"messageImage"_s), 15000);
        // Opened as a click on the picture opens it (galleryFromARoom clicks): two rows that do
        // not fill the list move under a click until the list rests.
        auto *room = qobject_cast<ChatRoomController *>(find(u"chatRoomScreen"_s)->property("room").value<QObject *>());
        QVERIFY(room && room->media());
        room->media()->openImage(newest);
        QTRY_VERIFY_WITH_TIMEOUT(m_ui.shown(u"fullScreenImageGallery"_s), 15000);
        auto *gallery = m_ui.viewModelOf<ImageGalleryViewModel>(u"fullScreenImageGallery"_s);
        QVERIFY(gallery);
        QCOMPARE(gallery->counterText(), u"2 / 2");

        // The JPEG, the PNG, and both again: each share is a new, complete copy.
        // The PNG is drawn by the stand-in: the same bytes each time.
        QTRY_VERIFY_WITH_TIMEOUT(!PictureCache::current()->freshCopy(QUrl(png)).isEmpty()
                                     && !PictureCache::current()->freshCopy(QUrl(jpg)).isEmpty(),
                                 15000);
        const int asked = requestsFor(png) + requestsFor(jpg);
        struct Share { Qt::Key page; QString counter; QByteArray original; const char *ext; };
        const QList<Share> shares{{Qt::Key_unknown, u"2 / 2"_s, jpeg, ".jpg"},
                                  {Qt::Key_Left, u"1 / 2"_s, {}, ".png"},
                                  {Qt::Key_Right, u"2 / 2"_s, jpeg, ".jpg"},
                                  {Qt::Key_Left, u"1 / 2"_s, {}, ".png"}};
        QByteArray sharedPng;
        for (int n = 0; n < shares.size(); ++n) {
            const Share &share = shares[n];
            if (share.page != Qt::Key_unknown)
                QTest::keyClick(m_ui.window(), share.page);
            QTRY_COMPARE(gallery->counterText(), share.counter);
            m_ui.tap(u"galleryShare"_s);
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.offered.size(), n + 1, 15000);
            QVERIFY2(dialogs.offered[n].endsWith(QLatin1String(share.ext)), qPrintable(dialogs.offered[n]));
            QTRY_VERIFY_WITH_TIMEOUT(!gallery->sharing(), 15000);
            const QByteArray copy = contentOf(dialogs.answered(n));
            if (!share.original.isEmpty()) {
                QCOMPARE(copy, share.original);
            } else {
                QVERIFY(copy.startsWith("\x89PNG"));
                if (!sharedPng.isEmpty())
                    QCOMPARE(copy, sharedPng);
                sharedPng = copy;
            }
        }
        // Each share a copy of what the viewer shows, not a second download.
        QCOMPARE(requestsFor(png) + requestsFor(jpg), asked);
        QTest::keyClick(m_ui.window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ui.shown(u"fullScreenImageGallery"_s), 10000);

        // A recording of the stand-in's meetings, downloaded and saved as the dialog answers.
        m_ui.tap(u"activity:/dashboard/call-history"_s);
        m_ui.tap(u"meetingRecordingsEntry"_s);
        m_ui.tap(u"recordingDownload"_s);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.offered.size(), int(shares.size()) + 1, 15000);
        const QString recording = dialogs.answered(int(shares.size()));
        QTRY_VERIFY_WITH_TIMEOUT(contentOf(recording).startsWith("RIFF"), 15000);
    }
};

ORVEL_TEST(TstChatMediaClient)

#include "tst_chat_media_client.moc"

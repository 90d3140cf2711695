#include "app/root_scope.h"
#include "core/platform/adapters/file_dialogs.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "core/utils/wakeup.h"
#include "qml/camera_photo_session.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/chat_room/message_bubble_logic.h"
#include "l10n/localization.h"
#include "support/stand_in.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The file dialog of the test: answers the files it was given.
class GivenFiles final : public FileDialogs
{
public:
    QStringList next;
    QCoro::Task<QStringList> openFiles(QString, QStringList) override { co_return std::exchange(next, {}); }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString) override { co_return std::nullopt; }
};

// The camera of the test: none, one that fails to start, one that never answers, or one that
// works and takes a small blue picture. A working one opens only once it has been given where
// to show its live picture, and tells the test which item that was.
class StubPhotoCamera final : public CameraPhotoCapture
{
public:
    StubPhotoCamera(QString mode, QPointer<QObject> *given, QObject *parent)
        : CameraPhotoCapture(parent), m_mode(std::move(mode)), m_given(given)
    {
    }
    QCoro::Task<bool> open() override
    {
        if (m_mode == u"none")
            co_return false;
        if (m_mode == u"fail")
            throw std::runtime_error("device busy");
        if (m_mode == u"silent")
            co_await m_never.next();
        if (!m_preview)
            throw std::runtime_error("opened without a viewfinder");
        co_return true;
    }
    void setPreview(QObject *videoOutput) override
    {
        m_preview = videoOutput;
        if (m_given)
            *m_given = videoOutput;
    }
    QCoro::Task<QImage> capture() override
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        co_return image;
    }
    void close() override {}

private:
    QString m_mode;
    QPointer<QObject> *m_given = nullptr;
    QPointer<QObject> m_preview;
    Wakeup m_never;
};

} // namespace

// The composer inside the whole client against the stand-in: Enter sends through the room's
// store, a file goes through the file dialog and the upload, and the composer's bars, strips,
// panels and sheets are photographed light and dark.
class TstChatComposerClient : public QObject
{
    Q_OBJECT
    StandIn m_standIn;
    ClientDriver m_ui{m_standIn};
    GivenFiles m_files;
    TempDataDir m_dir;

    Router &router() { return m_ui.router(); }
    QQuickItem *find(const QString &name) { return m_ui.find(name); }
    QQuickWindow *window() { return m_ui.window(); }
    ChatRoomController *room()
    {
        QQuickItem *screen = find(QStringLiteral("chatRoomScreen"));
        return screen ? screen->property("viewModel").value<ChatRoomController *>() : nullptr;
    }
    // A sheet or dialog of the composer, by name.
    QObject *popup(const QString &name)
    {
        QQuickItem *view = find(QStringLiteral("chatComposer"));
        return view ? view->findChild<QObject *>(name) : nullptr;
    }
    void click(QQuickItem *item) { clickAtCentre(window(), item); }
    void screenshots(const QString &name) { m_ui.screenshots(name); }
    void startSignedIn()
    {
        control(m_standIn, 0, QStringLiteral("/messenger/seed-room"),
                Json{{"conversationId", "dm-1"}, {"userId", "u1"}, {"otherUserId", "u2"},
                     {"count", 6}, {"days", 1}});
        SignIn how;
        how.mailbox = true;
        m_ui.startSignedIn(how);
        // Connected as u1 before the room opens.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_ui.registry().get<MessengerBloc>().state().currentUserId == QStringLiteral("u1"),
            15000);
    }
    void openRoom(const QString &id)
    {
        router().go(QStringLiteral("/dashboard/messenger/") + id);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("chatRoomScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(room() && room()->messageCount() > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("composerField")), 10000);
    }
    void typeIntoComposer(const QString &text)
    {
        QQuickItem *field = find(QStringLiteral("composerField"));
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar ch : text)
            QTest::keyClick(window(), ch.toLatin1());
    }
    // Rows of the room whose content is `text`, with their delivery marks.
    QList<int> marksOf(const QString &text)
    {
        QList<int> marks;
        QAbstractItemModel *model = room()->messageModel();
        const int content = model->roleNames().key("content");
        const int mark = model->roleNames().key("deliveryMark");
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, 0), content).toString() == text)
                marks << model->data(model->index(r, 0), mark).toInt();
        return marks;
    }
    int messageEvents(const char *key, const QString &value)
    {
        const auto r = m_standIn.call(0, "GET", QStringLiteral("/__control/socket-events"));
        int n = 0;
        for (const Json &e : r.body)
            if (e.value("event", "") == "message" && e.value("userId", "") == "u1" &&
                toQString(e["args"][0].value(key, "")) == value)
                ++n;
        return n;
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        FileDialogs::setInstance(&m_files);
    }
    void cleanupTestCase() { FileDialogs::setInstance(nullptr); }
    void init() { m_standIn.reset(0); }
    void cleanup()
    {
        m_ui.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // Typed text goes out with Enter ("message" recorded, the echo settles the bubble); a file
    // chosen through the attach menu is staged, uploaded and sent; the bars and the staged
    // panel with its upload line are photographed.
    void sendTextAndFile()
    {
        startSignedIn();
        openRoom(QStringLiteral("dm-1"));
        typeIntoComposer(QStringLiteral("Hello composer"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(messageEvents("content", QStringLiteral("Hello composer")), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(QStringLiteral("Hello composer")),
                                  QList<int>{int(DeliveryMark::Sent)}, 10000);
        QCOMPARE(room()->composer()->text(), QString());

        // Edit and reply bars together.
        QAbstractItemModel *model = room()->messageModel();
        const int idRole = model->roleNames().key("messageId");
        const int contentRole = model->roleNames().key("content");
        QString ownId;
        for (int r = 0; r < model->rowCount() && ownId.isEmpty(); ++r)
            if (model->data(model->index(r, 0), contentRole).toString() == u"Hello composer")
                ownId = model->data(model->index(r, 0), idRole).toString();
        QVERIFY(!ownId.isEmpty());
        room()->edit(ownId);
        room()->reply(ownId);
        QTRY_VERIFY(find(QStringLiteral("editPreviewBar"))->isVisible());
        QTRY_VERIFY(find(QStringLiteral("replyPreviewBar"))->isVisible());
        screenshots(QStringLiteral("chat_composer_edit_reply"));
        room()->composer()->cancelEditing();
        room()->composer()->cancelReply();

        // A file through the attach menu, held on the way up for the upload line.
        const QString path = m_dir.path() + QStringLiteral("/notes.txt");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("some notes");
        out.close();
        m_files.next = {path};
        click(find(QStringLiteral("attachButton")));
        QObject *menu = popup(QStringLiteral("attachMenu"));
        QTRY_VERIFY(menu && menu->property("opened").toBool());
        screenshots(QStringLiteral("chat_composer_attach_menu"));
        click(find(QStringLiteral("attach_file")));
        QTRY_COMPARE(room()->attachments()->count(), 1);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_VERIFY(find(QStringLiteral("stagedFilesPanel"))->isVisible());
        control(m_standIn, 0, QStringLiteral("/messenger/answer"),
                Json{{"method", "POST"}, {"path", "/messenger/files"}, {"hang", true}});
        typeIntoComposer(QStringLiteral("my notes"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("uploadLine"))->isVisible(), 10000);
        // Staged again while the first upload hangs, for the panel with its upload line.
        m_files.next = {path};
        room()->attachments()->pickFiles();
        QTRY_COMPARE(room()->attachments()->count(), 1);
        screenshots(QStringLiteral("chat_composer_staged_upload"));
        click(find(QStringLiteral("cancelUpload")));
        QTRY_VERIFY(!room()->attachments()->uploading());
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(messageEvents("fileName", QStringLiteral("notes.txt")), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(marksOf(QStringLiteral("notes.txt")),
                                  QList<int>{int(DeliveryMark::Sent)}, 10000);
    }

    // "Camera" opens the photo page: a missing camera, one that fails to start and one that
    // never answers each end in their message (never a page that waits for ever), and each way
    // back (close, cancel, Escape) closes only the page, the chat stays. A working camera is
    // given the page's viewfinder before it opens, the page keeps the window's strip, and the
    // taken photo is staged as an image.
    void cameraPhoto()
    {
        startSignedIn();
        openRoom(QStringLiteral("dm-1"));
        const auto restore = qScopeGuard([] { setCameraPhotoCaptureFactory({}); });
        const AppLocalizations &t = Localization::instance().current();
        const auto openCamera = [this] {
            // The page of the round before has gone with its modal shade, which takes clicks.
            QObject *page = popup(QStringLiteral("cameraPhotoPage"));
            QTRY_VERIFY_WITH_TIMEOUT(page && !page->property("visible").toBool(), 10000);
            click(find(QStringLiteral("attachButton")));
            QObject *menu = popup(QStringLiteral("attachMenu"));
            QTRY_VERIFY_WITH_TIMEOUT(menu && menu->property("opened").toBool(), 10000);
            click(find(QStringLiteral("attach_camera")));
        };
        const auto shownText = [this](const QString &name) {
            QQuickItem *item = find(name);
            return item && item->isVisible() ? item->property("text").toString() : QString();
        };
        const QString location = router().location();
        struct Failure
        {
            QString mode;
            QString text;
            QString leave;
        };
        const QList<Failure> failures{{u"none"_qs, t.qrNoCamera(), u"cameraCancel"_qs},
                                      {u"fail"_qs, t.chatCameraFailed(), u"escape"_qs},
                                      {u"silent"_qs, t.chatCameraNoAnswer(), u"cameraClose"_qs}};
        for (const Failure &f : failures) {
            const QString mode = f.mode;
            setCameraPhotoCaptureFactory(
                [mode](QObject *parent) { return new StubPhotoCamera(mode, nullptr, parent); });
            openCamera();
            QTRY_COMPARE_WITH_TIMEOUT(shownText(QStringLiteral("cameraFailureText")), f.text,
                                      CameraPhotoSession::kAnswerMs + 5000);
            if (mode == u"none")
                screenshots(QStringLiteral("chat_camera_none"));
            if (mode == u"silent")
                screenshots(QStringLiteral("chat_camera_no_answer"));
            if (f.leave == u"escape")
                QTest::keyClick(window(), Qt::Key_Escape);
            else
                click(find(f.leave));
            QTRY_VERIFY(!room()->attachments()->camera());
            QCOMPARE(room()->attachments()->count(), 0);
            QCOMPARE(router().location(), location);
            QVERIFY(find(QStringLiteral("chatRoomScreen")));
        }

        QPointer<QObject> given;
        setCameraPhotoCaptureFactory([&given](QObject *parent) {
            return new StubPhotoCamera(u"ok"_qs, &given, parent);
        });
        openCamera();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("cameraShutter")) &&
                                     find(QStringLiteral("cameraShutter"))->isVisible(), 10000);
        QVERIFY(given);
        QCOMPARE(given.data(), static_cast<QObject *>(find(QStringLiteral("cameraViewfinder"))));
        QVERIFY(given->property("visible").toBool());
        QQuickItem *chrome = find(QStringLiteral("cameraWindowChrome"));
        QVERIFY(chrome && chrome->isVisible());
        QVERIFY(chrome->findChild<QQuickItem *>(QStringLiteral("chromeClose")));
        screenshots(QStringLiteral("chat_camera_live"));
        click(find(QStringLiteral("cameraShutter")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("cameraUse")) &&
                                     find(QStringLiteral("cameraUse"))->isVisible(), 10000);
        screenshots(QStringLiteral("chat_camera_preview"));
        click(find(QStringLiteral("cameraUse")));
        QTRY_COMPARE(room()->attachments()->count(), 1);
        const PendingFile staged = room()->attachments()->pending().at(0);
        QCOMPARE(staged.fileType, std::optional<QString>(u"image"_qs));
        QVERIFY(staged.path.endsWith(u".jpg"_qs));
        QImage written(staged.path);
        QCOMPARE(written.size(), QSize(64, 48));
        QTRY_VERIFY(!room()->attachments()->camera());
    }

    // A group room: "@" offers its members; the poll sheet; the send-later date picker.
    void mentionsPollAndDatePicker()
    {
        startSignedIn();
        openRoom(QStringLiteral("g1"));
        typeIntoComposer(QStringLiteral("hi @"));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("mentionStrip")) &&
                                     find(QStringLiteral("mentionStrip"))->isVisible(), 10000);
        QVERIFY(find(QStringLiteral("mention_bob")));
        QVERIFY(!find(QStringLiteral("mention_alice"))); // the user herself
        screenshots(QStringLiteral("chat_composer_mentions"));
        click(find(QStringLiteral("mention_bob")));
        QTRY_COMPARE(room()->composer()->text(), u"hi @bob ");

        QObject *poll = popup(QStringLiteral("createPollSheet"));
        QVERIFY(poll);
        QMetaObject::invokeMethod(poll, "open");
        QTRY_VERIFY(poll->property("opened").toBool());
        screenshots(QStringLiteral("chat_composer_poll"));
        QMetaObject::invokeMethod(poll, "close");
        QTRY_VERIFY(!poll->property("visible").toBool());

        QVERIFY(room()->composer()->beginSendOptions());
        QObject *options = popup(QStringLiteral("sendOptionsSheet"));
        QVERIFY(options);
        QMetaObject::invokeMethod(options, "later");
        QObject *date = find(QStringLiteral("chatComposer"))->property("datePicker").value<QObject *>();
        QTRY_VERIFY(date && date->property("opened").toBool());
        screenshots(QStringLiteral("chat_composer_date_picker"));
    }
};

ORVEL_TEST(TstChatComposerClient)
#include "tst_chat_composer_client.moc"

#include "core/platform/adapters/file_dialogs.h"
#include "features/messenger/presentation/chat_room/chat_attachments.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"
#include "unit/chat_room/chat_room_fakes.h"
#include "unit/messenger_data/messenger_rest_support.h"

#include <QFile>
#include <qcoro/qcorosignal.h>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kAttachRoom = QStringLiteral("c1");

// Answers the paths it was given, in order, one list per call.
class ScriptedFileDialogs final : public FileDialogs
{
public:
    QList<QStringList> answers;
    QList<QStringList> filtersAsked;
    QCoro::Task<QStringList> openFiles(QString, QStringList filters) override
    {
        filtersAsked << filters;
        co_return answers.isEmpty() ? QStringList{} : answers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString) override { co_return std::nullopt; }
};

} // namespace

// Staged files against the stand-in: kinds, captions, failures, cancel within a batch, a batch
// that outlives its room, shared files, contact cards and polls.
class TstChatAttachments : public QObject
{
    Q_OBJECT
    MessengerRestFixture f;
    FakeClock m_clock;
    FakeRoomMessenger m_messenger;
    std::unique_ptr<TempDataDir> m_dir;
    ScriptedFileDialogs m_dialogs;
    bool m_open = true;
    // When set, uploads go here instead of the stand-in.
    ChatAttachments::Upload m_upload;
    // What was kept as the local copy of an uploaded file: address -> local path.
    QList<std::pair<QString, QString>> m_kept;

    struct Room
    {
        std::unique_ptr<ChatComposer> composer;
        std::unique_ptr<ChatAttachments> attachments;
    };
    Room room(DioClient *dio = nullptr)
    {
        if (!dio)
            dio = f.api->dio.get();
        Room r;
        auto sink = [this](MessengerEvent e) { m_messenger.add(std::move(e)); };
        auto state = [this]() -> const MessengerState & { return m_messenger.current; };
        auto open = [this] { return m_open; };
        ChatComposer::Deps c{sink, state, &m_clock, kAttachRoom};
        c.isOpen = open;
        // The composer's send goes to the staged files first, as in the room.
        auto staged = std::make_shared<QPointer<ChatAttachments>>();
        c.sendStaged = [staged] { return *staged && (*staged)->sendStaged(); };
        r.composer = std::make_unique<ChatComposer>(std::move(c));
        ChatAttachments::Deps d{sink, state, kAttachRoom};
        QPointer<DioClient> client(dio);
        d.upload = m_upload ? m_upload
                            : ChatAttachments::Upload([client, this](std::shared_ptr<CancelToken> t,
                                                                     QString name, QString path,
                                                                     ChunkedUploadService::Progress p) {
                                  return ChunkedUploadService::upload(*client, std::move(t), name,
                                                                      path, std::move(p), m_clock);
                              });
        d.post = [client](QString path, Json body) -> QCoro::Task<Json> {
            co_return co_await client->post(path, body);
        };
        d.primaryBase = QStringLiteral("https://api.orvel.test");
        d.fileDialogs = &m_dialogs;
        d.isOpen = open;
        d.keepLocalCopy = [this](const QString &url, const QString &path) { m_kept << std::pair{url, path}; };
        r.attachments = std::make_unique<ChatAttachments>(std::move(d), *r.composer);
        *staged = r.attachments.get();
        return r;
    }
    QString file(const QString &name, int size = 300)
    {
        const QString path = m_dir->path() + u'/' + name;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(size, 'x'));
        return path;
    }
    QList<SendMessage> sent() const { return m_messenger.sent<SendMessage>(); }

private slots:
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY2(f.start(), qPrintable(f.standIn->error()));
        m_dir = std::make_unique<TempDataDir>();
    }
    void cleanupTestCase()
    {
        f.stop();
    }
    void init()
    {
        f.standIn->reset(0);
        m_messenger.current = MessengerState{};
        m_messenger.events.clear();
        m_open = true;
        m_upload = {};
        m_kept.clear();
        m_dialogs.answers.clear();
        m_dialogs.filtersAsked.clear();
    }

    // Files chosen through the dialog are staged with their kind by name; the caption (trimmed)
    // goes with the first file only; without caption a picture has no text and a document its
    // name; a type the name does not give comes from the answer; the reply goes with the first.
    void batchOfFiles()
    {
        Room r = room();
        m_dialogs.answers << QStringList{file("photo.PNG"), file("report.pdf"), file("NOTES")};
        r.attachments->pickFiles();
        QTRY_COMPARE(r.attachments->count(), 3);
        QVERIFY(!r.attachments->picking());
        QCOMPARE(r.attachments->countText(), QStringLiteral("3 файла"));
        QCOMPARE(r.attachments->pending()[0].fileType, std::optional<QString>(QStringLiteral("image")));
        QCOMPARE(r.attachments->pending()[1].fileType, std::nullopt);
        MessageEntity answered;
        answered.id = QStringLiteral("m1");
        r.composer->setReply(answered, QStringLiteral("Bob"));
        r.composer->setText(QStringLiteral("  look  "));
        QSignalSpy done(r.attachments.get(), &ChatAttachments::batchFinished);
        r.composer->send();
        QCOMPARE(r.attachments->count(), 0);
        QVERIFY(r.composer->text().isEmpty());
        QVERIFY(done.wait(15000));
        const QList<SendMessage> s = sent();
        QCOMPARE(s.size(), 3);
        QCOMPARE(s[0].content, u"look");
        QCOMPARE(s[0].fileType, std::optional<QString>(QStringLiteral("image")));
        QCOMPARE(s[0].replyToId, std::optional<QString>(QStringLiteral("m1")));
        QCOMPARE(s[1].content, u"report.pdf");
        QCOMPARE(s[1].fileType, std::optional<QString>(QStringLiteral("document")));
        QCOMPARE(s[1].replyToId, std::nullopt);
        QCOMPARE(s[2].content, u"NOTES");
        QCOMPARE(s[2].fileName, std::optional<QString>(QStringLiteral("NOTES")));
        // Absolute on the service (moved onto the primary host); only the picture is kept as
        // the sender's own copy.
        QVERIFY2(s[0].fileUrl->startsWith(u"https://api.orvel.test:") && s[0].fileUrl->contains(u"/files/"),
                 qPrintable(*s[0].fileUrl));
        QVERIFY(s[0].fileRecordId.has_value());
        QCOMPARE(m_kept.size(), 1);
        QCOMPARE(m_kept[0].first, *s[0].fileUrl);
        QCOMPARE(QFileInfo(m_kept[0].second).fileName(), u"photo.PNG");
        QVERIFY(!r.attachments->uploading());
        // One picture without caption has no text.
        r.attachments->stage({PendingFile{file("a.jpg"), QStringLiteral("a.jpg"), QStringLiteral("image")}});
        r.attachments->sendStaged();
        QVERIFY(done.wait(15000));
        QCOMPARE(sent().last().content, QString());
    }

    // Upload answers on a mirror host come out on the primary host, path and query kept.
    void mirrorFileUrl()
    {
        control(*f.standIn, 0, QStringLiteral("/messenger/file-host"),
                Json{{"host", "http://mirror.example:9000"}});
        Room r = room();
        r.attachments->stage({PendingFile{file("b.png"), QStringLiteral("b.png"), QStringLiteral("image")}});
        QSignalSpy done(r.attachments.get(), &ChatAttachments::batchFinished);
        r.attachments->sendStaged();
        QVERIFY(done.wait(15000));
        const QString url = sent().last().fileUrl.value_or(QString());
        QVERIFY2(url.startsWith(u"https://api.orvel.test:9000/files/") && url.endsWith(u"?sig=1"),
                 qPrintable(url));
    }

    // A service that answers a relative address: the message carries it absolute on the
    // origin the upload went to (it carried the bare path, which nothing could open).
    void relativeFileUrl()
    {
        control(*f.standIn, 0, QStringLiteral("/messenger/file-host"), Json{{"host", ""}});
        Room r = room();
        r.attachments->stage({PendingFile{file("c.txt"), QStringLiteral("c.txt"), std::nullopt}});
        QSignalSpy done(r.attachments.get(), &ChatAttachments::batchFinished);
        r.attachments->sendStaged();
        QVERIFY(done.wait(15000));
        const QString url = sent().last().fileUrl.value_or(QString());
        const QUrl parsed(url);
        QCOMPARE(parsed.scheme(), u"https");
        QCOMPARE(parsed.host(), u"api.orvel.test");
        QCOMPARE(parsed.port(), f.standIn->baseUrl(0).port());
        QVERIFY2(parsed.path().startsWith(u"/files/") && parsed.path().endsWith(u"/c.txt"), qPrintable(url));
        QVERIFY(m_kept.isEmpty());
    }

    // A 500 answer and a connection that fails show their fixed English texts; nothing is sent.
    void uploadFailures()
    {
        Room r = room();
        QSignalSpy notices(r.attachments.get(), &ChatAttachments::notice);
        f.answer("POST", QStringLiteral("/messenger/files"), Json{{"error", "boom"}}, 500, 5);
        r.attachments->stage({PendingFile{file("c.txt"), QStringLiteral("c.txt"), std::nullopt}});
        r.attachments->sendStaged();
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        QCOMPARE(notices[0][0].toString(), u"Server error (500). Try again later.");
        QCOMPARE(notices[0][1].toBool(), true);

        TokenVault vault;
        StackTimes fast;
        fast.retryDelayMs = 1;
        ApiStack stack(QStringList{refusingAddress()}, vault.service, nullptr, nullptr, fast);
        Room offline = room(stack.dio.get());
        QSignalSpy offlineNotices(offline.attachments.get(), &ChatAttachments::notice);
        offline.attachments->stage({PendingFile{file("d.txt"), QStringLiteral("d.txt"), std::nullopt}});
        offline.attachments->sendStaged();
        QTRY_COMPARE_WITH_TIMEOUT(offlineNotices.size(), 1, 15000);
        QCOMPARE(offlineNotices[0][0].toString(), u"Upload failed. Check your connection.");
        QVERIFY(sent().isEmpty());
    }

    // A cancel during the second of three files drops that one quietly and sends the third; a
    // file that vanished after staging is skipped.
    void cancelInBatch()
    {
        std::shared_ptr<CancelToken> second;
        int calls = 0;
        m_upload = [&](std::shared_ptr<CancelToken> token, QString name, QString,
                       ChunkedUploadService::Progress progress) -> QCoro::Task<ChunkedUploadResult> {
            ++calls;
            if (name == u"2.txt") {
                second = token;
                progress(0.5);
                co_await qCoro(token.get(), &CancelToken::cancelled);
                throw HttpError(HttpErrorKind::Cancelled, HttpRequest{}, std::nullopt,
                                QStringLiteral("cancelled"), true);
            }
            ChunkedUploadResult r;
            r.fileUrl = QStringLiteral("/files/") + name;
            r.fileType = QStringLiteral("document");
            co_return r;
        };
        Room r = room();
        QSignalSpy notices(r.attachments.get(), &ChatAttachments::notice);
        QSignalSpy done(r.attachments.get(), &ChatAttachments::batchFinished);
        const QString gone = file("gone.txt");
        r.attachments->stage({PendingFile{file("1.txt"), QStringLiteral("1.txt"), std::nullopt},
                              PendingFile{gone, QStringLiteral("gone.txt"), std::nullopt},
                              PendingFile{file("2.txt"), QStringLiteral("2.txt"), std::nullopt},
                              PendingFile{file("3.txt"), QStringLiteral("3.txt"), std::nullopt}});
        QFile::remove(gone);
        r.attachments->sendStaged();
        QTRY_VERIFY(second);
        QVERIFY(r.attachments->uploading());
        QCOMPARE(r.attachments->uploadProgress(), 0.5);
        QCOMPARE(r.attachments->uploadText(), u"Uploading… 50%");
        r.attachments->cancelUpload();
        QVERIFY(!r.attachments->uploading());
        QVERIFY(done.wait(5000));
        QCOMPARE(calls, 3);
        QStringList names;
        for (const SendMessage &m : sent())
            names << *m.fileName;
        QCOMPARE(names, (QStringList{"1.txt", "3.txt"}));
        QCOMPARE(notices.size(), 0);
    }

    // A batch goes on after its room closed (and its objects are gone): the files already
    // chosen are all sent, the first still answering the reply.
    void batchOutlivesRoom()
    {
        Room r = room();
        MessageEntity answered;
        answered.id = QStringLiteral("m9");
        r.composer->setReply(answered, QStringLiteral("Bob"));
        r.attachments->stage({PendingFile{file("e.pdf"), QStringLiteral("e.pdf"), std::nullopt},
                              PendingFile{file("f.pdf"), QStringLiteral("f.pdf"), std::nullopt}});
        r.attachments->sendStaged();
        m_open = false;
        r.attachments.reset();
        r.composer.reset();
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 2, 15000);
        QCOMPARE(sent()[0].replyToId, std::optional<QString>(QStringLiteral("m9")));
        QCOMPARE(sent()[1].replyToId, std::nullopt);
    }

    // Shared files are staged (file URIs read as paths, texts into the composer) and sent once
    // the first frame is shown, with the composer text as caption.
    void sharedFiles()
    {
        Room r = room();
        r.composer->setInitialText(QStringLiteral("draft"));
        const QString pic = file("shared.jpg");
        r.attachments->addShared({SharedItem{QUrl::fromLocalFile(pic).toString(), SharedItem::Kind::Image},
                                  SharedItem{QString(), SharedItem::Kind::File},
                                  SharedItem{QStringLiteral("https://a.test"), SharedItem::Kind::Link}});
        QCOMPARE(r.attachments->count(), 1);
        QCOMPARE(r.attachments->pending()[0].path, pic);
        QCOMPARE(r.composer->text(), u"draft\nhttps://a.test");
        QVERIFY(sent().isEmpty());
        QSignalSpy done(r.attachments.get(), &ChatAttachments::batchFinished);
        r.attachments->firstFrameShown();
        QVERIFY(done.wait(15000));
        QCOMPARE(sent().size(), 1);
        QCOMPARE(sent()[0].content, u"draft\nhttps://a.test");
        QCOMPARE(sent()[0].fileName, std::optional<QString>(QStringLiteral("shared.jpg")));
    }

    // The media library keeps the first 9 pictures and videos; kinds follow the extension.
    void mediaPicker()
    {
        Room r = room();
        QStringList paths;
        for (int i = 0; i < 10; ++i)
            paths << file(QStringLiteral("p%1.%2").arg(i).arg(i == 0 ? "mov" : "jpg"));
        m_dialogs.answers << paths;
        r.attachments->pickMedia();
        QTRY_VERIFY(!r.attachments->picking());
        QCOMPARE(r.attachments->count(), 9);
        QCOMPARE(r.attachments->pending()[0].fileType, std::optional<QString>(QStringLiteral("video")));
        QCOMPARE(r.attachments->pending()[1].fileType, std::optional<QString>(QStringLiteral("image")));
        QVERIFY(m_dialogs.filtersAsked[0].join(u' ').contains(u"*.webm"));
    }

    // Contact cards: the direct chats only; none gives an empty list.
    void contactCards()
    {
        Room r = room();
        QVERIFY(r.attachments->contactCandidates().isEmpty());
        ConversationEntity group;
        group.id = QStringLiteral("g1");
        group.type = QStringLiteral("GROUP");
        ConversationEntity direct;
        direct.id = QStringLiteral("d1");
        direct.type = QStringLiteral("DIRECT");
        direct.otherUserName = QStringLiteral("bob");
        direct.otherUserId = QStringLiteral("u2");
        m_messenger.current.conversations = {group, direct};
        const QVariantList rows = r.attachments->contactCandidates();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toMap().value("letter").toString(), u"B");
        r.attachments->sendContact(0);
        QCOMPARE(sent().size(), 1);
        QCOMPARE(sent()[0].conversationId, kAttachRoom);
        QCOMPARE(sent()[0].content, QStringLiteral(R"([CONTACT]{"name":"bob","userId":"u2","avatar":""})"));
    }

    // Polls: too few options keep the sheet; the POST body as recorded; a failure says so.
    void polls()
    {
        Room r = room();
        QSignalSpy notices(r.attachments.get(), &ChatAttachments::notice);
        QVERIFY(!r.attachments->createPoll(QStringLiteral("Lunch?"), {QStringLiteral("Soup"), QStringLiteral("  ")}, false, false));
        QVERIFY(!r.attachments->createPoll(QStringLiteral("  "), {QStringLiteral("A"), QStringLiteral("B")}, false, false));
        QVERIFY(r.attachments->createPoll(QStringLiteral(" Lunch? "),
                                          {QStringLiteral(" Soup "), QString(), QStringLiteral("Salad")},
                                          true, false));
        QTRY_COMPARE(recorded(*f.standIn, 0, QStringLiteral("/messenger/conversations/c1/poll")).size(), size_t(1));
        const Json body = recorded(*f.standIn, 0, QStringLiteral("/messenger/conversations/c1/poll"))[0]["body"];
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"question":"Lunch?","options":["Soup","Salad"],"isAnonymous":true,"isMultiple":false})"));
        f.answer("POST", QStringLiteral("/messenger/conversations/c1/poll"), Json{{"error", "x"}}, 500, 5);
        QVERIFY(r.attachments->createPoll(QStringLiteral("Q"), {QStringLiteral("A"), QStringLiteral("B")}, false, true));
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        QCOMPARE(notices[0][0].toString(), u"Failed to create poll");
    }
};

ORVEL_TEST(TstChatAttachments)
#include "tst_chat_attachments.moc"

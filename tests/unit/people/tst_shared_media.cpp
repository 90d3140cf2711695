#include "core/api/http_client.h"
#include "core/services/secure_storage_service.h"
#include "core/url_scheme/url_opener.h"
#include "features/assistant/presentation/chat/assistant_file_opener.h"
#include "features/shared_media/domain/audio_message_player.h"
#include "features/shared_media/domain/shared_media_text.h"
#include "features/shared_media/presentation/shared_media_view_model.h"
#include "l10n/localization.h"
#include "qml/link_gate.h"
#include "support/test_registry.h"
#include "unit/messenger_data/messenger_rest_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Stands in for the system's opener: it keeps the addresses in the order they came and reports
// success, so a test can count openings without starting a program.
class RecordingOpener final : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Makes items with the ids prefix1 to prefixN: numbered("m", 3) gives m1, m2 and m3. Starting from
// an explicit array keeps a count of 0 an empty list instead of a JSON null.
Json numbered(const char *prefix, int count)
{
    Json items = Json::array();
    for (int i = 1; i <= count; ++i)
        items.push_back(Json{{"id", std::string(prefix) + std::to_string(i)}});
    return items;
}

} // namespace

// The shared media page's model against the stand-in (caller u1): paging per tab, failures,
// the rows' texts and the taps on documents and links.
class TstSharedMedia : public QObject
{
    Q_OBJECT

    MessengerRestFixture m_fx;
    // Models receive its address in open(). As a member it outlives them, since each slot keeps
    // its model in a local variable.
    RecordingOpener m_links;

    void seed(const char *conversation, const char *type, const Json &items, int pageSize = 0)
    {
        Json body{{"conversationId", conversation}, {"type", type}, {"items", items}};
        if (pageSize > 0)
            body["pageSize"] = pageSize;
        control(*m_fx.standIn, 0, QStringLiteral("/people/media"), body);
    }
    // Builds a model and waits until none of the three tabs is loading, whether its page succeeded
    // or failed. The conversation, `get` and `opener` in `d` are overwritten here; other
    // dependencies, such as `openDocument`, pass through as the caller set them.
    std::unique_ptr<SharedMediaViewModel> open(const QString &conversation,
                                               SharedMediaViewModel::Deps d = {})
    {
        DioClient *dio = m_fx.api->dio.get();
        d.conversationId = conversation;
        // The lambda keeps a bare pointer to the client, so the model has to be gone before the
        // fixture stops.
        d.get = [dio](QString path, QueryParams query) { return dio->get(path, query); };
        d.opener = &m_links;
        auto vm = std::make_unique<SharedMediaViewModel>(std::move(d));
        SharedMediaViewModel *raw = vm.get();
        // On a timeout the waiting macro executes a plain `return`, which would not compile in a
        // function that returns a pointer. The lambda takes that return; the failure is recorded
        // and the model is handed back all the same.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!raw->mediaLoading() && !raw->filesLoading() && !raw->linksLoading(),
                                     10000);
        }();
        return vm;
    }
    // Media requests of a conversation that carried `cursor` ("" for none).
    int pageRequests(const QString &conversation, const QString &type, const QString &cursor)
    {
        int n = 0;
        const QString path = u"/messenger/conversations/"_qs + conversation + u"/media"_qs;
        for (const Json &r : m_fx.standIn->requests(0)) {
            if (toQString(r.value("path", "")) != path)
                continue;
            const QString query = toQString(r.value("rawQuery", ""));
            // The cursor is searched as text in the raw query, so "at-" counts both "at-3" and
            // "at-6". An empty cursor counts only requests that carried no cursor field.
            n += query.contains(u"type="_qs + type)
                 && (cursor.isEmpty() ? !query.contains(u"cursor="_qs) : query.contains(u"cursor="_qs + cursor));
        }
        return n;
    }
    // Keeps the model's order and any repeats, so comparing the list also catches doubled or
    // misplaced items.
    static QStringList ids(SharedMediaListModel *model)
    {
        QStringList out;
        for (const SharedMediaItem &item : model->items())
            out << item.id;
        return out;
    }

private slots:
    // The locale is fixed so that the compared texts do not follow the computer's language. The
    // token is written once and serves every slot.
    void initTestCase()
    {
        Localization::instance().setLocaleName(QStringLiteral("en"));
        QVERIFY(m_fx.start());
        m_fx.vault->storage.write(SecureStorageService::kAccessToken,
                                  session(*m_fx.standIn, 0, QStringLiteral("u1")).first);
    }
    // Each test that opens a model also uses a conversation id of its own, so requests counted for
    // one conversation cannot belong to another test.
    void init()
    {
        m_fx.standIn->reset(0);
        m_links.opened.clear();
    }
    void cleanupTestCase() { m_fx.stop(); }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The unit changes at exactly 1024 and 1024 * 1024. Bytes are shown whole, larger units
        // with one decimal: 1536 / 1024 gives "1.5 KB".
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_qs;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_qs;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_qs;
        QTest::newRow("1048576") << qint64(1048576) << u"1.0 MB"_qs;
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatFileSize(bytes), text);
    }

    // Three pages one after another; requests asked for while one is out start nothing, so
    // each cursor goes out once and each item shows once; a null cursor ends the paging.
    void pagingThroughThreePages()
    {
        // Seven items at three a page come as 3, 3 and 1, with the cursors "at-3" and "at-6" in
        // between.
        seed("c-page", "media", numbered("m", 7), 3);
        auto vm = open(u"c-page"_qs);
        QCOMPARE(ids(vm->media()), (QStringList{u"m1"_qs, u"m2"_qs, u"m3"_qs}));
        QVERIFY(vm->hasMore(SharedMediaViewModel::MediaTab));

        // Set after open() because the first pages of all three tabs use this same path and would
        // use up the count of 2. The 400 ms are meant to outlast the twenty calls below, which
        // wait about 5 ms each.
        control(*m_fx.standIn, 0, u"/delay"_qs,
                Json{{"path", "/messenger/conversations/c-page/media"}, {"ms", 400}, {"count", 2}});
        for (int page = 0; page < 2; ++page) {
            vm->loadMore(SharedMediaViewModel::MediaTab);
            // The tab has to count as requesting as soon as loadMore() returns; otherwise a second
            // scroll event could send the same cursor before the first answer.
            QVERIFY(vm->requesting(SharedMediaViewModel::MediaTab));
            // Scroll events keep arriving while the page is out.
            for (int i = 0; i < 20; ++i) {
                vm->loadMore(SharedMediaViewModel::MediaTab);
                QTest::qWait(5);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!vm->requesting(SharedMediaViewModel::MediaTab), 10000);
        }
        QCOMPARE(ids(vm->media()), (QStringList{u"m1"_qs, u"m2"_qs, u"m3"_qs, u"m4"_qs, u"m5"_qs,
                                                u"m6"_qs, u"m7"_qs}));
        QVERIFY(!vm->hasMore(SharedMediaViewModel::MediaTab));
        // The last page has arrived, so these calls must send nothing. The wait after them gives a
        // stray request time to reach the log before it is counted.
        for (int i = 0; i < 5; ++i)
            vm->loadMore(SharedMediaViewModel::MediaTab);
        QTest::qWait(100);
        QCOMPARE(pageRequests(u"c-page"_qs, u"media"_qs, QString()), 1);
        QCOMPARE(pageRequests(u"c-page"_qs, u"media"_qs, u"at-3"_qs), 1);
        QCOMPARE(pageRequests(u"c-page"_qs, u"media"_qs, u"at-6"_qs), 1);
        // The common prefix matches both cursors. A total of 2, after one of each above, rules out
        // a third request with such a cursor.
        QCOMPARE(pageRequests(u"c-page"_qs, u"media"_qs, u"at-"_qs), 2);
        // The other tabs had their own first pages, empty and final.
        QCOMPARE(vm->files()->rowCount(), 0);
        QVERIFY(!vm->hasMore(SharedMediaViewModel::FilesTab));
    }

    // A failed next page keeps the tab as it was and the same cursor is asked again; an
    // unreadable item fails its whole page.
    void failedPages()
    {
        // Four documents at two a page leave a second page that can be made to fail.
        seed("c-fail", "documents", numbered("d", 4), 2);
        // The first link is readable, yet the tab stays empty because the second has no id. The
        // profile's inline media differs here: it keeps the items read before a bad one.
        seed("c-fail", "links", Json::array({Json{{"id", "l1"}, {"content", "fine"}}, Json{{"content", "no id"}}}));
        auto vm = open(u"c-fail"_qs);
        QCOMPARE(ids(vm->files()), (QStringList{u"d1"_qs, u"d2"_qs}));
        QCOMPARE(vm->links()->rowCount(), 0);
        // A failed first page must still end the loading state, or the tab would wait for ever.
        QVERIFY(!vm->linksLoading());

        // Set once the first pages are in, so the failure meets the next page. It is used up by
        // one request, which lets the repeat below succeed.
        control(*m_fx.standIn, 0, u"/fail"_qs,
                Json{{"path", "/messenger/conversations/c-fail/media"}, {"status", 500}});
        vm->loadMore(SharedMediaViewModel::FilesTab);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->requesting(SharedMediaViewModel::FilesTab), 10000);
        QCOMPARE(ids(vm->files()), (QStringList{u"d1"_qs, u"d2"_qs}));
        QVERIFY(vm->hasMore(SharedMediaViewModel::FilesTab));

        vm->loadMore(SharedMediaViewModel::FilesTab);
        QTRY_COMPARE_WITH_TIMEOUT(vm->files()->rowCount(), 4, 10000);
        // One request failed and one succeeded, both with the same cursor: the tab moves on only
        // when a page has been read.
        QCOMPARE(pageRequests(u"c-fail"_qs, u"documents"_qs, u"at-2"_qs), 2);
        QVERIFY(!vm->hasMore(SharedMediaViewModel::FilesTab));
    }

    // What the rows show and what a tap on a picture or a link reaches.
    void rowsAndLinks()
    {
        // Three rows for the picture rules: a video with two thumbnails, a file without
        // thumbnails, and an item with no address at all.
        seed("c-rows", "media",
             Json::array({Json{{"id", "v"}, {"fileType", "video"}, {"fileUrl", "https://f.example/v.mp4"},
                               {"thumbnailMediumUrl", "https://f.example/v-m.jpg"},
                               {"thumbnailLargeUrl", "https://f.example/v-l.jpg"}},
                          Json{{"id", "only"}, {"fileUrl", "https://f.example/p.jpg"}},
                          Json{{"id", "none"}}}));
        seed("c-rows", "documents",
             Json::array({Json{{"id", "d"}, {"fileName", "report.final.pdf"}, {"fileSize", 1536},
                               {"sentAt", "2026-01-05T23:30:00Z"}},
                          Json{{"id", "e"}, {"fileName", "notes"}},
                          Json{{"id", "f"}}}));
        seed("c-rows", "links",
             Json::array({Json{{"id", "a"}, {"content", "see https://x.example/a?b=1 and more"},
                               {"sentAt", "2026-03-05T08:00:00+03:00"}},
                          Json{{"id", "b"}, {"content", "no address here"}},
                          Json{{"id", "c"}, {"content", "http://127.0.0.1:9/x"}}}));
        auto vm = open(u"c-rows"_qs);

        const auto media = [&](int row, int role) { return vm->media()->index(row).data(role); };
        QVERIFY(media(0, SharedMediaListModel::IsVideoRole).toBool());
        // The full view takes the large thumbnail and not the file address, which for this row is
        // the clip itself.
        QCOMPARE(media(0, SharedMediaListModel::FullImageRole).toString(), u"https://f.example/v-l.jpg"_qs);
        // Without thumbnails the file address serves as the grid picture, and the row can be
        // opened.
        QCOMPARE(media(1, SharedMediaListModel::GridImageRole).toString(), u"https://f.example/p.jpg"_qs);
        QVERIFY(media(1, SharedMediaListModel::OpensRole).toBool());
        QCOMPARE(media(2, SharedMediaListModel::GridImageRole).toString(), QString());
        QVERIFY(!media(2, SharedMediaListModel::OpensRole).toBool());

        const auto file = [&](int row, int role) { return vm->files()->index(row).data(role).toString(); };
        QCOMPARE(file(0, SharedMediaListModel::BadgeRole), u"PDF"_qs);
        // The item was sent at 23:30 UTC, which is already the 6th one hour further east. The
        // expected 05.01.26 therefore holds on any computer only if the day is not moved to local
        // time.
        QCOMPARE(file(0, SharedMediaListModel::FileSubtitleRole), u"1.5 KB · 05.01.26"_qs);
        // Without a dot the first four letters of the name make the badge. With neither size nor
        // date the subtitle is empty, without a lone separator.
        QCOMPARE(file(1, SharedMediaListModel::BadgeRole), u"NOTE"_qs);
        QCOMPARE(file(1, SharedMediaListModel::FileSubtitleRole), QString());
        QCOMPARE(file(2, SharedMediaListModel::BadgeRole), u"FILE"_qs);

        const auto link = [&](int row, int role) { return vm->links()->index(row).data(role).toString(); };
        // The title is the address found inside the text, not the whole message. Where there is
        // none, as in the next row, the text itself is the title.
        QCOMPARE(link(0, SharedMediaListModel::LinkTitleRole), u"https://x.example/a?b=1"_qs);
        QCOMPARE(link(0, SharedMediaListModel::DayRole), u"05.03.26"_qs);
        QCOMPARE(link(1, SharedMediaListModel::LinkTitleRole), u"no address here"_qs);
        // Row 0 opens the address taken from its text. Row 1 has none, so its tap leaves the list
        // at one entry.
        vm->openLink(0);
        vm->openLink(1);
        QCOMPARE(m_links.opened, (QList<QUrl>{QUrl(u"https://x.example/a?b=1"_qs)}));
        // A loopback address is asked about first and opens only on "Open".
        vm->openLink(2);
        QVERIFY(LinkGate::instance().question().contains(u"127.0.0.1"));
        QCOMPARE(m_links.opened.size(), 1);
        // The gate is one shared instance, so the answer is given here both to release the address
        // and to settle the question within this test.
        LinkGate::instance().answer(true);
        QCOMPARE(m_links.opened.last(), QUrl(u"http://127.0.0.1:9/x"_qs));
    }

    // Documents fetched without credentials into the private folder: hostile names stay
    // inside it, programs and scripts are shown in their folder, non-web addresses and failed
    // downloads leave nothing.
    void documents()
    {
        const std::string base = toStd(m_fx.standIn->baseUrl(0).toString()) + "/shared-files/";
        // The taps below use row numbers, which are one less than the ids: row 4 is item "5", the
        // local address, and row 5 is item "6", the missing file.
        seed("c-docs", "documents",
             Json::array({Json{{"id", "1"}, {"fileName", "../../x.pdf"}, {"fileUrl", base + "one"}},
                          Json{{"id", "2"}, {"fileName", "a:b.exe"}, {"fileUrl", base + "two"}},
                          Json{{"id", "3"}, {"fileName", "report.final.pdf"}, {"fileUrl", base + "three"}},
                          Json{{"id", "4"}, {"fileName", "run.sh"}, {"fileUrl", base + "four"}},
                          Json{{"id", "5"}, {"fileName", "passwd"}, {"fileUrl", "file:///etc/passwd"}},
                          Json{{"id", "6"}, {"fileName", "gone.pdf"}, {"fileUrl", base + "missing-six"}},
                          Json{{"id", "7"}, {"fileName", "..\\..\\y.txt"}, {"fileUrl", base + "seven"}},
                          Json{{"id", "8"}, {"fileName", "../"}, {"fileUrl", base + "eight"}},
                          // The stand-in serves "shared document nine\n" (21 bytes) and "... ten".
                          Json{{"id", "9"}, {"fileName", "nine.pdf"}, {"fileUrl", base + "nine"}, {"fileSize", 21}},
                          Json{{"id", "10"}, {"fileName", "ten.pdf"}, {"fileUrl", base + "ten"}, {"fileSize", 1000}}}));
        // The order of these locals matters: the opener refers to `system`, and the model's
        // callback refers to `files`. Locals are destroyed in reverse, so the model goes first and
        // the temporary folder last.
        QTemporaryDir root;
        RecordingOpener system;
        AssistantFileOpener files(system, root.path());
        SharedMediaViewModel::Deps d;
        d.openDocument = [&files](QString url, QString name, std::optional<qint64> size) {
            return files.open(url, name, size);
        };
        auto vm = open(u"c-docs"_qs, std::move(d));
        QCOMPARE(vm->files()->rowCount(), 10);
        const QString folder = QDir(root.path()).filePath(u"messenger_files"_qs);
        // Each copy lies under its own name in a folder of its address.
        const auto copies = [&folder](const QStringList &patterns) {
            QStringList out;
            for (QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();)
                out << it.next();
            return out;
        };

        struct Case
        {
            int row;
            QString shown; // the file's own name (opened) or "" (its folder shown)
        };
        // Rows 4 and 5 are left out because they open nothing, and rows 8 and 9 because they test
        // sizes; both pairs follow after the loop.
        for (const Case &c : {Case{0, u"x.pdf"_qs}, Case{1, QString()}, Case{2, u"report.final.pdf"_qs},
                              Case{3, QString()}, Case{6, u"y.txt"_qs},
                              // A name without a type is no plain document: its folder shows.
                              Case{7, QString()}}) {
            // Taken anew for each row, so waiting for exactly one more opening ties the last entry
            // to this tap.
            const qsizetype before = system.opened.size();
            vm->openDocument(c.row);
            QTRY_COMPARE_WITH_TIMEOUT(system.opened.size(), before + 1, 10000);
            const QString opened = system.opened.last().toLocalFile();
            if (c.shown.isEmpty()) {
                QVERIFY2(QFileInfo(opened).isDir(), qPrintable(opened));
                // The folder shown has to lie directly under `messenger_files`. For the name "../"
                // this proves that the path was not lifted a level.
                QCOMPARE(QFileInfo(opened).absolutePath(), folder);
            } else {
                // Two steps up from the file must be `messenger_files`: one for the folder of its
                // address, one for the root of the copies. So "../../x.pdf" ends as a plain
                // "x.pdf" at the usual depth.
                QCOMPARE(QFileInfo(QFileInfo(opened).absolutePath()).absolutePath(), folder);
                QCOMPARE(QFileInfo(opened).fileName(), c.shown);
                QVERIFY(QFileInfo::exists(opened));
            }
        }
        // The program's copy is there, under a name without the colon.
        QCOMPARE(copies({u"a_b.exe"_qs}).size(), 1);

        // A new baseline after the loop; the counts in the rest of this test build on it.
        const qsizetype before = system.opened.size();
        QSignalSpy failed(&files, &AssistantFileOpener::failed);
        vm->openDocument(4); // a file: address
        vm->openDocument(5); // answered 404
        // Two taps give one failure signal: the 404 is reported, while the local address is turned
        // away without one.
        QTRY_COMPARE_WITH_TIMEOUT(int(failed.count()), 1, 10000);
        QCOMPARE(system.opened.size(), before);
        // The stars on both sides also catch a partial download kept under a longer name.
        QVERIFY(copies({u"*gone.pdf*"_qs, u"*passwd*"_qs}).isEmpty());

        // A copy shorter than its item's size (cut, kept by an earlier version) is fetched
        // again before it opens. A file whose answer announced and delivered fewer bytes than
        // its item lists is whole all the same (the size comes from the sender's client), and
        // kept.
        const QString nine = AssistantFileOpener::localPath(root.path(),
                                                            QString::fromStdString(base + "nine"),
                                                            u"nine.pdf"_qs);
        // The path comes from the opener's own rule, so the short file planted here lies exactly
        // where the opener will look for an earlier copy. Its folder does not exist yet and has to
        // be made.
        QVERIFY(QDir().mkpath(QFileInfo(nine).absolutePath()));
        {
            // The inner block closes the file before the tap, so its 10 bytes are on disk when the
            // opener compares them with the listed 21.
            QFile cut(nine);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write("shared doc");
        }
        vm->openDocument(8);
        QTRY_COMPARE_WITH_TIMEOUT(system.opened.size(), before + 1, 10000);
        // 21 bytes instead of the planted 10 show that the file was fetched again and replaced.
        QCOMPARE(QFileInfo(nine).size(), qint64(21));
        // This item lists 1000 bytes but the served text is far shorter. The download still opens,
        // because it is complete by its own answer.
        vm->openDocument(9);
        QTRY_COMPARE_WITH_TIMEOUT(system.opened.size(), before + 2, 10000);
        QCOMPARE(system.opened.last().toLocalFile(), copies({u"ten.pdf"_qs}).value(0));
        // Still the single failure from the 404: neither the replaced copy nor the short file
        // added one.
        QCOMPARE(int(failed.count()), 1);
        // Everything written stayed inside the folder.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"messenger_files"_qs});
    }

    // The recordings' player where the computer has no sound output: it says it cannot play
    // instead of running on in silence.
    void playerWithoutSoundOutput()
    {
        // A real player is made below, so the outcome depends on the computer. With a sound output
        // present the expected failure would not come, and the test is skipped.
        if (!QMediaDevices::defaultAudioOutput().isNull())
            QSKIP("this computer has a sound output");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tone.wav"_qs);
        {
            // One second of 8 kHz 16-bit mono silence.
            const quint32 bytes = 16000;
            QByteArray wav("RIFF");
            // Appends the low `size` bytes of `v`, lowest first, which is the byte order of a WAV
            // header: le(8000, 4) appends 40 1F 00 00 in hex.
            const auto le = [&wav](quint32 v, int size) {
                for (int i = 0; i < size; ++i)
                    wav.append(char(v >> (8 * i)));
            };
            // This field counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8
            // for the data chunk's header make 36, plus the samples.
            le(36 + bytes, 4);
            wav.append("WAVEfmt ");
            // PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame, 16 bits.
            for (const auto &[value, size] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4},
                                              {16000u, 4}, {2u, 2}, {16u, 2}})
                le(value, size);
            wav.append("data");
            le(bytes, 4);
            wav.append(QByteArray(bytes, '\0'));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(wav);
        }
        const std::unique_ptr<AudioMessagePlayer> player = makeMediaAudioMessagePlayer();
        // Both spies are attached before play(), so a signal sent during that call is counted too.
        QSignalSpy failed(player.get(), &AudioMessagePlayer::failed);
        QSignalSpy playing(player.get(), &AudioMessagePlayer::playingChanged);
        player->play(QUrl::fromLocalFile(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        // Reports of "not playing" are allowed; a single true would mean that the player claimed
        // to run without an output.
        for (const QList<QVariant> &change : playing)
            QVERIFY(!change[0].toBool());
    }
};

ORVEL_TEST(TstSharedMedia)
#include "tst_shared_media.moc"

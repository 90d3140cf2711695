#include "features/messenger/data/chunked_upload_service.h"
#include "support/fake_clock.h"
#include "support/test_registry.h"
#include "unit/messenger_data/messenger_rest_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The tests assume 5,242,880 bytes here: the 757,120 in sizes_data() and the fileSize in
// completeDefaults() are written out, so they must change along with the service's part size.
constexpr qint64 kPart = ChunkedUploadService::kPartSize;

// A file whose bytes differ from part to part, so a part sent from the wrong offset shows in
// the checksum. Answers its SHA-256 (hex).
QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    // The fixed seed makes the file the same on each run. The state carries on from block to
    // block, so the 64 KiB blocks don't repeat each other.
    quint32 state = 12345;
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(block.size(), size - written);
        for (qint64 i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat quickly: the
            // lowest byte has a period of 256, which divides the part size, so every part would
            // start with the same bytes and a wrong offset could go unnoticed.
            block[i] = char(state >> 24);
        }
        file.write(block.constData(), n);
        // Hashes just the n bytes written, as the last block is usually short: 6,000,000 bytes end
        // with a block of 36,224.
        hash.addData(QByteArrayView(block.constData(), n));
        written += n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Keeps the recorded requests whose path starts with the prefix, in the order they arrived. A
// record without a path counts as an empty one instead of throwing.
Json withPath(const Json &records, const QString &prefix)
{
    Json out = Json::array();
    for (const Json &r : records)
        if (toQString(r.value("path", "")).startsWith(prefix))
            out.push_back(r);
    return out;
}

} // namespace

class TstChunkedUpload : public QObject
{
    Q_OBJECT
    MessengerRestFixture f;
    // Not reset between tests, so a timer left behind by one test would be seen by passWait() in
    // the next.
    FakeClock m_clock;
    std::unique_ptr<TempDataDir> m_dir;
    QList<double> m_progress;

    // Starts the upload and returns at once; the outcome fills in while the caller spins the event
    // loop. The announced name is separate from the path on disk, which lets a test send a hostile
    // name for an ordinary file. Without a token the upload can't be cancelled, and without a
    // callback the progress lands in m_progress.
    std::shared_ptr<Outcome<ChunkedUploadResult>>
    startUpload(const QString &path, const QString &name = QStringLiteral("clip.mp4"),
                std::shared_ptr<CancelToken> token = {},
                std::function<void(double)> onProgress = {})
    {
        if (!onProgress)
            onProgress = [this](double p) { m_progress << p; };
        return start(ChunkedUploadService::upload(*f.api->dio, std::move(token), name, path,
                                                  std::move(onProgress), m_clock));
    }

    Json uploads() const
    {
        return f.standIn->call(0, "GET", QStringLiteral("/__control/messenger/uploads")).body;
    }

    // Waits for the upload to sleep on the fake clock and lets that wait pass.
    bool passWait(qint64 expectedMs)
    {
        // The failed request travels over a real socket, so the retry timer appears only some time
        // later; advancing the clock before that would not wake it.
        if (!spinUntil([this] { return m_clock.pendingTimers() > 0; }))
            return false;
        // The delay must match exactly, and the clock stays put if it doesn't, so a changed retry
        // delay fails the test instead of being skipped over.
        if (m_clock.msToNextTimer() != expectedMs)
            return false;
        m_clock.advance(expectedMs);
        return true;
    }

private slots:
    void initTestCase() { QVERIFY2(f.start(), qPrintable(f.standIn->error())); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        // Drops answers and request records left by the previous test. The tests read requests by
        // index from 0, so an old record would shift them all.
        f.standIn->reset(0);
        m_dir = std::make_unique<TempDataDir>();
        m_progress.clear();
    }

    // The boundary between the single request and the parts, and parts read from the wrong
    // offsets or with the wrong lengths.
    void sizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("parts"); // empty: the single request
        // One byte decides the route: 5,242,879 bytes go as a single request, while 5,242,880
        // already use the chunked protocol with one part.
        QTest::newRow("one byte below a part") << kPart - 1 << QList<qint64>();
        QTest::newRow("exactly one part") << kPart << QList<qint64>{kPart};
        // 6,000,000 - 5,242,880 leaves 757,120 for the second part, which must be sent at its real
        // length, without padding.
        QTest::newRow("6,000,000 bytes") << qint64(6000000) << QList<qint64>{kPart, 757120};
    }
    void sizes()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, parts);
        const QString path = m_dir->file(QStringLiteral("clip.mp4"));
        const QString digest = writeFile(path, size);

        const auto outcome = startUpload(path);
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QVERIFY2(outcome->value, qPrintable(outcome->otherError));
        QCOMPARE(outcome->value->fileSize, size);
        QCOMPARE(outcome->value->fileType, QStringLiteral("video"));
        QVERIFY(!outcome->value->fileUrl.isEmpty());
        QVERIFY(!m_progress.isEmpty());
        QCOMPARE(m_progress.constLast(), 1.0);
        // Progress may repeat a value but must not go back, whichever route the upload took.
        for (qsizetype i = 1; i < m_progress.size(); ++i)
            QVERIFY(m_progress[i] >= m_progress[i - 1]);

        const Json records = f.requests();
        if (parts.isEmpty()) {
            QCOMPARE(int(records.size()), 1);
            QCOMPARE(toQString(records[0]["path"]), QStringLiteral("/messenger/files"));
            const Json file = records[0]["body"]["files"][0];
            QCOMPARE(toQString(file["name"]), QStringLiteral("file"));
            QCOMPARE(toQString(file["filename"]), QStringLiteral("clip.mp4"));
            QCOMPARE(file["size"].get<qint64>(), size);
            QCOMPARE(toQString(file["sha256"]), digest);
            return;
        }
        const int n = int(parts.size());
        // Init and complete surround the parts: two parts make four requests, with part i at index
        // i + 1.
        QCOMPARE(int(records.size()), n + 2);
        QCOMPARE(toQString(records[0]["path"]), QStringLiteral("/messenger/files/init"));
        QCOMPARE_JSON(
            records[0]["body"],
            Json({{"fileName", "clip.mp4"}, {"fileSize", size}, {"mimeType", "video/mp4"}}));
        const Json upload = uploads()[0];
        for (int i = 0; i < n; ++i) {
            const Json &r = records[size_t(i + 1)];
            QCOMPARE(toQString(r["path"]), QStringLiteral("/messenger/files/chunk"));
            // Part numbers start at 1 and are compared as text, because form fields carry no
            // number type.
            QCOMPARE_JSON(r["body"]["fields"], Json({{"uploadId", upload["uploadId"]},
                                                     {"partNumber", std::to_string(i + 1)}}));
            QCOMPARE(toQString(r["body"]["files"][0]["name"]), QStringLiteral("chunk"));
            QCOMPARE(toQString(r["body"]["files"][0]["filename"]),
                     QStringLiteral("chunk_%1").arg(i + 1));
            QCOMPARE(r["body"]["files"][0]["size"].get<qint64>(), parts[i]);
            // Progress counts finished parts, not bytes: with two parts it is 0.5 and then 1.0,
            // although the second part is much smaller.
            QCOMPARE(m_progress[i], double(i + 1) / n);
        }
        QCOMPARE(m_progress.size(), n);
        QCOMPARE(toQString(records[size_t(n + 1)]["path"]),
                 QStringLiteral("/messenger/files/complete"));
        QCOMPARE_JSON(records[size_t(n + 1)]["body"], Json({{"uploadId", upload["uploadId"]}}));
        // The stand-in put the parts together; the whole must be the file.
        QCOMPARE(toQString(upload["state"]), QStringLiteral("complete"));
        // Sizes and numbers can be right while the content is wrong; this comparison catches parts
        // read from a wrong offset or joined in the wrong order.
        QCOMPARE(toQString(upload["sha256"]), digest);
    }

    // A part that fails is tried again after 2 s and 4 s; a third failure ends the upload
    // with the service's error and leaves the parts (no cancel request).
    void partRetries_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("twice, then through") << 2;
        QTest::newRow("three times") << 3;
    }
    void partRetries()
    {
        QFETCH(int, failures);
        const QString path = m_dir->file(QStringLiteral("clip.mp4"));
        writeFile(path, 6000000);
        f.answer("POST", QStringLiteral("/messenger/files/chunk"), Json{{"error", "busy"}}, 500,
                 failures);

        const auto outcome = startUpload(path);
        // Both rows pass the same two waits. They part at the third attempt, which succeeds after
        // two failures and otherwise ends the upload without another sleep.
        QVERIFY(passWait(2000));
        QVERIFY(passWait(4000));
        QVERIFY(spinUntil([&] { return outcome->done; }));
        const Json chunks = withPath(f.requests(), QStringLiteral("/messenger/files/chunk"));
        if (failures == 2) {
            QVERIFY2(outcome->value, qPrintable(outcome->otherError));
            // Three attempts for the first part and one for the second. The other row stops at
            // three, as the second part is never reached.
            QCOMPARE(int(chunks.size()), 4);
            QCOMPARE(toQString(uploads()[0]["state"]), QStringLiteral("complete"));
        } else {
            QVERIFY(outcome->httpError);
            QCOMPARE(outcome->status(), 500);
            QVERIFY(!ChunkedUploadService::isCancellation(*outcome->httpError));
            QCOMPARE(int(chunks.size()), 3);
            QCOMPARE(
                int(withPath(f.requests(), QStringLiteral("/messenger/files/complete")).size()), 0);
            for (const Json &r : f.requests())
                QVERIFY(r["method"] != "DELETE");
        }
        // A finished upload must leave no sleep behind, whether it succeeded or gave up.
        QCOMPARE(m_clock.pendingTimers(), 0);
    }

    // A cancelled upload must stop sending, withdraw what it sent and fail with an error the
    // chat room can tell from a real failure; a running part is cut, not waited for.
    void cancel_data()
    {
        QTest::addColumn<bool>("duringPart");
        QTest::newRow("between parts") << false;
        QTest::newRow("during a part") << true;
    }
    void cancel()
    {
        QFETCH(bool, duringPart);
        const QString path = m_dir->file(QStringLiteral("clip.mp4"));
        writeFile(path, 6000000);
        auto token = std::make_shared<CancelToken>();
        if (duringPart)
            f.hang("POST", QStringLiteral("/messenger/files/chunk"));

        // In the row between parts, the first progress report cancels the token, so part 1 is
        // through and part 2 not yet sent. In the other row the part is never answered, so this
        // callback doesn't run before the cancel below.
        const auto outcome = startUpload(path, QStringLiteral("clip.mp4"), token,
                                         [token](double) { token->cancel(); });
        if (duringPart) {
            QVERIFY(spinUntil([&] {
                return withPath(f.requests(), QStringLiteral("/messenger/files/chunk")).size() == 1;
            }));
            token->cancel();
        }
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QVERIFY(outcome->httpError);
        QVERIFY(ChunkedUploadService::isCancellation(*outcome->httpError));

        // Kept in a local variable because requests() returns a new value each time and the
        // reference to the last record points into it.
        const Json records = f.requests();
        const Json &last = records.back();
        const QString uploadId = toQString(uploads()[0]["uploadId"]);
        QCOMPARE(toQString(last["method"]), QStringLiteral("DELETE"));
        QCOMPARE(toQString(last["path"]), QStringLiteral("/messenger/files/") + uploadId);
        // One part request in either row: the finished one or the one that was cut. Neither a
        // retry nor the second part may follow the cancel.
        QCOMPARE(int(withPath(records, QStringLiteral("/messenger/files/chunk")).size()), 1);
        QCOMPARE(toQString(uploads()[0]["state"]), QStringLiteral("cancelled"));
    }

    // The complete answer's optional fields fall back to their defaults.
    void completeDefaults()
    {
        const QString path = m_dir->file(QStringLiteral("scan"));
        // Exactly one part, the smallest file that takes the chunked route and so reaches the
        // complete request answered below.
        writeFile(path, kPart);
        f.answer("POST", QStringLiteral("/messenger/files/complete"),
                 J(R"({"fileUrl":"/f/1","fileName":"scan","fileSize":5242880,"fileType":null})"));
        const auto outcome = startUpload(path, QStringLiteral("scan"));
        QVERIFY(spinUntil([&] { return outcome->done; }));
        QVERIFY2(outcome->value, qPrintable(outcome->otherError));
        // The null type becomes "document", and the absent record id stays unset.
        QCOMPARE(outcome->value->fileType, QStringLiteral("document"));
        QCOMPARE(outcome->value->s3Key, QString());
        QVERIFY(!outcome->value->fileRecordId);
        // The first request is init, which announces the type; a name without an extension gets
        // the general one.
        QCOMPARE(toQString(f.requests()[0]["body"]["mimeType"]),
                 QStringLiteral("application/octet-stream"));
    }

    // An answer without the fields a message needs must fail, not give an empty attachment.
    void resultRequiresFields_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no fileUrl") << QString::fromLatin1(R"({"fileName":"a","fileSize":1})");
        QTest::newRow("no fileName") << QString::fromLatin1(R"({"fileUrl":"u","fileSize":1})");
        // A size has to be a whole number; 1.5 must be refused, not cut to 1.
        QTest::newRow("fractional fileSize")
            << QString::fromLatin1(R"({"fileUrl":"u","fileName":"a","fileSize":1.5})");
        QTest::newRow("not an object") << QStringLiteral("[1]");
    }
    void resultRequiresFields()
    {
        QFETCH(QString, answer);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 ChunkedUploadResult::fromJson(J(answer.toUtf8().constData())));
    }

    // A file name from outside must stay inside its header parameter; a missing file fails
    // before anything is sent.
    void fileNameAndMissingFile()
    {
        const QString path = m_dir->file(QStringLiteral("note.txt"));
        writeFile(path, 10);
        // A raw quote would close the filename parameter and the line break would start a header
        // of its own, so the quote must arrive as %22 and the break as %0D%0A. Ten bytes take the
        // single request, where this name is sent.
        const auto sent = startUpload(path, QStringLiteral("a\"b\r\nContent-Type: x.txt"));
        QVERIFY(spinUntil([&] { return sent->done; }));
        QVERIFY2(sent->value, qPrintable(sent->otherError));
        const Json file = f.requests()[0]["body"]["files"][0];
        QCOMPARE(toQString(file["filename"]), QStringLiteral("a%22b%0D%0AContent-Type: x.txt"));
        QCOMPARE(toQString(file["contentType"]), QStringLiteral("application/octet-stream"));

        // Forgets the upload above, so that the zero below speaks for the missing file alone.
        f.standIn->clearRequests(0);
        const auto missing = startUpload(m_dir->file(QStringLiteral("gone.bin")));
        QVERIFY(spinUntil([&] { return missing->done; }));
        // Reported as an ordinary error and not an HTTP one, since no request was made.
        QVERIFY(missing->otherError.startsWith(u"File not found: "));
        QCOMPARE(int(f.requests().size()), 0);
    }

    // The mime type announced for the chunked protocol.
    void mimeTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // The last rows cover the edges: upper case is accepted, only the text after the last dot
        // counts ("photo.jpg.exe" is no image), and a missing or empty extension falls back to the
        // general type.
        const char *rows[][2] = {
            {"a.jpg", "image/jpeg"},
            {"A.JPEG", "image/jpeg"},
            {"a.png", "image/png"},
            {"a.gif", "image/gif"},
            {"a.webp", "image/webp"},
            {"a.mp4", "video/mp4"},
            {"a.mov", "video/quicktime"},
            {"a.avi", "video/x-msvideo"},
            {"a.mp3", "audio/mpeg"},
            {"a.aac", "audio/aac"},
            {"a.wav", "audio/wav"},
            {"a.ogg", "audio/ogg"},
            {"a.m4a", "audio/mp4"},
            {"a.pdf", "application/pdf"},
            {"a.doc", "application/msword"},
            {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"archive.tar.gz", "application/octet-stream"},
            {"README", "application/octet-stream"},
            {"photo.jpg.exe", "application/octet-stream"},
            {"trailing.", "application/octet-stream"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void mimeTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(ChunkedUploadService::detectMimeType(name), type);
    }
};

ORVEL_TEST(TstChunkedUpload)
#include "tst_chunked_upload.moc"

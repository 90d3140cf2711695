// Messenger record figures: reading and writing a 200-message sync page (the GUI thread must
// stay well inside 8 ms for it) and a 10,000-message array (a large message cache), and
// copying 10,000 messages as the state holder does. Run by hand: build/bench/bench_messenger
#include "features/messenger/domain/record_text_readers.h"
#include "features/messenger/domain/sync_records.h"
#include "core/storage/box_store.h"

#include <QTemporaryDir>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace orvel;

namespace {

// A realistic mix: every message with text and a time with microseconds, some with a file
// and thumbnails, replies, reactions, mentions and voice-note metadata.
MessageEntity sampleMessage(int i)
{
    MessageEntity m{
        .id = QStringLiteral("6650f0c2a1b2c3d4e5f6%1").arg(i, 6, 10, QLatin1Char('0')),
        .conversationId = QStringLiteral("6650f0c2a1b2c3d4e5f60042"),
        .senderId = QStringLiteral("user-%1").arg(i % 5),
        .senderName = QStringLiteral("Александра Петрова"),
        .content = QStringLiteral("Сообщение номер %1: see you at **10:30** near the entrance, "
                                  "bring the documents 🙂")
                       .arg(i),
        .sentAt = IsoDateTime::fromMicrosSinceEpoch(1'772'000'000'000'000LL + i * 1'234'567LL),
        .isDelivered = true,
        .isRead = i % 4 != 0,
    };
    if (i % 5 == 0) {
        m.fileUrl = QStringLiteral("https://files.example.org/messenger/%1/photo.jpg").arg(i);
        m.fileName = QStringLiteral("photo.jpg");
        m.fileSize = 1'048'576 + i;
        m.fileType = QStringLiteral("image");
        m.s3Key = QStringLiteral("messenger/%1/photo.jpg").arg(i);
        m.thumbnailSmallUrl = *m.fileUrl + QStringLiteral("?s=small");
        m.thumbnailMediumUrl = *m.fileUrl + QStringLiteral("?s=medium");
        m.thumbnailLargeUrl = *m.fileUrl + QStringLiteral("?s=large");
    }
    if (i % 3 == 0)
        m.reactions = JsonObjectList(Json::array(
            {{{"emoji", "👍"}, {"userId", "user-1"}}, {{"emoji", "🔥"}, {"userId", "user-2"}}}));
    if (i % 7 == 0) {
        m.replyToId = QStringLiteral("6650f0c2a1b2c3d4e5f6%1").arg(i - 1, 6, 10, QLatin1Char('0'));
        m.replyTo = ReplyPreviewEntity{.id = *m.replyToId,
                                       .senderId = QStringLiteral("user-2"),
                                       .senderName = QStringLiteral("Bo"),
                                       .content = QStringLiteral("an earlier message")};
    }
    if (i % 10 == 0) {
        Json waveform = Json::array();
        for (int k = 0; k < 50; ++k)
            waveform.push_back(double((k * 37 + i) % 100) / 100.0);
        m.metadata = JsonObject(Json{{"waveform", waveform}, {"transcript", "short transcript"}});
    }
    if (i % 6 == 0)
        m.mentionedUserIds = {QStringLiteral("user-1"), QStringLiteral("user-3")};
    return m;
}

Json messagesJson(int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(sampleMessage(i).toJson());
    return array;
}

Json syncPage(int count)
{
    return Json{{"messages", messagesJson(count)}, {"nextCursor", "cursor-abc"}, {"hasMore", true}};
}

QList<MessageEntity> messages(int count)
{
    QList<MessageEntity> out;
    for (int i = 0; i < count; ++i)
        out.append(sampleMessage(i));
    return out;
}

void BM_ReadSyncPage200(benchmark::State &state)
{
    const Json page = syncPage(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncResult::fromJson(page));
}
BENCHMARK(BM_ReadSyncPage200)->Unit(benchmark::kMicrosecond);

// What the GUI thread pays for a page that arrives as text: JSON parse plus records.
void BM_ParseAndReadSyncPage200(benchmark::State &state)
{
    const QByteArray text = dumpJsonBytes(syncPage(200));
    state.counters["bytes"] = double(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncResult::fromJson(*parseJson(text)));
}
BENCHMARK(BM_ParseAndReadSyncPage200)->Unit(benchmark::kMicrosecond);

// The same page through the streaming reader: no tree, records filled as the keys go by.
void BM_StreamSyncPage200(benchmark::State &state)
{
    const QByteArray text = dumpJsonBytes(syncPage(200));
    if (!(readSyncPage(text) == SyncResult::fromJson(*parseJson(text))))
        state.SkipWithError("the readers disagree");
    for (auto _ : state)
        benchmark::DoNotOptimize(readSyncPage(text));
}
BENCHMARK(BM_StreamSyncPage200)->Unit(benchmark::kMicrosecond);

// The JSON parse alone, to tell its share from the records'.
void BM_ParseOnlySyncPage200(benchmark::State &state)
{
    const QByteArray text = dumpJsonBytes(syncPage(200));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(text));
}
BENCHMARK(BM_ParseOnlySyncPage200)->Unit(benchmark::kMicrosecond);

void BM_WriteSyncPage200(benchmark::State &state)
{
    const QList<MessageEntity> list = messages(200);
    for (auto _ : state) {
        Json array = Json::array();
        for (const MessageEntity &m : list)
            array.push_back(m.toJson());
        benchmark::DoNotOptimize(dumpJsonBytes(array));
    }
}
BENCHMARK(BM_WriteSyncPage200)->Unit(benchmark::kMicrosecond);

void BM_ReadMessages10k(benchmark::State &state)
{
    const Json array = messagesJson(10'000);
    for (auto _ : state) {
        QList<MessageEntity> out;
        out.reserve(qsizetype(array.size()));
        for (const Json &m : array)
            out.append(MessageEntity::fromJson(m));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ReadMessages10k)->Unit(benchmark::kMillisecond);

// A cache read as the cache holds it: one JSON text of 10,000 messages to records, through the
// tree (parse, then fromJson of every element) and through the streaming reader.
void BM_CacheReadMessages10kTree(benchmark::State &state)
{
    const QByteArray text = dumpJsonBytes(messagesJson(10'000));
    state.counters["bytes"] = double(text.size());
    for (auto _ : state) {
        const Json array = *parseJson(text);
        QList<MessageEntity> out;
        out.reserve(qsizetype(array.size()));
        for (const Json &m : array)
            out.append(MessageEntity::fromJson(m));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CacheReadMessages10kTree)->Unit(benchmark::kMillisecond);

void BM_CacheReadMessages10kStream(benchmark::State &state)
{
    const QByteArray text = dumpJsonBytes(messagesJson(10'000));
    if (readMessageList(text) != messages(10'000))
        state.SkipWithError("the streaming reader does not read back what was written");
    for (auto _ : state)
        benchmark::DoNotOptimize(readMessageList(text));
}
BENCHMARK(BM_CacheReadMessages10kStream)->Unit(benchmark::kMillisecond);

// The cache as the program holds it: one text per conversation of at most 100 messages, so
// 10,000 messages are 100 reads of 100 (the parser's buffers stay with the thread between them).
QList<QByteArray> conversationTexts()
{
    QList<QByteArray> out;
    for (int c = 0; c < 100; ++c) {
        Json array = Json::array();
        for (int i = 0; i < 100; ++i)
            array.push_back(sampleMessage(c * 100 + i).toJson());
        out.append(dumpJsonBytes(array));
    }
    return out;
}

void BM_CacheRead100x100Tree(benchmark::State &state)
{
    const QList<QByteArray> texts = conversationTexts();
    for (auto _ : state) {
        for (const QByteArray &text : texts) {
            const Json array = *parseJson(text);
            QList<MessageEntity> out;
            out.reserve(qsizetype(array.size()));
            for (const Json &m : array)
                out.append(MessageEntity::fromJson(m));
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_CacheRead100x100Tree)->Unit(benchmark::kMillisecond);

void BM_CacheRead100x100Stream(benchmark::State &state)
{
    const QList<QByteArray> texts = conversationTexts();
    for (auto _ : state)
        for (const QByteArray &text : texts)
            benchmark::DoNotOptimize(readMessageList(text));
}
BENCHMARK(BM_CacheRead100x100Stream)->Unit(benchmark::kMillisecond);

void BM_WriteMessages10k(benchmark::State &state)
{
    const QList<MessageEntity> list = messages(10'000);
    for (auto _ : state) {
        Json array = Json::array();
        for (const MessageEntity &m : list)
            array.push_back(m.toJson());
        benchmark::DoNotOptimize(array);
    }
}
BENCHMARK(BM_WriteMessages10k)->Unit(benchmark::kMillisecond);

// The state holder copies lists of messages and changes one field of one of them.
void BM_CopyMessages10k(benchmark::State &state)
{
    const QList<MessageEntity> list = messages(10'000);
    for (auto _ : state) {
        QList<MessageEntity> copy = list;
        copy[5000].isRead = true; // detaches: copies every message value
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyMessages10k)->Unit(benchmark::kMicrosecond);

// Opening the history boxes as start-up does, with 100 conversations of 100 cached messages
// and a list of 1,000 conversations: what the GUI thread would pay before the first frame.
void BM_OpenHistoryBoxes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString messagesBox = QStringLiteral("messenger_messages");
    const QString conversationsBox = QStringLiteral("messenger_conversations");
    {
        BoxStore store(dir.path());
        std::vector<std::pair<QString, Json>> entries;
        for (const QByteArray &text : conversationTexts())
            entries.emplace_back(QStringLiteral("c%1").arg(entries.size()), Json(text.toStdString()));
        store.box(messagesBox).putAll(entries);
        Json list = Json::array();
        for (int i = 0; i < 1000; ++i)
            list.push_back(Json{{"id", "conv-" + std::to_string(i)}, {"type", "DIRECT"},
                                {"participantIds", {"u-demo", "u" + std::to_string(i)}},
                                {"otherUserName", "Александра Петрова"},
                                {"lastMessageContent", "see you at 10:30 near the entrance"},
                                {"lastMessageAt", "2026-01-05T09:40:00.000Z"},
                                {"unreadCount", i % 4}});
        store.box(conversationsBox).put(QStringLiteral("list"), Json(list.dump()));
    }
    for (auto _ : state) {
        BoxStore store(dir.path());
        benchmark::DoNotOptimize(store.box(messagesBox).size());
        benchmark::DoNotOptimize(store.box(conversationsBox).size());
    }
}
BENCHMARK(BM_OpenHistoryBoxes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The message list model over the messenger state: its first fill from 1,000 messages, and
// the publishes a conversation sees most (an incoming message, an older page of 50, a sent
// message's echo replacing its temporary entry), each well inside the 8 ms of a frame. Then,
// once: an offscreen window with a list of plain delegates over 1,000 messages from the
// publish to its first frame, the heap 1,000 messages take in the state and in the model, and
// how many delegates are alive for 1,000 and for 10,000 messages. Run it offscreen:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_messenger_models
#include "features/messenger/presentation/bloc/messenger_state.h"
#include "features/messenger/presentation/messenger_list_models.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>

using namespace orvel;

namespace {

const QString kConversation = QStringLiteral("6650f0c2a1b2c3d4e5f60042");

// A realistic mix, as the service sends them: text with a time in microseconds, some with a
// file and thumbnails, replies, reactions and mentions.
MessageEntity sampleMessage(int i, const QString &prefix = QStringLiteral("6650f0c2a1b2c3d4"))
{
    MessageEntity m{
        .id = prefix + QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
        .conversationId = kConversation,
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
        m.thumbnailSmallUrl = *m.fileUrl + QStringLiteral("?s=small");
        m.thumbnailMediumUrl = *m.fileUrl + QStringLiteral("?s=medium");
    }
    if (i % 3 == 0)
        m.reactions = JsonObjectList(Json::array(
            {{{"emoji", "👍"}, {"userId", "user-1"}}, {{"emoji", "🔥"}, {"userId", "user-2"}}}));
    if (i % 7 == 0) {
        m.replyToId = prefix + QStringLiteral("%1").arg(i - 1, 8, 10, QLatin1Char('0'));
        m.replyTo = ReplyPreviewEntity{.id = *m.replyToId,
                                       .senderId = QStringLiteral("user-2"),
                                       .content = QStringLiteral("an earlier message")};
    }
    if (i % 6 == 0)
        m.mentionedUserIds = {QStringLiteral("user-1"), QStringLiteral("user-3")};
    return m;
}

// Messages first..first+count-1, oldest first, as the state keeps them.
QList<MessageEntity> messages(int first, int count)
{
    QList<MessageEntity> out;
    out.reserve(count);
    for (int i = first; i < first + count; ++i)
        out.append(sampleMessage(i));
    return out;
}

MessengerState stateWith(QList<MessageEntity> list)
{
    MessengerState state;
    state.messages.insert(kConversation, std::move(list));
    return state;
}

// The holder's change: a copy of the current list with one change, as a handler builds it.
MessengerState changed(const MessengerState &from,
                       const std::function<void(QList<MessageEntity> &)> &change)
{
    QList<MessageEntity> list = from.messages.value(kConversation);
    change(list);
    return stateWith(std::move(list));
}

void BM_Fill1000(benchmark::State &state)
{
    const MessengerState loaded = stateWith(messages(1000, 1000));
    for (auto _ : state) {
        MessageListModel model(kConversation);
        model.apply(loaded);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_Fill1000)->Unit(benchmark::kMillisecond);

// Times applying `next` to a model that shows `base`.
void applyChange(benchmark::State &state, const MessengerState &base, const MessengerState &next)
{
    MessageListModel model(kConversation);
    for (auto _ : state) {
        state.PauseTiming();
        model.apply(base);
        state.ResumeTiming();
        model.apply(next);
    }
}

void BM_Append(benchmark::State &state)
{
    const MessengerState base = stateWith(messages(1000, 1000));
    applyChange(state, base, changed(base, [](auto &l) { l.append(sampleMessage(2000)); }));
}
BENCHMARK(BM_Append)->Unit(benchmark::kMicrosecond);

void BM_OlderPage50(benchmark::State &state)
{
    const MessengerState base = stateWith(messages(1000, 1000));
    applyChange(state, base, changed(base, [](auto &l) { l = messages(950, 50) + l; }));
}
BENCHMARK(BM_OlderPage50)->Unit(benchmark::kMicrosecond);

// The newest entry, sent under a temporary id, replaced by the service's echo in its place
// (the echo changes that row in place).
void BM_EchoReplacement(benchmark::State &state)
{
    QList<MessageEntity> list = messages(1000, 999);
    MessageEntity mine = sampleMessage(1999);
    mine.id = QStringLiteral("temp_5b8e4a3c-1f0d-4c2e-9a57-0d6f1e2b3c4d");
    list.append(mine);
    const MessengerState base = stateWith(list);
    const MessengerState next = changed(base, [](auto &l) { l.last() = sampleMessage(1999); });
    MessageListModel model(kConversation);
    // As the holder announces it: the echo takes over the entry's row.
    model.takeRowOf(mine.id, next.messages.value(kConversation).last().id);
    for (auto _ : state) {
        state.PauseTiming();
        model.apply(base);
        state.ResumeTiming();
        model.apply(next);
    }
}
BENCHMARK(BM_EchoReplacement)->Unit(benchmark::kMicrosecond);

// A publish that leaves this conversation's list alone (another conversation changed).
void BM_UnrelatedPublish(benchmark::State &state)
{
    MessengerState base = stateWith(messages(1000, 1000));
    MessageListModel model(kConversation);
    model.apply(base);
    MessengerState next = base;
    next.messages.insert(QStringLiteral("elsewhere"), messages(0, 1));
    for (auto _ : state)
        model.apply(next);
}
BENCHMARK(BM_UnrelatedPublish)->Unit(benchmark::kMicrosecond);

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// A list of plain delegates, newest at the bottom, over the model.
const QByteArray kList = R"(
import QtQuick

ListView {
    id: list
    required property var messages
    anchors.fill: parent
    verticalLayoutDirection: ListView.BottomToTop
    model: list.messages
    delegate: Text {
        required property string content
        required property string senderName
        width: ListView.view.width
        text: senderName + ": " + content
        wrapMode: Text.Wrap
    }
}
)";

struct FrameFigures
{
    double publishToFrameMs = -1;
    int liveDelegates = -1;
};

// From the publish of a conversation of `count` messages to the window's first frame that
// shows them; and how many delegates are alive then.
FrameFigures publishToFirstFrame(QQmlEngine &engine, int count)
{
    const MessengerState loaded = stateWith(messages(100000, count));
    MessageListModel model(kConversation);
    QQuickWindow window;
    window.resize(420, 800);
    window.show();
    QQmlComponent component(&engine);
    component.setData(kList, QUrl(QStringLiteral("qrc:/bench_list.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("messages"), QVariant::fromValue<QObject *>(&model)}}));
    auto *list = qobject_cast<QQuickItem *>(made.get());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    list->setParentItem(window.contentItem());
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&framed] { framed = true; });
    for (int i = 0; i < 20 && !framed; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    FrameFigures out;
    QElapsedTimer timer;
    timer.start();
    model.apply(loaded);
    framed = false;
    window.update();
    while (!framed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    out.publishToFrameMs = double(timer.nsecsElapsed()) / 1e6;
    QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
    out.liveDelegates = content ? int(content->childItems().size()) : -1;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Heap of 1,000 messages in the state, then of a model showing them.
    {
        const size_t before = heapInUse();
        MessengerState state = stateWith(messages(0, 1000));
        const size_t withState = heapInUse();
        auto model = std::make_unique<MessageListModel>(kConversation);
        model->apply(state);
        const size_t withModel = heapInUse();
        std::printf("heap for 1,000 messages in the state: %.1f KiB; the model over them: "
                    "%.1f KiB more\n",
                    double(withState - before) / 1024.0, double(withModel - withState) / 1024.0);
    }

    QQmlEngine engine;
    for (int count : {1000, 1000, 10000}) {
        const FrameFigures f = publishToFirstFrame(engine, count);
        std::printf("publish to first frame, %d messages: %.1f ms; live delegates: %d\n", count,
                    f.publishToFrameMs, f.liveDelegates);
    }
    return 0;
}

// The chat room with its real list and bubbles over a conversation of 1,000 messages of mixed
// kinds (texts, pictures, videos, files, voice notes, polls, contact cards, system lines; in a
// bot chat the texts are bot content): the time from publishing the state that holds them to
// the first frame showing the room, and scrolls from the newest to the oldest message, one
// step a frame, in steps of 800 pixels (a screenful a frame) and of 200 pixels (a brisk wheel),
// recording every frame's time (median, 95th percentile, worst). Prints the median of the runs
// for an ordinary chat and for a bot chat. Offscreen with the software renderer unless told
// otherwise:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_chat_room [runs]
//
// With "items" instead of a count it prints, for the rows the first frame made, how many
// items and objects a row of each content kind holds (the scroll's cost follows them);
// ROW_TREE=<kind> also prints one such row's item tree, ROW_SHOT=<prefix> saves the first
// frame of each chat as <prefix>-chat.png and <prefix>-bot.png (to compare two builds).
// A screen that does not load is reported, not created (creating it crashes).
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "l10n/localization.h"
#include "support/fake_clock.h"
#include "unit/chat_room/chat_room_fakes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

Q_IMPORT_QML_PLUGIN(OrvelId_MessengerPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_PresencePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)

using namespace orvel;

namespace {

const QString kRoom = QStringLiteral("c1");

// A mix like a real chat: texts of several lengths, replies, reactions, forwards, pictures,
// videos, files, voice notes, polls, contact cards and system lines, two senders, over ten
// days.
QList<MessageEntity> conversation(int count)
{
    QList<MessageEntity> list;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-10);
    for (int i = 0; i < count; ++i) {
        MessageEntity m{.id = QStringLiteral("m%1").arg(i), .conversationId = kRoom,
                        .senderId = i % 3 == 1 ? QStringLiteral("me") : QStringLiteral("u2"),
                        .content = QStringLiteral("Message %1 ").arg(i).repeated(1 + i % 7),
                        .sentAt = IsoDateTime::fromQDateTime(start.addSecs(qint64(i) * 860))};
        m.senderName = QStringLiteral("Bob");
        if (i % 7 == 2 && i > 0)
            m.replyTo = ReplyPreviewEntity{.id = list.last().id, .senderName = "Bob", .content = list.last().content};
        if (i % 5 == 3)
            m.reactions = JsonObjectList(Json::array({Json{{"emoji", "👍"}, {"userId", "me"}},
                                                      Json{{"emoji", "❤"}, {"userId", "u2"}}}));
        if (i % 11 == 4)
            m.forwardedFrom = ForwardedFromEntity{.name = QStringLiteral("Carol")};
        if (i % 13 == 6) {
            m.fileUrl = QStringLiteral("https://files.example/report.pdf");
            m.fileName = QStringLiteral("report.pdf");
        }
        if (i % 9 == 5) {
            m.fileUrl = QStringLiteral("https://files.example/p%1.jpg").arg(i);
            m.fileName = QStringLiteral("p%1.jpg").arg(i);
            m.fileType = QStringLiteral("image");
            m.thumbnailMediumUrl = QStringLiteral("https://files.example/p%1_m.jpg").arg(i);
            m.content.clear();
        }
        if (i % 23 == 10) {
            m.fileUrl = QStringLiteral("https://files.example/v%1.mp4").arg(i);
            m.fileName = QStringLiteral("v%1.mp4").arg(i);
            m.fileType = QStringLiteral("video");
            m.content.clear();
        }
        if (i % 10 == 7) {
            m.fileUrl = QStringLiteral("https://files.example/voice%1.ogg").arg(i);
            m.fileName = QStringLiteral("voice%1.ogg").arg(i);
            m.fileType = QStringLiteral("audio");
            Json wave = Json::array();
            for (int k = 0; k < 50; ++k)
                wave.push_back(double((k * 7 + i) % 10) / 10);
            m.metadata = JsonObject(Json{{"waveform", wave}, {"duration", 12}});
            m.content.clear();
        }
        if (i % 29 == 12)
            m.content = QStringLiteral("[POLL]{\"question\":\"Lunch?\"}");
        if (i % 17 == 8)
            m.content = QStringLiteral(R"([CONTACT]{"name":"Dana","userId":"u4","avatar":""})");
        if (i % 19 == 9) {
            m.isSystem = true;
            m.content = QStringLiteral(R"({"action":"member_added","target":"Eve"})");
        }
        list << m;
    }
    return list;
}

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // What the view let go of (destroy(), deleteLater()) is deleted as the application's
        // own event loop would; this loop runs outside any, so nothing else deletes it and
        // every made and dropped part would stay in the scene.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

struct Scroll
{
    double medianMs = 0;
    double p95Ms = 0;
    double worstMs = 0;
    int frames = 0;
};

struct Figures
{
    double firstFrameMs = 0;
    Scroll screenful; // 800 px a frame
    Scroll wheel;     // 200 px a frame
};

void printTree(QQuickItem *item, int depth)
{
    std::printf("%*s%s %s%s\n", depth * 2, "", item->metaObject()->className(),
                qPrintable(item->objectName()), item->isVisible() ? "" : " (hidden)");
    for (QQuickItem *child : item->childItems())
        printTree(child, depth + 1);
}

int countItems(QQuickItem *item)
{
    int n = 1;
    for (QQuickItem *child : item->childItems())
        n += countItems(child);
    return n;
}

void printItems(QQuickItem *list, const char *kind)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    std::map<int, std::tuple<int, int, int>> byKind; // kind -> rows, items, objects
    for (QQuickItem *row : content->childItems()) {
        const QVariant k = row->property("kind");
        if (!k.isValid() || !row->isVisible())
            continue;
        if (qEnvironmentVariableIsSet("ROW_TREE") && k.toInt() == qEnvironmentVariableIntValue("ROW_TREE")
            && !byKind.count(k.toInt()))
            printTree(row, 0);
        auto &[rows, items, objects] = byKind[k.toInt()];
        ++rows;
        items += countItems(row);
        objects += int(row->findChildren<QObject *>().size()) + 1;
    }
    for (const auto &[k, v] : byKind) {
        const auto &[rows, items, objects] = v;
        std::printf("%s: kind %d: %d rows, %.1f items and %.1f objects a row\n", kind, k, rows,
                    double(items) / rows, double(objects) / rows);
    }
}

Figures runOnce(const QList<MessageEntity> &messages, bool botChat, bool items = false)
{
    test::FakeClock clock;
    test::FakeRoomMessenger messenger;
    messenger.current.currentUserId = QStringLiteral("me");
    ConversationEntity c{.id = kRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
    c.otherUserName = QStringLiteral("Bob");
    if (botChat)
        c.type = QStringLiteral("AI_ANALYST");
    messenger.current.conversations = {c};
    ChatRoomController::Deps d;
    d.messenger = &messenger;
    d.clock = &clock;
    d.rows = test::followingRows(messenger, kRoom);
    ChatRoomController room(std::move(d), ChatRoomController::Params{kRoom});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 800);
    const QUrl url(QStringLiteral("qrc:/OrvelId/Messenger/ChatRoomScreen.qml"));
    QQmlComponent component(view.engine(), url);
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    auto *root = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&room)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    view.setContent(url, &component, root);
    view.show();
    int swapped = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    waitFor([&] { return swapped > 0; });

    Figures f;
    MessengerState s = messenger.current;
    s.messages.insert(kRoom, messages);
    QElapsedTimer timer;
    const int before = swapped;
    timer.start();
    messenger.publish(s);
    view.update();
    waitFor([&] { return swapped > before; });
    f.firstFrameMs = double(timer.nsecsElapsed()) / 1e6;

    auto *list = root->findChild<QQuickItem *>(QStringLiteral("messageList"));
    if (items) {
        printItems(list, botChat ? "bot chat" : "chat");
        // A picture of the first frame, to compare two builds' rows.
        if (qEnvironmentVariableIsSet("ROW_SHOT"))
            view.grabWindow().save(qEnvironmentVariable("ROW_SHOT") + (botChat ? "-bot.png" : "-chat.png"));
        // The scene must not grow as the list scrolls (rows and their parts are let go of).
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (int i = 0; i <= 300; ++i) {
            if (i % 100 == 0)
                std::printf("%s: after %d steps of 200 px: %d rows, %d items in the list\n",
                            botChat ? "bot chat" : "chat", i, int(content->childItems().size()),
                            countItems(content));
            const int at = swapped;
            list->setProperty("contentY", list->property("contentY").toReal() - 200);
            view.update();
            waitFor([&] { return swapped > at; });
        }
        return f;
    }
    // From the newest to the oldest in steps of `step` pixels, then back to the newest.
    const auto scroll = [&](qreal step) {
        QList<double> frames;
        for (int i = 0; i < 100000; ++i) {
            const qreal originY = list->property("originY").toReal();
            const qreal y = list->property("contentY").toReal();
            if (y <= originY + 0.5)
                break;
            const int at = swapped;
            timer.restart();
            list->setProperty("contentY", std::max(originY, y - step));
            view.update();
            waitFor([&] { return swapped > at; });
            frames << double(timer.nsecsElapsed()) / 1e6;
        }
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        const int at = swapped;
        view.update();
        waitFor([&] { return swapped > at; });
        std::sort(frames.begin(), frames.end());
        Scroll out;
        out.frames = int(frames.size());
        if (!frames.isEmpty()) {
            out.medianMs = frames[frames.size() / 2];
            out.p95Ms = frames[std::min(frames.size() - 1, qsizetype(0.95 * frames.size()))];
            out.worstMs = frames.last();
        }
        return out;
    };
    f.screenful = scroll(800);
    f.wheel = scroll(200);
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Localization::instance().setLocaleName(QStringLiteral("en"));
    const QList<MessageEntity> messages = conversation(1000);
    if (argc > 1 && QByteArray(argv[1]) == "items") {
        runOnce(messages, false, true);
        runOnce(messages, true, true);
        return 0;
    }
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    for (const bool botChat : {false, true}) {
        QList<Figures> runs;
        for (int i = 0; i < count; ++i)
            runs << runOnce(messages, botChat);
        const auto median = [&](const std::function<double(const Figures &)> &field) {
            QList<double> v;
            for (const Figures &f : runs)
                v << field(f);
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const char *kind = botChat ? "bot chat" : "chat";
        std::printf("%s: publish to first frame: %.1f ms (median of %d runs)\n", kind,
                    median([](const Figures &f) { return f.firstFrameMs; }), count);
        for (const auto &[name, pick] :
             {std::pair{"800 px a frame", &Figures::screenful}, std::pair{"200 px a frame", &Figures::wheel}}) {
            std::printf("%s: scroll newest to oldest, %s: %d frames, median %.1f ms, p95 %.1f ms, "
                        "worst %.1f ms\n",
                        kind, name, (runs.first().*pick).frames,
                        median([&](const Figures &f) { return (f.*pick).medianMs; }),
                        median([&](const Figures &f) { return (f.*pick).p95Ms; }),
                        median([&](const Figures &f) { return (f.*pick).worstMs; }));
        }
        std::fflush(stdout);
    }
    return 0;
}

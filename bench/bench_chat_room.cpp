// The chat room with its real list and bubbles over a conversation of 1,000 messages: the time
// from publishing the state that holds them to the first frame showing the room, and a
// scroll from the newest to the oldest message in steps of 800 pixels, one step a frame
// (frame times: mean and worst). Prints the median of five runs. Offscreen with the software
// renderer unless told otherwise:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_chat_room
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

// A mix like a real chat: texts of several lengths, replies, reactions, forwards, files,
// contact cards and system lines, two senders, over ten days.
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
    }
    return true;
}

struct Figures
{
    double firstFrameMs = 0;
    double meanFrameMs = 0;
    double worstFrameMs = 0;
    int frames = 0;
};

Figures runOnce(const QList<MessageEntity> &messages)
{
    test::FakeClock clock;
    test::FakeRoomMessenger messenger;
    messenger.current.currentUserId = QStringLiteral("me");
    ConversationEntity c{.id = kRoom, .participantIds = {QStringLiteral("me"), QStringLiteral("u2")}};
    c.otherUserName = QStringLiteral("Bob");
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
    QList<double> frames;
    for (int step = 0; step < 10000; ++step) {
        const qreal originY = list->property("originY").toReal();
        const qreal y = list->property("contentY").toReal();
        if (y <= originY + 0.5)
            break;
        const int at = swapped;
        timer.restart();
        list->setProperty("contentY", std::max(originY, y - 800));
        view.update();
        waitFor([&] { return swapped > at; });
        frames << double(timer.nsecsElapsed()) / 1e6;
    }
    f.frames = int(frames.size());
    for (double ms : frames) {
        f.meanFrameMs += ms / std::max<qsizetype>(1, frames.size());
        f.worstFrameMs = std::max(f.worstFrameMs, ms);
    }
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Localization::instance().setLocaleName(QStringLiteral("en"));
    const QList<MessageEntity> messages = conversation(1000);
    QList<Figures> runs;
    for (int i = 0; i < 5; ++i)
        runs << runOnce(messages);
    const auto median = [&](auto field) {
        QList<double> v;
        for (const Figures &f : runs)
            v << f.*field;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("publish to first frame: %.1f ms\n", median(&Figures::firstFrameMs));
    std::printf("scroll newest to oldest: %d frames, mean %.1f ms, worst %.1f ms\n",
                runs.first().frames, median(&Figures::meanFrameMs), median(&Figures::worstFrameMs));
    return 0;
}

// The other side of a two-client messenger test: the whole client in its own process (one
// client per process, as users run it), signed in against the stand-in, driven by commands
// on stdin and reporting what it shows on stdout.
//
// In (stdin), one JSON object a line, handled in order:
//   {"cmd":"start","base":url,"userId":id,"dataDir":path,"keyring":file,
//    "access"?:token,"refresh"?:token}  starts the client on that data directory; with tokens
//       the session is written first (a first start), without them the stored one is used (a
//       restart). The keyring's entries live in `keyring` between runs.
//   {"cmd":"open","id":conversationId}   opens the chat room and waits for its messages
//   {"cmd":"list"}                       back to the conversation list
//   {"cmd":"send","text":t}              types into the room's composer and sends
//   {"cmd":"react","content":t,"emoji":e}  reacts to the room's message with that text
//   {"cmd":"openFile","name":n}          taps the room's document of that file name and waits
//       until the client hands the fetched file to the desktop (recorded, never launched)
//   {"cmd":"snapshot"}                   reports what the client shows (below)
//   {"cmd":"screenshots","name":n}       saves <n>_light.png and <n>_dark.png in the artifacts
//   {"cmd":"quit"}                       keeps the keyring and ends
// Out (stdout): {"event":"started"}, {"event":"done","cmd":...}, {"event":"snapshot",...},
// {"event":"error","cmd":...,"message":...}. A snapshot holds "location", "emptySeen" (the empty
// conversation list was drawn in some frame since start), "body" of the list, "conversations"
// (the state holder's list: id, unread, mentions, last, lastAt), "rows" (the list's rows:
// conversationId, unreadCount, showsUnread, subtitle) and, in a room, "messages" (messageId,
// content, quote, reactions, deliveryMark, fileName, caption), "polls" (questions drawn),
// "pollsUnavailable", "pictures" (each drawn picture's source and Image status), "captions"
// (caption texts drawn) and "opened" (local files handed to the desktop).

#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "e2e/startup_test_support.h"
#include "features/messenger/presentation/bloc/messenger_bloc.h"
#include "features/messenger/presentation/chat_room/chat_composer.h"
#include "features/messenger/presentation/chat_room/chat_media.h"
#include "features/messenger/presentation/chat_room/chat_room_controller.h"
#include "features/messenger/presentation/conversations/conversations_view_model.h"
#include "support/peer_commands.h"
#include "support/quick_find.h"
#include "support/test_registry.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QQuickStyle>
#include <QTest>


using namespace orvel;
using namespace orvel::test;

namespace {


Json jsonOf(const QVariant &value)
{
    const QJsonValue v = QJsonValue::fromVariant(value);
    if (v.isObject())
        return parseJson(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)).value_or(Json());
    if (v.isArray())
        return parseJson(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)).value_or(Json());
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return toStd(v.toString());
    // Null and undefined values end here, so a role without data still appears in the row, as
    // null.
    return nullptr;
}

// Copies the named roles of each top-level row, in model order. A null model gives an empty array,
// the same as a model with no rows. The names must match roleNames() exactly: QHash::key() returns
// 0 for an absent name, and 0 is Qt::DisplayRole, so a misspelt role raises no error.
Json rowsOf(QAbstractItemModel *model, const QList<QByteArray> &roles)
{
    Json out = Json::array();
    if (!model)
        return out;
    const QHash<int, QByteArray> names = model->roleNames();
    for (int r = 0; r < model->rowCount(); ++r) {
        Json row = Json::object();
        for (const QByteArray &role : roles)
            row[role.toStdString()] = jsonOf(model->data(model->index(r, 0), names.key(role)));
        out.push_back(row);
    }
    return out;
}

// Walks the visual tree depth first and appends matches to `out`, parents before children, without
// clearing it. An invisible item ends its branch, so nothing below it is counted. Visible here is
// the item's own flag and its ancestors'; an item scrolled out of view still counts. `item` must
// not be null.
void collectVisible(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (!item->isVisible())
        return;
    if (item->objectName() == name)
        out << item;
    // childItems() follows the visual parent rather than the QObject parent, which is how items
    // created by views and loaders are reached.
    for (QQuickItem *child : item->childItems())
        collectVisible(child, name, out);
}

// Stands in for the desktop's file handler: records what the client asks it to open.
class FileHandler : public QObject
{
    Q_OBJECT
public:
    // Only ever grows: openFile() detects a new file by the change in size, and each snapshot
    // reports the whole list.
    QStringList opened;
public slots:
    // Called by name through QDesktopServices, so it has to remain a slot named "open" taking one
    // QUrl.
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

// Owns the client and carries out one command at a time. A "start" has to succeed before the
// others, because apart from quit() they use m_client without checking it. Failures leave as
// std::runtime_error, thrown out of run().
class Peer
{
public:
    // The handler is registered process-wide for file: URLs and holds a plain pointer to m_files,
    // without owning it.
    Peer() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_files, "open"); }
    // The destructor body runs before the members are destroyed, so the handler is gone before
    // m_files is.
    ~Peer() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Picks the method by "cmd"; a line without one yields an empty string and falls through to
    // the unknown command error. A throwing command skips the "done" line below, so the driver
    // never sees "done" for a command that failed.
    void run(const Json &line)
    {
        const std::string cmd = line.value("cmd", std::string());
        if (cmd == "start")
            start(line);
        else if (cmd == "open")
            open(toQString(line.value("id", std::string())));
        else if (cmd == "list")
            list();
        else if (cmd == "send")
            send(toQString(line.value("text", std::string())));
        else if (cmd == "react")
            react(toQString(line.value("content", std::string())),
                  toQString(line.value("emoji", std::string())));
        else if (cmd == "openFile")
            openFile(toQString(line.value("name", std::string())));
        else if (cmd == "snapshot")
            printLine(snapshot());
        else if (cmd == "screenshots")
            screenshots(toQString(line.value("name", std::string())));
        else if (cmd == "quit")
            quit();
        else
            throw std::runtime_error("unknown command");
        // A snapshot's own line is its answer. "start" produces two lines: "started" from start()
        // and then "done" from here.
        if (cmd != "snapshot")
            printLine(Json{{"event", "done"}, {"cmd", cmd}});
    }

private:
    // The order matters: the keyring is filled first, because the secure storage opened below
    // works with it, then the session is written, and only then does the client start and read
    // both.
    void start(const Json &line)
    {
        // Remembered for quit(), which writes the entries back to the same file.
        m_keyringFile = toQString(line.value("keyring", std::string()));
        const QString dataDir = toQString(line.value("dataDir", std::string()));
        QDir().mkpath(dataDir);
        m_client = std::make_unique<Client>(QStringList{
            QStringLiteral("--api-base"), toQString(line.value("base", std::string())),
            QStringLiteral("--data-dir"), dataDir});
        // On a first run the file does not exist, so the open fails and the keyring simply stays
        // empty. Text that does not parse is skipped the same way.
        QFile kept(m_keyringFile);
        if (kept.open(QIODevice::ReadOnly))
            if (const std::optional<Json> entries = parseJson(kept.readAll()))
                for (const auto &[key, value] : entries->items())
                    m_client->keyring.entries[toQString(key)] = toQString(value.get<std::string>());
        // "access" alone decides whether a session is written, but "refresh" and "userId" must
        // then be present too: indexing a const Json requires an existing key.
        if (line.contains("access")) {
            PlatformDataProtector protector;
            // The store and the storage live only in this block, so both are closed before the
            // client opens the same directory. The storage refers to the store and, being declared
            // later, is destroyed first.
            BoxStore boxes(dataDir);
            auto storage = SecureStorage::create(boxes, dataDir, m_client->keyring, protector,
                                                 m_client->keyringClock);
            // Initialisation runs on the client's fake keyring clock; an empty string means
            // success.
            const QString error = runOnFakeClock(m_client->keyringClock, storage->initialize());
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
            storage->write(SecureStorageService::kAccessToken, toQString(line["access"].get<std::string>()));
            storage->write(SecureStorageService::kRefreshToken, toQString(line["refresh"].get<std::string>()));
            storage->write(SecureStorageService::kUserId, toQString(line["userId"].get<std::string>()));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
            storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));
        }
        if (!m_client->startAndWait())
            throw std::runtime_error("the client did not start");
        // Every frame from the first one on: was the empty list ever drawn?
        QObject::connect(m_client->startup->window(), &QQuickWindow::frameSwapped,
                         m_client->startup.get(), [this] {
            QQuickItem *empty = m_client->find(QStringLiteral("conversationsEmpty"));
            // The flag is never reset, so even a single frame with the empty list still shows up
            // in snapshots taken much later.
            if (empty && empty->isVisible())
                m_emptySeen = true;
        });
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        // qWaitFor keeps processing events while it polls, so the client goes on working during
        // the wait. It returns false once the given milliseconds pass, here 30 seconds.
        if (!QTest::qWaitFor([&] { return router().location() == u"/dashboard/messenger"; }, 30000))
            throw std::runtime_error("no conversation list");
        // Being on the list's route is not enough: the messenger counts as connected once its
        // state has a current user id.
        if (!QTest::qWaitFor([&] { return bloc().state().currentUserId.has_value(); }, 15000))
            throw std::runtime_error("the messenger did not connect");
        printLine(Json{{"event", "started"}});
    }

    Router &router() { return m_client->startup->router(); }
    MessengerBloc &bloc() { return m_client->registry.get<MessengerBloc>(); }
    // Looks the controller up afresh on every call and returns null when no chat room screen is
    // found. The pointer belongs to the client, so don't keep it across navigation.
    ChatRoomController *room()
    {
        QQuickItem *screen = m_client->find(QStringLiteral("chatRoomScreen"));
        return screen ? screen->property("viewModel").value<ChatRoomController *>() : nullptr;
    }

    // A room counts as open once it has at least one message, so opening an empty conversation
    // fails after 15 seconds.
    void open(const QString &id)
    {
        router().go(QStringLiteral("/dashboard/messenger/") + id);
        if (!QTest::qWaitFor([&] { return room() && room()->messageCount() > 0; }, 15000))
            throw std::runtime_error("the room did not open");
    }

    void list()
    {
        router().go(QStringLiteral("/dashboard/messenger"));
        // Both conditions are needed: the list must be there and the room's screen must be gone,
        // otherwise a following snapshot could still report the room's messages.
        if (!QTest::qWaitFor([&] { return m_client->find(QStringLiteral("conversationsScreen")) && !room(); }, 10000))
            throw std::runtime_error("the list did not open");
    }

    // Returns as soon as the composer has been told to send. "done" therefore says nothing about
    // delivery; follow the deliveryMark in later snapshots for that.
    void send(const QString &text)
    {
        ChatRoomController *r = room();
        if (!r)
            throw std::runtime_error("no room");
        r->composer()->setText(text);
        r->composer()->send();
    }

    // Finds the message by its exact text, searching from row 0, and passes its id to the
    // controller. Only the first match gets the reaction, so texts should be unique within a room.
    void react(const QString &content, const QString &emoji)
    {
        ChatRoomController *r = room();
        if (!r)
            throw std::runtime_error("no room");
        QAbstractItemModel *model = r->messageModel();
        const int contentRole = model->roleNames().key("content");
        const int idRole = model->roleNames().key("messageId");
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->data(model->index(row, 0), contentRole).toString() == content) {
                r->react(model->data(model->index(row, 0), idRole).toString(), emoji);
                return;
            }
        throw std::runtime_error("no such message");
    }

    void openFile(const QString &name)
    {
        ChatRoomController *r = room();
        if (!r || !r->media())
            throw std::runtime_error("no room");
        QAbstractItemModel *model = r->messageModel();
        const QHash<int, QByteArray> roles = model->roleNames();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            if (model->data(at, roles.key("fileName")).toString() != name)
                continue;
            // Earlier files remain in the list, so the wait compares against the count taken
            // before the tap: with two already recorded, it ends when there are three.
            const qsizetype before = m_files.opened.size();
            DocumentOpener *doc = r->media()->document(model->data(at, roles.key("fileUrl")).toString(),
                                                       name, model->data(at, roles.key("fileSize")).toLongLong());
            doc->open();
            // Events are processed during the wait, so a fetch that needs the event loop can
            // finish. A file handed over at once satisfies the condition on the first check.
            if (!QTest::qWaitFor([&] { return m_files.opened.size() > before; }, 20000))
                throw std::runtime_error("the file was not opened");
            return;
        }
        throw std::runtime_error("no such file");
    }

    // Combines the messenger's state with what the screens hold, so a test can tell a wrong state
    // from a wrong display. It changes nothing and doesn't wait: a change still on its way is
    // missing. Keys for the list or the room are left out when that screen isn't found, whereas an
    // open room without pictures still gives an empty "pictures" array.
    Json snapshot()
    {
        const MessengerState &s = bloc().state();
        Json conversations = Json::array();
        // Absent optionals become empty strings, so a missing last message and an empty one look
        // alike. The name prefers otherUserName, then the conversation's own name: with only the
        // name "Team" set, "Team" is reported.
        for (const ConversationEntity &c : s.conversations)
            conversations.push_back(Json{
                {"id", toStd(c.id)},
                {"unread", c.unreadCount},
                {"mentions", c.mentionCount},
                {"last", toStd(c.lastMessageContent.value_or(QString()))},
                {"lastAt", c.lastMessageAt ? toStd(c.lastMessageAt->toIsoString()) : std::string()},
                {"name", toStd(c.otherUserName.value_or(c.name.value_or(QString())))}});
        Json out{{"event", "snapshot"},
                 {"location", toStd(router().location())},
                 {"emptySeen", m_emptySeen},
                 {"conversations", conversations},
                 {"opened", jsonOf(m_files.opened)}};
        QQuickItem *page = m_client->find(QStringLiteral("conversationsScreen"));
        // The property is read as a plain QObject and then cast, so a missing page or another type
        // of view model gives null and skips the block.
        if (auto *vm = page ? qobject_cast<ConversationsViewModel *>(
                                  page->property("viewModel").value<QObject *>())
                            : nullptr) {
            out["body"] = int(vm->body());
            out["rows"] = rowsOf(vm->rows(), {"conversationId", "unreadCount", "showsUnread",
                                              "subtitle", "title"});
        }
        if (ChatRoomController *r = room()) {
            out["messages"] = rowsOf(r->messageModel(), {"messageId", "content", "quote",
                                                         "reactionGroups", "deliveryMark", "isMe",
                                                         "fileName", "caption"});
            QList<QQuickItem *> pictures;
            QList<QQuickItem *> captions;
            // These searches start at the window's content item, so they cover everything visible
            // in the window, not just the room's screen.
            collectVisible(m_client->startup->window()->contentItem(), QStringLiteral("messageImage"), pictures);
            collectVisible(m_client->startup->window()->contentItem(), QStringLiteral("messageCaption"), captions);
            Json drawn = Json::array();
            for (QQuickItem *p : pictures)
                drawn.push_back(Json{{"source", toStd(p->property("shownSource").toUrl().toString())},
                                     {"status", p->property("pictureStatus").toInt()}});
            out["pictures"] = drawn;
            Json texts = Json::array();
            for (QQuickItem *c : captions)
                texts.push_back(toStd(c->property("text").toString()));
            out["captions"] = texts;
            QList<QQuickItem *> questions;
            QList<QQuickItem *> unavailable;
            collectVisible(m_client->startup->window()->contentItem(), QStringLiteral("pollQuestion"), questions);
            collectVisible(m_client->startup->window()->contentItem(), QStringLiteral("pollUnavailable"), unavailable);
            Json polls = Json::array();
            for (QQuickItem *q : questions)
                polls.push_back(toStd(q->property("text").toString()));
            out["polls"] = polls;
            // Only the number of unavailable polls is reported, unlike the questions, whose texts
            // are listed.
            out["pollsUnavailable"] = int(unavailable.size());
        }
        return out;
    }

    // Takes one picture per theme, light first. For the name "room" the files are room_light.png
    // and room_dark.png.
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            // Gives the new theme time to be drawn before the window is grabbed.
            QTest::qWait(400);
            const QImage shot = m_client->startup->window()->grabWindow();
            if (shot.isNull() || !shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")))
                throw std::runtime_error("screenshot not saved");
        }
        // Leaves the client in light mode, whichever theme was set before the command.
        scope->setThemeMode(ThemeMode::Light);
    }

    // The entries are copied out before the client is destroyed, since the keyring belongs to it.
    // Without an earlier "start" there is no file name and nothing is written.
    void quit()
    {
        Json entries = Json::object();
        if (m_client)
            for (const auto &[key, value] : m_client->keyring.entries)
                entries[toStd(key)] = toStd(value);
        QFile kept(m_keyringFile);
        if (!m_keyringFile.isEmpty() && kept.open(QIODevice::WriteOnly | QIODevice::Truncate))
            kept.write(QByteArray::fromStdString(entries.dump()));
        // The client is torn down here, while the application object and event loop still exist,
        // rather than during static or stack cleanup in main().
        m_client.reset();
        // Only asks the event loop to end; control returns to run(), which still prints "done" for
        // this command.
        QCoreApplication::quit();
    }

    // Declared before m_client, so it is destroyed after it and outlives anything the client might
    // still open.
    FileHandler m_files;
    std::unique_ptr<Client> m_client;
    QString m_keyringFile;
    bool m_emptySeen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    // Both variables must be set before QApplication is constructed, as the platform plugin is
    // chosen there. Together they let the client draw and be grabbed without a display or a GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, which
    // happens only once a "start" command arrives.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Peer peer;
    // Each command runs to its end (waiting inside the event loop) before the next.
    CommandServer commands(
        [&peer](Json line) -> QCoro::Task<> {
            // run() returns only when the command has finished, so the coroutine never suspends.
            // The captured peer is declared before the command server and therefore outlives it.
            peer.run(line);
            co_return;
        },
        CommandServer::InOrder);
    return app.exec();
}

#include "messenger_peer.moc"

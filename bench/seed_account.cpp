// Prepares a data directory for start-up timing: a signed-in account (the tokens the local
// stand-in issued) and, when asked, a messenger history of the given size in the cache boxes.
//
//   seed_account --data-dir DIR --user ID --access TOKEN --refresh TOKEN
//                [--conversations N] [--messages M]
//
// The messages are cached 100 to a conversation (as many as the cache keeps), from the first
// conversation on.
#include "core/platform/credential_store_keychain.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/utils/clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace orvel;

namespace {

// Fills a data directory by going through the client's own storage classes, so no file format is
// spelled out here. The credentials go through SecureStorage, and the optional history goes
// straight into the boxes. One running message number spans all conversations and decides each
// message's id, time, sender and extras, so equal arguments give equal records; only the stored
// timestamp follows the clock.
std::string pad(int n, int width)
{
    std::string s = std::to_string(n);
    // The clamp to zero keeps a longer number whole: pad(7, 2) gives "07" and pad(123, 2) gives
    // "123". Without it the negative count would become a huge size_t.
    return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

// A message as the service sends it: text, a time with microseconds, every 5th with a file
// and thumbnails, every 3rd with reactions.
Json message(const std::string &conversationId, int i)
{
    // The time is counted from 10:00:00 and wraps after 3600 messages: number 3725 gets minute 62
    // % 60 = 2 and second 5, so 10:02:05. Conversations start at multiples of 100, and so does
    // each wrap, so times never step back within one conversation.
    Json m{{"id", "6650f0c2a1b2c3d4e5f6" + pad(i, 8)},
           {"conversationId", conversationId},
           {"senderId", "user-" + std::to_string(i % 5)},
           {"senderName", "Александра Петрова"},
           {"content", "Сообщение номер " + std::to_string(i) +
                           ": see you at **10:30** near the entrance, bring the documents 🙂"},
           {"sentAt", "2026-03-01T10:" + pad(i / 60 % 60, 2) + ":" + pad(i % 60, 2) + ".123456Z"},
           {"isDelivered", true},
           {"isRead", i % 4 != 0}};
    // Numbers divisible by 15 get both a file and reactions. Since the sender is also i % 5, every
    // file comes from user-0.
    if (i % 5 == 0) {
        const std::string url = "https://files.example.org/messenger/" + std::to_string(i) + "/photo.jpg";
        m["fileUrl"] = url;
        m["fileName"] = "photo.jpg";
        m["fileSize"] = 1048576 + i;
        m["fileType"] = "image";
        m["thumbnailSmallUrl"] = url + "?s=small";
        m["thumbnailMediumUrl"] = url + "?s=medium";
        m["thumbnailLargeUrl"] = url + "?s=large";
    }
    if (i % 3 == 0)
        m["reactions"] = Json::array({{{"emoji", "👍"}, {"userId", "user-1"}},
                                      {{"emoji", "🔥"}, {"userId", "user-2"}}});
    return m;
}

// The last message and unread count are made up from the index alone and do not match the messages
// cached for the conversation.
Json conversation(const std::string &userId, int i)
{
    return Json{{"id", "conv-" + pad(i, 6)},
                {"type", "DIRECT"},
                {"participantIds", {userId, "u" + std::to_string(i)}},
                {"otherUserName", "Александра Петрова " + std::to_string(i)},
                {"lastMessageContent", "see you at 10:30 near the entrance"},
                {"lastMessageAt", "2026-03-01T10:00:00.000Z"},
                {"unreadCount", i % 4}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    for (const char *name : {"data-dir", "user", "access", "refresh", "conversations",
                             "messages"})
        parser.addOption({QString::fromLatin1(name), QString::fromLatin1(name), QStringLiteral("value")});
    // Ends the process itself on --help or an unknown option.
    parser.process(app);
    const QString dataDir = parser.value(QStringLiteral("data-dir"));
    const QString user = parser.value(QStringLiteral("user"));
    if (dataDir.isEmpty() || user.isEmpty()) {
        std::fputs("seed_account: --data-dir and --user are required\n", stderr);
        return 2;
    }
    // toInt gives 0 for an absent or non-numeric value, so without a conversation count only the
    // account is written.
    const int conversations = parser.value(QStringLiteral("conversations")).toInt();
    const int messages = parser.value(QStringLiteral("messages")).toInt();

    BoxStore boxes(dataDir);
    KeychainCredentialStore credentials;
    PlatformDataProtector protector;
    auto storage = SecureStorage::create(boxes, dataDir, credentials, protector, Clock::instance());
    // Blocks until the storage is initialized, before the first write. The wait runs an event
    // loop, so it needs the QCoreApplication created above.
    QCoro::waitFor(storage->initialize());
    storage->write(SecureStorageService::kAccessToken, parser.value(QStringLiteral("access")));
    storage->write(SecureStorageService::kRefreshToken, parser.value(QStringLiteral("refresh")));
    storage->write(SecureStorageService::kUserId, user);
    storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
    storage->write(SecureStorageService::kMailSetupDismissed, QStringLiteral("true"));

    if (conversations > 0) {
        const std::string userId = user.toStdString();
        Json list = Json::array();
        std::vector<std::pair<QString, Json>> cached;
        int n = 0;
        for (int c = 0; c < conversations; ++c) {
            list.push_back(conversation(userId, c));
            // Conversations beyond the last message stay in the list without a message entry. With
            // 3 conversations and 150 messages, the first gets 0 to 99, the second 100 to 149 and
            // the third none. Messages beyond 100 per conversation are not created, so 1
            // conversation with 500 asked for caches 100.
            if (n >= messages)
                continue;
            const std::string id = list.back()["id"];
            Json texts = Json::array();
            for (int i = 0; i < 100 && n < messages; ++i)
                texts.push_back(message(id, n++));
            // The value is a JSON string holding the serialized array, not the array itself; the
            // conversation list below is stored the same way.
            cached.emplace_back(QString::fromStdString(id), Json(texts.dump()));
        }
        // The records are built beforehand, so the transaction covers just the writes of the list,
        // its timestamp and the messages.
        boxes.transaction([&] {
            Box &lists = boxes.box(QStringLiteral("messenger_conversations"));
            lists.put(QStringLiteral("list"), Json(list.dump()));
            // The time of this run in milliseconds since the epoch, unlike the fixed dates inside
            // the records.
            lists.put(QStringLiteral("timestamp"), Clock::instance().nowUtc().toMSecsSinceEpoch());
            boxes.box(QStringLiteral("messenger_messages")).putAll(cached);
        });
        std::printf("seeded %d conversations, %d cached messages\n", conversations, n);
    }
    return 0;
}

#include "core/utils/run_detached.h"
#include "messenger_repository_support.h"
#include "support/stand_in.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUuid>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kConversation = QStringLiteral("c1");

// What the messenger's state holder does with the outbox, reduced to the rules that decide
// delivery: save then send; an ack clears the in-flight mark; the echo (or a sync page) is
// taken once per id and removes the outbox record of our own message; every connect resends
// the records and syncs what was missed.
class Driver : public QObject
{
public:
    LiveSide &side;
    QSet<QString> inFlight;
    QHash<QString, QString> tempIdByServerId;
    QSet<QString> seenIds;
    QStringList received;
    std::optional<QString> cursor;
    bool syncing = false;

    explicit Driver(LiveSide &s) : side(s)
    {
        IMessengerRepository &repo = *side.repo;
        connect(&repo, &IMessengerRepository::messageAckedStream, this, [this](const Json &p) {
            const auto tempId = stringAt(p, "clientTempId");
            if (!tempId)
                return;
            if (const auto id = stringAt(p, "messageId"))
                tempIdByServerId.insert(*id, *tempId);
            inFlight.remove(*tempId);
        });
        connect(&repo, &IMessengerRepository::messageStream, this,
                [this](const MessageEntity &m) { take(m); });
        connect(&repo, &IMessengerRepository::reconnectStream, this, [this] { onConnect(); });
    }

    void send(const QString &content)
    {
        const QString tempId = "temp_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        Json record = Json::object();
        record["conversationId"] = toStd(kConversation);
        record["content"] = toStd(content);
        record["sentAt"] = "2026-01-05T10:00:00.000";
        record["senderId"] = toStd(side.userId);
        side.pending.save(tempId, record);
        inFlight.insert(tempId);
        side.repo->sendMessage(message(tempId, content));
    }

    static OutgoingMessage message(const QString &tempId, const QString &content)
    {
        OutgoingMessage m;
        m.conversationId = kConversation;
        m.content = content;
        m.clientTempId = tempId;
        return m;
    }

    void take(const MessageEntity &m)
    {
        if (seenIds.contains(m.id))
            return;
        seenIds.insert(m.id);
        received << m.content;
        if (m.senderId != side.userId)
            return;
        side.pending.remove(tempIdByServerId.take(m.id));
        for (const Json &r : side.pending.getAll()) {
            if (stringAt(r, "content") == m.content)
                side.pending.remove(*stringAt(r, "id"));
        }
    }

    void onConnect()
    {
        // Nothing sent before this connection can still be on its way: a send whose ack never
        // came, or one made while disconnected, goes again.
        inFlight.clear();
        side.repo->joinConversation(kConversation);
        for (const Json &r : side.pending.getAll()) {
            const QString id = *stringAt(r, "id");
            if (inFlight.contains(id))
                continue;
            inFlight.insert(id);
            side.repo->sendMessage(message(id, *stringAt(r, "content")));
        }
        runDetached(syncMissed(), QStringLiteral("[test-sync]"));
    }

    QCoro::Task<> syncMissed()
    {
        if (syncing)
            co_return;
        syncing = true;
        const bool first = !cursor;
        for (int page = 0; page < 10; ++page) {
            const std::optional<QString> from = cursor;
            const SyncResult result = co_await side.repo->sync(from);
            if (result.nextCursor)
                cursor = result.nextCursor;
            if (!first) {
                for (const MessageEntity &m : result.messages) {
                    if (m.conversationId == kConversation)
                        take(m);
                }
            }
            if (first || !result.hasMore)
                break;
        }
        syncing = false;
    }
};

} // namespace

// Two clients talking through the stand-in with a connection cut in the middle.
class TstMessengerExchange : public QObject
{
    Q_OBJECT
private slots:
    // Every message reaches both sides exactly once, is stored once, and both outboxes end
    // empty, though one side loses its connection while messages are under way.
    void hundredMessagesAcrossADrop()
    {
        StandIn standIn(1);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        FakeClock clock;
        LiveSide alice(standIn, QStringLiteral("u1"), clock);
        LiveSide bob(standIn, QStringLiteral("u2"), clock);
        Driver a(alice);
        Driver b(bob);
        alice.connectNow();
        bob.connectNow();
        QVERIFY(spinUntil([&] { return alice.connects == 1 && bob.connects == 1 && a.cursor && b.cursor; }));

        QStringList all;
        const auto sendRange = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const QString content = QStringLiteral("msg-%1").arg(i, 3, 10, QChar(u'0'));
                all << content;
                (i % 2 == 0 ? a : b).send(content);
            }
        };
        sendRange(0, 40);
        control(standIn, 0, QStringLiteral("/socket-drop"), Json{{"userId", "u1"}});
        sendRange(40, 60); // some of alice's go into a connection that is already cut
        QVERIFY(spinUntil([&] { return alice.disconnects >= 1; }));
        sendRange(60, 100);
        clock.advance(1000);
        QVERIFY(spinUntil([&] { return alice.connects == 2; }));

        const auto done = [&] {
            return a.received.size() >= 100 && b.received.size() >= 100 &&
                   alice.pending.getAll().isEmpty() && bob.pending.getAll().isEmpty();
        };
        QVERIFY2(spinUntil(done, 30000),
                 qPrintable(QStringLiteral("alice %1, bob %2, outboxes %3/%4")
                                .arg(a.received.size())
                                .arg(b.received.size())
                                .arg(alice.pending.getAll().size())
                                .arg(bob.pending.getAll().size())));
        QStringList sortedA = a.received, sortedB = b.received;
        sortedA.sort();
        sortedB.sort();
        QCOMPARE(sortedA, all);
        QCOMPARE(sortedB, all);
        QStringList stored;
        for (const QString &c : contentsOf(storedMessages(standIn, kConversation))) {
            if (c.startsWith(QStringLiteral("msg-")))
                stored << c;
        }
        stored.sort();
        QCOMPARE(stored, all);
    }
};

ORVEL_TEST(TstMessengerExchange)
#include "tst_messenger_exchange.moc"

/*
 * Tests what happens to a message handed to the repository, over a fake socket and a fake mesh,
 * and which envelopes arriving over the mesh are accepted. A test builds a RepositoryRig, fills
 * the conversation cache and the mesh contacts, sends or emits something, and then reads what the
 * fakes recorded. The fan-out picks its peers from the cached participants, so the cache must be
 * filled before the send. A text with a temporary id that reached nobody goes to the queue, and a
 * later discovery sends it from there. Sends and discoveries run partly through the event loop, so
 * settle() comes before the checks on them.
 */
#include "core/utils/log_capture.h"
#include "messenger_repository_support.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUuid>

using namespace orvel;
using namespace orvel::test;

namespace {

// The UUID part appears again in the "mesh-out-" id that fanoutKeepsOutboxRecord expects, so the
// two literals have to change together.
const QString kTemp = QStringLiteral("temp_0b5f7c1e-2a44-4c1b-9d53-7f2a1c3e9b10");

// Leaves the other optional fields unset, so a test adds just the one it is about. Without tempId
// the message has no clientTempId, which is the case where nothing is announced or queued.
OutgoingMessage text(const QString &conversationId, const QString &content,
                     const std::optional<QString> &tempId = std::nullopt)
{
    OutgoingMessage m;
    m.conversationId = conversationId;
    m.content = content;
    m.clientTempId = tempId;
    return m;
}

// Lets the queued fan-out and the sends it started run.
void settle()
{
    // A handler run in one pass can post work for the next, so there are several passes.
    // processEvents() does not wait for new events: a step that depends on a timer or on real
    // network traffic would not be covered by this loop.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Sending over the socket, the mesh fan-out and its retry queue.
class TstMessengerRepository : public QObject
{
    Q_OBJECT
private slots:
    // A message reaches the socket only while it is connected; disconnected, nothing is sent
    // (the outbox resends it), and every optional value reaches the data source.
    void sendsOnlyWhenConnected()
    {
        // No conversation is cached in this rig, so the mesh has no participants to send to and
        // the socket is the one way out.
        RepositoryRig rig;
        OutgoingMessage m = text(QStringLiteral("c1"), QStringLiteral("hi"), kTemp);
        m.topicId = QStringLiteral("t1");
        m.waveform = {0.5};
        m.durationMs = 900;
        m.silent = true;
        rig.repo.sendMessage(m);
        // The rig starts disconnected; sendMessage returns without handing anything to the data
        // source.
        QCOMPARE(rig.remote.sent.size(), 0);

        rig.remote.connected = true;
        rig.repo.sendMessage(m);
        // One and not two: a repository that held the first message back and flushed it on
        // connecting would fail here. Resending is left to the outbox.
        QCOMPARE(rig.remote.sent.size(), 1);
        const FakeDataSource::Sent &s = rig.remote.sent.first();
        QCOMPARE(s.conversationId, QStringLiteral("c1"));
        QCOMPARE(s.options.clientTempId, std::optional<QString>(kTemp));
        QCOMPARE(s.options.topicId, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(s.options.waveform, QList<double>{0.5});
        QCOMPARE(s.options.durationMs, std::optional<qint64>(900));
        QVERIFY(s.options.silent);
    }

    // Which texts go over the mesh, and to how many peers.
    void fanoutEligibility_data()
    {
        // The peers column counts contacts in reach, without "me" and the two unreachable
        // participants that the test adds. An empty logged value means that the log is not checked
        // for that row.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("peers");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<int>("expectedSends");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "plain" << 1 << true << 1 << "";
        QTest::newRow("reply") << "reply" << 1 << true << 0 << "";
        QTest::newRow("file url") << "fileUrl" << 1 << true << 0 << "";
        QTest::newRow("storage key") << "s3Key" << 1 << true << 0 << "";
        QTest::newRow("topic") << "topic" << 1 << true << 1 << "";
        QTest::newRow("silent voice") << "silent" << 1 << true << 1 << "";
        // This row and the next sit on both sides of the limit. With 50 peers the conversation
        // lists 53 participants (me, 50 contacts, hidden, stranger) and still goes out, so the
        // limit counts the peers in reach and not the participants. With 51 nothing is sent at
        // all, rather than the first 50.
        QTest::newRow("50 peers") << "plain" << 50 << true << 50 << "";
        QTest::newRow("51 peers") << "plain" << 51 << true << 0
                                  << "[mesh-fanout] group size 51 > 50, mesh skipped (server-only)";
        // The contact is in reach here; the sends stop because the participants cannot be looked
        // up.
        QTest::newRow("not cached") << "plain" << 1 << false << 0
                                    << "[mesh-fanout] no cached conversation for g1, skipping mesh";
    }
    void fanoutEligibility()
    {
        QFETCH(QString, variant);
        QFETCH(int, peers);
        QFETCH(bool, cached);
        QFETCH(int, expectedSends);
        QFETCH(QString, logged);
        RepositoryRig rig;
        QStringList participants{QStringLiteral("me")};
        // Each user becomes a contact and a participant, since a peer has to be both to receive
        // the text.
        for (int i = 0; i < peers; ++i) {
            const QString user = QStringLiteral("u%1").arg(i);
            rig.mesh.addContact(user);
            participants << user;
        }
        // Never eligible: out of reach, or without keys.
        rig.mesh.addContact(QStringLiteral("hidden"), false);
        // These two belong to the conversation, so expectedSends can equal peers only if the
        // fan-out filters by reach and keys as well as by membership.
        participants << QStringLiteral("hidden") << QStringLiteral("stranger");
        if (cached)
            cacheConversations(rig.cache, {{QStringLiteral("g1"), participants}});

        // The temporary id is needed for the outbound count below: a message without one is sent
        // but not announced.
        OutgoingMessage m = text(QStringLiteral("g1"), QStringLiteral("hello"), kTemp);
        if (variant == u"reply")
            m.replyToId = QStringLiteral("m1");
        else if (variant == u"fileUrl")
            m.fileUrl = QStringLiteral("https://f/x");
        else if (variant == u"s3Key")
            m.s3Key = QStringLiteral("k");
        else if (variant == u"topic")
            m.topicId = QStringLiteral("t1");
        else if (variant == u"silent") {
            // All three voice values are set together, to show that they do not stop the text from
            // going over the mesh.
            m.silent = true;
            m.waveform = {0.1};
            m.durationMs = 100;
        }
        // Created before the send, so that the lines written during the fan-out are captured.
        LogCapture logs;
        rig.repo.sendMessage(m);
        settle();

        QCOMPARE(rig.mesh.sent.size(), expectedSends);
        // The announcement is made per message and not per peer: the row with 50 sends still
        // expects one.
        QCOMPARE(rig.lines.outbound.size(), expectedSends > 0 ? 1 : 0);
        // Holds for the rows with no sends too. A reply, a file, an oversized group or an uncached
        // conversation is not kept for a later retry; the queue is for an eligible text that found
        // nobody in reach.
        QVERIFY(rig.queue.isEmpty());
        if (!logged.isEmpty())
            QVERIFY2(logs.contains(logged), qPrintable(logs.messages().join(u'\n')));
        if (expectedSends > 0) {
            // The topic and silent rows expect this same envelope, built from the conversation,
            // id, text and time alone, so the topic and the voice values do not travel over the
            // mesh. The clock has not moved since the send, which is why the time can be taken
            // from it again.
            const Json &e = rig.mesh.sent.first().envelope;
            QCOMPARE(dumpJson(e), dumpJson(MeshMessengerAdapter::textEnvelope(
                                      QStringLiteral("g1"), kTemp, QStringLiteral("hello"),
                                      IsoDateTime::fromQDateTime(rig.clock.nowUtc()))));
        }
    }

    // A fan-out that reached a peer announces one outbound mesh message with the "mesh-out-"
    // id and leaves the outbox record for the service's echo; a failed send only logs.
    void fanoutKeepsOutboxRecord()
    {
        RepositoryRig rig;
        rig.mesh.addContact(QStringLiteral("u2"));
        rig.mesh.addContact(QStringLiteral("u3"));
        // Failures are set by device and not by user. The contact u3 stays in reach, so it is
        // still picked as a recipient and the failure happens in the send itself.
        rig.mesh.failing.insert(FakeMesh::device(QStringLiteral("u3")));
        cacheConversations(rig.cache, {{QStringLiteral("g1"),
                                        {QStringLiteral("me"), QStringLiteral("u2"),
                                         QStringLiteral("u3")}}});
        // The record is saved before the send, so the count of 1 below shows that a delivered
        // fan-out did not remove it.
        rig.pending.save(kTemp, Json{{"conversationId", "g1"}, {"content", "hello"}});
        LogCapture logs;
        rig.repo.sendMessage(text(QStringLiteral("g1"), QStringLiteral("hello"), kTemp));
        settle();

        // The failed send to u3 is not in this list, and it did not stop the one to u2.
        QCOMPARE(rig.mesh.sentTo(), QStringList{"u2:" + kTemp});
        QVERIFY(logs.contains(QStringLiteral("[mesh-fanout] send to u3 failed: peer unreachable")));
        QCOMPARE(rig.lines.outbound.size(), 1);
        const MeshOutboundMessage &out = rig.lines.outbound.first();
        // The "temp_" prefix is replaced by "mesh-out-" and the UUID is kept, so the mesh message
        // can be traced back to the local one.
        QCOMPARE(out.id, QStringLiteral("mesh-out-0b5f7c1e-2a44-4c1b-9d53-7f2a1c3e9b10"));
        QCOMPARE(out.toUserId, QStringLiteral("u2"));
        QCOMPARE(out.clientTempId, kTemp);
        QCOMPARE(rig.pending.getAll().size(), 1);
        // Only the delivered send is in the mesh history.
        QCOMPARE(rig.mesh.history.size(), 1);
        // dumpJson gives JSON text, so the string is compared with its quotes.
        QCOMPARE(dumpJson(rig.mesh.history.first()["direction"]), QStringLiteral("\"outbound\""));
    }

    // Without a temporary id the envelope gets a fresh UUID and nothing is announced or queued.
    void fanoutWithoutTempId()
    {
        RepositoryRig rig;
        rig.mesh.addContact(QStringLiteral("u2"));
        cacheConversations(rig.cache, {{QStringLiteral("c1"), {QStringLiteral("me"),
                                                               QStringLiteral("u2")}}});
        rig.repo.sendMessage(text(QStringLiteral("c1"), QStringLiteral("hi")));
        settle();
        QCOMPARE(rig.mesh.sent.size(), 1);
        // With no temporary id to carry, the envelope still needs an id of its own.
        const QString clientId =
            toQString(rig.mesh.sent.first().envelope["clientId"].get<std::string>());
        // fromString() gives a null UUID for text it cannot parse, so this checks the format
        // without knowing the random value.
        QVERIFY(!QUuid::fromString(clientId).isNull());
        QCOMPARE(rig.lines.outbound.size(), 0);

        // With nobody in reach it is server-only.
        RepositoryRig alone;
        // The conversation is cached but no contact is added, so u2 is a participant out of reach.
        cacheConversations(alone.cache, {{QStringLiteral("c1"), {QStringLiteral("me"),
                                                                 QStringLiteral("u2")}}});
        alone.repo.sendMessage(text(QStringLiteral("c1"), QStringLiteral("hi")));
        settle();
        // With a temporary id this text would have been queued, as the next test shows. Entries
        // are replaced and removed by that id, so a text without one is not kept.
        QVERIFY(alone.queue.isEmpty());
    }

    // A text that reached nobody waits in the queue; sending it again under the same temporary
    // id replaces the entry instead of adding one.
    void unreachableTextIsQueuedOnce()
    {
        RepositoryRig rig;
        cacheConversations(rig.cache, {{QStringLiteral("c1"), {QStringLiteral("me"),
                                                               QStringLiteral("u2")}}});
        rig.repo.sendMessage(text(QStringLiteral("c1"), QStringLiteral("first"), kTemp));
        settle();
        // Moves the clock so that the two sends carry different times; otherwise the sentAt check
        // below could not tell the new entry from the old one.
        rig.clock.advance(1000);
        rig.repo.sendMessage(text(QStringLiteral("c1"), QStringLiteral("second"), kTemp));
        settle();
        QCOMPARE(rig.queue.size(), 1);
        // The lookup gives u2 for whatever it is asked, so being due depends here on the queue's
        // content and not on the cache.
        const auto due = rig.queue.dueFor([](const QString &) { return QStringList{"u2"}; },
                                          QStringLiteral("u2"));
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.first().content, QStringLiteral("second"));
        // The replacement takes the time of the second send along with its text.
        QCOMPARE(due.first().sentAt, IsoDateTime::fromQDateTime(rig.clock.nowUtc()));
    }

    // A discovered contact gets every due text of its conversations, in queue order, one
    // outbound message per text; a later contact of the same conversations gets them too but
    // announces nothing more; a failed send stays due for that contact.
    void discoverySendsDueEntries()
    {
        RepositoryRig rig;
        const QString t1 = QStringLiteral("temp_11111111-1111-4111-8111-111111111111");
        const QString t2 = QStringLiteral("temp_22222222-2222-4222-8222-222222222222");
        const QString t3 = QStringLiteral("temp_33333333-3333-4333-8333-333333333333");
        // The contacts u2 and u3 share g1 and g2, while c4 has neither of them, so its text must
        // stay behind when they are discovered.
        cacheConversations(rig.cache,
                           {{QStringLiteral("g1"), {"me", "u2", "u3"}},
                            {QStringLiteral("g2"), {"me", "u2", "u3"}},
                            {QStringLiteral("c4"), {"me", "u4"}}});
        // The sending order is g2, c4, g1, which differs from the order of the cache. Expecting t1
        // before t2 below therefore checks the queue order, with t3 passed over in the middle.
        rig.repo.sendMessage(text(QStringLiteral("g2"), QStringLiteral("one"), t1));
        rig.repo.sendMessage(text(QStringLiteral("c4"), QStringLiteral("other"), t3));
        rig.repo.sendMessage(text(QStringLiteral("g1"), QStringLiteral("two"), t2));
        settle();
        // No contact exists yet, so none of the three texts could be delivered.
        QCOMPARE(rig.queue.size(), 3);

        // Both become contacts but just u2 is discovered, so the two sends go to u2 alone: a
        // discovery serves the contact it names.
        rig.mesh.addContact(QStringLiteral("u2"));
        rig.mesh.addContact(QStringLiteral("u3"));
        rig.mesh.failing.insert(FakeMesh::device(QStringLiteral("u3")));
        rig.mesh.discover(QStringLiteral("u2"));
        settle();
        QCOMPARE(rig.mesh.sentTo(), (QStringList{"u2:" + t1, "u2:" + t2}));
        QCOMPARE(rig.lines.outbound.size(), 2);
        // The announcements follow the order of the sends, one for t1 and then one for t2.
        QCOMPARE(rig.lines.outbound[0].id, MessengerRepositoryImpl::meshOutId(t1));
        QCOMPARE(rig.lines.outbound[1].toUserId, QStringLiteral("u2"));

        // Captures the failed attempt for u3, which must leave both texts due for the next
        // discovery.
        LogCapture logs;
        rig.mesh.discover(QStringLiteral("u3"));
        settle();
        QVERIFY(logs.contains("[mesh-retry] send to u3 failed: peer unreachable (will retry on "
                              "next discover)"));
        rig.mesh.failing.clear();
        rig.mesh.discover(QStringLiteral("u3"));
        settle();
        QCOMPARE(rig.mesh.sentTo(),
                 (QStringList{"u2:" + t1, "u2:" + t2, "u3:" + t1, "u3:" + t2}));
        // Still two after four sends: t1 and t2 were announced when u2 received them, and u3
        // receiving them later adds nothing.
        QCOMPARE(rig.lines.outbound.size(), 2);

        // Delivered already: a second discovery of u2 sends nothing; an echoed text leaves.
        rig.queue.remove(t1);
        // Here u2 has received t2 already, so the delivery is remembered per contact even though
        // the entry is still in the queue.
        rig.mesh.discover(QStringLiteral("u2"));
        settle();
        QCOMPARE(rig.mesh.sent.size(), 4);
        // Three entries less the removed t1 leaves t2 and t3. Delivery to known contacts does not
        // remove t2, since another participant may still be discovered.
        QCOMPARE(rig.queue.size(), 2);
    }

    // Every push of the data source reaches the repository's stream of the same name.
    void streamsForwarded()
    {
        RepositoryRig rig;
        // One list for three streams, so the order of the pushes is checked along with their
        // payloads.
        QStringList got;
        connect(&rig.repo, &IMessengerRepository::messageAckedStream, this,
                [&](const Json &p) { got << "acked:" + dumpJson(p); });
        connect(&rig.repo, &IMessengerRepository::callEndedStream, this,
                [&](const QString &room) { got << "ended:" + room; });
        connect(&rig.repo, &IMessengerRepository::reconnectStream, this,
                [&] { got << QStringLiteral("connect"); });
        emit rig.remote.messageAckedStream(Json{{"clientTempId", "temp_1"}});
        emit rig.remote.callEndedStream(QStringLiteral("r1"));
        emit rig.remote.reconnectStream();
        // There is no settle() before this, so the forwarding has to happen within the emit; a
        // queued connection would leave the list empty.
        QCOMPARE(got, (QStringList{R"(acked:{"clientTempId":"temp_1"})", "ended:r1", "connect"}));
    }
};

// The mesh bridge's inbound side.
class TstMeshMessengerAdapter : public QObject
{
    Q_OBJECT
private slots:
    // An envelope reaches the mesh message stream (and the history) only from a resolved
    // contact who is a participant of a cached conversation it names.
    void inboundAcceptance_data()
    {
        // The logged column also decides the outcome: empty means accepted, any other text means
        // dropped with that line.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("logged");
        QTest::newRow("member") << "u2" << "c1" << "";
        QTest::newRow("not a participant")
            << "u3" << "c1" << "[mesh-adapter] inbound for a conversation the sender is not in, dropped";
        QTest::newRow("conversation not cached")
            << "u2" << "c9" << "[mesh-adapter] inbound for a conversation the sender is not in, dropped";
        QTest::newRow("unknown device")
            << "nobody" << "c1" << "[mesh-adapter] inbound from unknown devicePk, dropped";
        // This sender passes the device lookup and fails at the next step, where the user key has
        // to belong to a contact.
        QTest::newRow("unknown user key")
            << "orphan" << "c1" << "[mesh-adapter] inbound from unknown userPk, dropped";
    }
    void inboundAcceptance()
    {
        QFETCH(QString, from);
        QFETCH(QString, conversation);
        QFETCH(QString, logged);
        RepositoryRig rig;
        rig.mesh.addContact(QStringLiteral("u2"));
        rig.mesh.addContact(QStringLiteral("u3"));
        // Maps the device to a user key that no contact has; without this entry the row would stop
        // at the unknown device.
        rig.mesh.keys.userByDevice.insert(FakeMesh::device(QStringLiteral("orphan")), "k-orphan");
        cacheConversations(rig.cache, {{QStringLiteral("c1"), {"me", "u2"}}});
        // Reads the cache at the time of the call. An uncached conversation counts as not being a
        // member, which is why the c9 row logs the same line as the row with a non-participant.
        rig.mesh.isMember = [&rig](const QString &c, const QString &u) {
            const auto conv = rig.cache.getConversationById(c);
            return conv && conv->participantIds.contains(u);
        };
        const IsoDateTime at = *IsoDateTime::parse(QStringLiteral("2026-01-05T10:00:00.000Z"));
        LogCapture logs;
        // The envelope is built from a conversation, an id, a text and a time, with no sender. The
        // sender must come from the device in PeerId.
        emit rig.mesh.messaging.inbound(mesh::InboundEnvelope{
            mesh::PeerId(FakeMesh::device(from)),
            mesh::Envelope::fromJson(MeshMessengerAdapter::textEnvelope(
                conversation, QStringLiteral("x1"), QStringLiteral("hey"), at))});
        if (logged.isEmpty()) {
            QCOMPARE(rig.lines.inbound.size(), 1);
            // The fixed values are enough because a single row is accepted, the one with u2 and
            // c1.
            QCOMPARE(rig.lines.inbound.first(),
                     (MeshInboundMessage{"u2", "c1", "hey", at}));
            QCOMPARE(rig.mesh.history.size(), 1);
            // The envelope's client id x1 becomes the id of the history entry, and contact and
            // sender are both u2 for an inbound message.
            QCOMPARE(dumpJson(rig.mesh.history.first()),
                     QStringLiteral(R"({"id":"x1","conversationId":"c1","contactUserId":"u2",)"
                                    R"("senderId":"u2","content":"hey","transport":"mesh",)"
                                    R"("direction":"inbound","sentAt":"2026-01-05T10:00:00.000Z"})"));
        } else {
            QCOMPARE(rig.lines.inbound.size(), 0);
            QCOMPARE(rig.mesh.history.size(), 0);
            // Compared as a whole list: a dropped envelope writes exactly one adapter line and
            // does not go on to a later check.
            QCOMPARE(logs.startingWith(QStringLiteral("[mesh-adapter]")), QStringList{logged});
        }
    }
};

// Both classes are registered here. The .moc file is included at the end because classes with
// Q_OBJECT defined in a .cpp file need their generated code in the same translation unit.
ORVEL_TEST(TstMessengerRepository)
ORVEL_TEST(TstMeshMessengerAdapter)
#include "tst_messenger_repository.moc"

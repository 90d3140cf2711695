// The messenger state value and the pure list steps of its holder.
#include "features/messenger/presentation/bloc/message_list_ops.h"
#include "features/messenger/presentation/bloc/messenger_state.h"
#include "support/fixed_time_zone.h"
#include "support/test_registry.h"
#include "unit/messenger/bloc_test_support.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Each optional whose clear flag is tested below starts out set, so finding one empty after
// copyWith proves that the flag emptied it.
MessengerState full()
{
    MessengerState s;
    s.error = QStringLiteral("e");
    s.newConversationId = QStringLiteral("n");
    s.currentUserId = QStringLiteral("u1");
    s.pendingCallInvite = Json{{"roomName", "r"}};
    s.contactRequestSent = QStringLiteral("u2");
    s.socketError = QStringLiteral("s");
    return s;
}

} // namespace

// Each slot builds its own values and shares no members with the others, so slots can run alone or
// in any order.
class TstMessengerState : public QObject
{
    Q_OBJECT

private slots:
    // A clear flag must beat a value given in the same call, or a one-shot value would stick.
    void clearFlagsBeatValues()
    {
        // The source is const and copyWith returns a new state, so each check below starts from
        // the same filled state and cannot be affected by the one before it.
        const MessengerState s = full();
        const QString v = QStringLiteral("new");
        QVERIFY(!s.copyWith({.error = v, .clearError = true}).error);
        QVERIFY(!s.copyWith({.newConversationId = v, .clearNewConversation = true})
                     .newConversationId);
        QVERIFY(!s.copyWith({.pendingCallInvite = Json{{"x", 1}}, .clearCallInvite = true})
                     .pendingCallInvite);
        QVERIFY(!s.copyWith({.contactRequestSent = v, .clearContactRequestSent = true})
                     .contactRequestSent);
        QVERIFY(!s.copyWith({.socketError = v, .clearSocketError = true}).socketError);
        // Without the flag the value is taken; a field left out keeps its value.
        QCOMPARE(s.copyWith({.error = v}).error, v);
        // Naming only isLoading leaves the other arguments at their defaults, which copyWith reads
        // as "keep", so the error is still "e".
        QCOMPARE(s.copyWith({.isLoading = true}).error, QStringLiteral("e"));
        // No way back to null for the user id.
        QCOMPARE(s.copyWith({.currentUserId = std::nullopt}).currentUserId, QStringLiteral("u1"));
    }

    // An equal copy must compare equal, or the holder would publish states nobody needs.
    void equality()
    {
        // One message is added so that equality has to look inside the map and its list, not just
        // at the plain fields.
        MessengerState s = full();
        s.messages.insert(QStringLiteral("c1"), {msg("m1", "c1", "u2", "hi")});
        QVERIFY(s.copyWith() == s);
        // A new list with the same messages is equal.
        QList<MessageEntity> copy;
        // This list is built separately and shares no storage with the one in s. Qt containers can
        // find shared copies equal by their data pointer alone, so only a separate list proves
        // that the messages themselves are compared.
        copy << msg("m1", "c1", "u2", "hi");
        QHash<QString, QList<MessageEntity>> messages;
        messages.insert(QStringLiteral("c1"), copy);
        QVERIFY(s.copyWith({.messages = messages}) == s);
        // A JSON value with its keys in another order is equal; another value is not.
        QVERIFY(s.copyWith({.pendingCallInvite = Json{{"roomName", "r"}}}) == s);
        // Json keeps its keys in the order they were written, as pendingRecordKeys relies on, so a
        // and b hold the same pairs in a different sequence. A position by position comparison
        // would call them different.
        Json a = Json{{"a", 1}, {"b", 2}};
        Json b = Json{{"b", 2}, {"a", 1}};
        QVERIFY(s.copyWith({.contactRequests = QList<Json>{a}}) ==
                s.copyWith({.contactRequests = QList<Json>{b}}));
        // The two negative checks guard against an equality that accepts everything or skips a
        // field.
        QVERIFY(!(s.copyWith({.missedCallsCount = 1}) == s));
        // An empty map passed explicitly is a value and replaces the old one, unlike an argument
        // left out. The copy loses c1 and so must differ.
        QVERIFY(!(s.copyWith({.messages = QHash<QString, QList<MessageEntity>>()}) == s));
    }

    // Typing order is what the screen shows; equality must not depend on it.
    void typingOrderKeptAndIgnored()
    {
        TypingEntries first;
        first.insert(QStringLiteral("u2"), QStringLiteral("Bob"));
        first.insert(QStringLiteral("u3"), QStringLiteral("Carol"));
        // Inserting under a known key replaces the name but keeps the position: the keys stay u2,
        // u3 while u2 now reads "Bob again".
        first.insert(QStringLiteral("u2"), QStringLiteral("Bob again"));
        QCOMPARE(first.keys(), QStringList({"u2", "u3"}));
        QCOMPARE(first.value(QStringLiteral("u2")), QStringLiteral("Bob again"));
        // This ends with the same pairs as first but in the order u3, u2.
        TypingEntries second;
        second.insert(QStringLiteral("u3"), QStringLiteral("Carol"));
        second.insert(QStringLiteral("u2"), QStringLiteral("Bob again"));
        QVERIFY(first == second);
        // The same must hold one level up, where the entries sit inside the state's map by
        // conversation.
        MessengerState a;
        a.typingUsers.insert(QStringLiteral("c1"), first);
        MessengerState b;
        b.typingUsers.insert(QStringLiteral("c1"), second);
        QVERIFY(a == b);
    }

    // Newest first, no time last, ties in their input order (a sort that moves equal entries
    // reshuffles the list on every load).
    void conversationOrder()
    {
        // The input is deliberately mixed: an entry without a time comes first and the newest
        // comes last. By time the result is 9, 5, 5, 1, then the two without a time, with tieA
        // before tieB and none1 before none2 as in the input.
        QList<ConversationEntity> list{conv("none1"), conv("old", 1), conv("tieA", 5),
                                       conv("none2"), conv("tieB", 5), conv("new", 9)};
        sortConversations(list);
        QStringList ids;
        for (const ConversationEntity &c : list)
            ids << c.id;
        QCOMPARE(ids, QStringList({"new", "tieA", "tieB", "old", "none1", "none2"}));
    }

    // The mesh twin window is strictly under 10 s; the same id shows once.
    void mergeWithMeshTwins_data()
    {
        // The column holds milliseconds: 9900 times 1000 gives 9,900,000 microseconds, which is
        // 9.9 s.
        QTest::addColumn<qint64>("meshSecondsBefore");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("9.9 s apart: the server copy only") << qint64(9900)
                                                            << QStringList({"m1"});
        // A gap of exactly 10 s is already outside the window. Both entries stay, and the earlier
        // mesh entry comes first because the merge sorts oldest first.
        QTest::newRow("10 s apart: both") << qint64(10000) << QStringList({"mesh", "m1"});
    }
    void mergeWithMeshTwins()
    {
        QFETCH(qint64, meshSecondsBefore);
        QFETCH(QStringList, expected);
        const MessageEntity server = msg("m1", "c1", "u2", "hi", 60);
        // Conversation, sender and text match the server message, so the time gap alone decides
        // whether the two count as twins.
        MessageEntity mesh = meshEntry(QStringLiteral("mesh"), QStringLiteral("c1"),
                                       QStringLiteral("u2"), QStringLiteral("hi"),
                                       IsoDateTime::fromMicrosSinceEpoch(
                                           server.sentAt.microsSinceEpoch() -
                                           meshSecondsBefore * 1000));
        // The same id with another text cannot be removed as a twin of the server copy, only as a
        // repeated id. In the 9.9 s row it must vanish although the first mesh entry is dropped
        // too, so dropping a twin must not let a later entry with its id through.
        const MessageEntity duplicate = meshEntry(QStringLiteral("mesh"), QStringLiteral("c1"),
                                                  QStringLiteral("u2"), QStringLiteral("other"),
                                                  mesh.sentAt);
        QStringList ids;
        for (const MessageEntity &m : mergeSortedById({server}, {mesh, duplicate}))
            ids << m.id;
        QCOMPARE(ids, expected);
        // An optimistic entry has no twin: both stay.
        MessageEntity temp = server;
        // Only the id changes, so text, sender and time still match the mesh entry. The 9.9 s row
        // is the telling one, since at 10 s both would stay anyway.
        temp.id = QStringLiteral("temp_1");
        QCOMPARE(mergeSortedById({temp}, {mesh}).size(), 2);
    }

    // Outbox records join the list once: not when their id or their sender and text show.
    void appendPendingRecords()
    {
        // The zone object must live through the whole test: the record times carry no offset, so
        // their instant depends on the local zone.
        const FixedTimeZone zone;
        QList<MessageEntity> list{msg("m1", "c1", "u1", "shown"), msg("temp_a", "c1", "u1", "x")};
        // The sender is always u1, the sender of both listed messages, so id, conversation and
        // text decide what is skipped.
        const auto record = [](const char *id, const char *conversation, const char *content,
                               std::optional<QString> sentAt) {
            PendingMessageRecord r;
            r.id = QString::fromLatin1(id);
            r.conversationId = QString::fromLatin1(conversation);
            r.content = QString::fromLatin1(content);
            r.senderId = QStringLiteral("u1");
            r.sentAt = sentAt;
            return r;
        };
        const IsoDateTime now = IsoDateTime::fromMsSinceEpoch(1'000'000);
        // temp_a is skipped by its id although its text differs, temp_b because u1 already shows
        // "shown" in m1, temp_c because it belongs to c2, and the last for its empty id. That
        // leaves temp_d and temp_e, appended in record order.
        appendPending(QStringLiteral("c1"), list,
                      {record("temp_a", "c1", "other", QStringLiteral("2026-01-05T10:00:00.000")),
                       record("temp_b", "c1", "shown", std::nullopt),
                       record("temp_c", "c2", "elsewhere", std::nullopt),
                       record("temp_d", "c1", "new", QStringLiteral("2026-01-05T10:00:00.000")),
                       record("temp_e", "c1", "no time", std::nullopt),
                       record("", "c1", "no id", std::nullopt)},
                      QStringLiteral("me"), now);
        QStringList ids;
        for (const MessageEntity &m : list)
            ids << m.id;
        QCOMPARE(ids, QStringList({"m1", "temp_a", "temp_d", "temp_e"}));
        QCOMPARE(list.at(2).sentAt, *IsoDateTime::parse(QStringLiteral("2026-01-05T10:00:00")));
        // A record without a time takes the passed-in now, which keeps the result independent of
        // the real clock.
        QCOMPARE(list.at(3).sentAt, now);
    }

    // The outbox record has exactly these keys in this order, the time local without offset.
    void pendingRecordKeys()
    {
        PendingMessageRecord r;
        r.id = QStringLiteral("temp_x");
        r.conversationId = QStringLiteral("c1");
        r.content = QStringLiteral("hi");
        r.fileSize = 12;
        r.sentAt = QStringLiteral("2026-01-05T11:00:00.000");
        r.senderId = QStringLiteral("u1");
        const Json json = r.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << toQString(it.key());
        // The id was set but is not among the keys, so whoever reads a record back has to supply
        // it, as the test does below.
        QCOMPARE(keys, QStringList({"conversationId", "content", "fileUrl", "fileName",
                                    "fileSize", "fileType", "s3Key", "thumbnailSmallUrl",
                                    "thumbnailMediumUrl", "thumbnailLargeUrl", "fileRecordId",
                                    "topicId", "replyToId", "sentAt", "senderId"}));
        // An unset field is written as null, not left out, so the key list is the same for each
        // record.
        QVERIFY(json["fileUrl"].is_null());
        Json read = json;
        read["id"] = "temp_x";
        // A value of the wrong type reads as absent and does not spoil the rest of the record: the
        // content still comes back.
        read["fileSize"] = "not a number";
        const PendingMessageRecord back = PendingMessageRecord::fromJson(read);
        QCOMPARE(back.id, QStringLiteral("temp_x"));
        QVERIFY(!back.fileSize);
        QCOMPARE(back.content, QStringLiteral("hi"));
    }

    // At most 256, oldest out first; a known id keeps its place.
    void ackedTempIds()
    {
        AckedTempIds acked;
        // This fills the store exactly to its limit, so nothing has been pushed out yet.
        for (int i = 1; i <= 256; ++i)
            acked.acknowledge(QStringLiteral("m%1").arg(i), QStringLiteral("t%1").arg(i));
        acked.acknowledge(QStringLiteral("m1"), QStringLiteral("t1b"));
        QCOMPARE(acked.messageIds().first(), QStringLiteral("m1"));
        QCOMPARE(acked.tempIdFor(QStringLiteral("m1")), QStringLiteral("t1b"));
        // Entry 257 pushes out m1 although m1 was updated just before: age counts from the first
        // insert, not the last change.
        acked.acknowledge(QStringLiteral("m257"), QStringLiteral("t257"));
        QCOMPARE(acked.size(), 256);
        QVERIFY(!acked.tempIdFor(QStringLiteral("m1")));
        QCOMPARE(acked.messageIds().first(), QStringLiteral("m2"));
        // take hands over the temp id and removes the entry, so a second call for the same message
        // finds nothing.
        QCOMPARE(acked.take(QStringLiteral("m2")), QStringLiteral("t2"));
        QVERIFY(!acked.take(QStringLiteral("m2")));
    }

    // The preview comes from messages already in the state, looked up by conversation and then by
    // id. An unknown message, an unknown conversation or no id gives an empty result.
    void replyPreview()
    {
        MessengerState s;
        MessageEntity quoted = msg("m1", "c1", "u2", "quoted");
        quoted.senderName = QStringLiteral("Bob");
        quoted.fileName = QStringLiteral("a.pdf");
        s.messages.insert(QStringLiteral("c1"), {quoted});
        const auto preview = localReplyPreview(s, QStringLiteral("c1"), QStringLiteral("m1"));
        QVERIFY(preview);
        QCOMPARE(preview->senderName, QStringLiteral("Bob"));
        QCOMPARE(preview->fileName, QStringLiteral("a.pdf"));
        QVERIFY(!localReplyPreview(s, QStringLiteral("c1"), QStringLiteral("m9")));
        // m1 exists, but under c1, so the search must not reach into other conversations.
        QVERIFY(!localReplyPreview(s, QStringLiteral("c2"), QStringLiteral("m1")));
        QVERIFY(!localReplyPreview(s, QStringLiteral("c1"), std::nullopt));
    }
};

// The moc include below has to follow the class, because a Q_OBJECT class defined in a source file
// needs its generated code in that same file.
ORVEL_TEST(TstMessengerState)
#include "tst_messenger_state.moc"

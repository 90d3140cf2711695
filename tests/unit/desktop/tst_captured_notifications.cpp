/*
 * Checks how captured notifications travel from the native side to the store and back, with both
 * platform channels under the test's control. Events emitted on the event channel pass through the
 * platform object into NotificationStore, which queues and republishes them; replies, queries and
 * permission checks go the other way, through a method channel that returns scripted answers.
 * Answers are looked up when a call is made, so a test sets or removes one before the call it is
 * meant for. The last test uses real channels without a handler and expects each method to fail.
 */
#include "core/notifications/captured/captured_notification.h"
#include "core/notifications/captured/notification_platform.h"
#include "core/notifications/captured/notification_store.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/desktop/desktop_fakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::captured;
using namespace orvel::test;

namespace {

// A native side that answers what the test scripts and records what it was asked.
class ScriptedChannel final : public MethodChannel
{
public:
    ScriptedChannel() : MethodChannel(QStringLiteral("orvel_id/notifications/cmd")) {}
    // Keyed by method name. A method without an entry yields an invalid QVariant, which is how
    // these tests play a native side that answers nothing.
    QMap<QString, QVariant> answers;
    QList<QPair<QString, QVariant>> calls;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        // Recorded before answering, so calls also holds requests that had no scripted answer.
        calls.append({method, arguments});
        co_return answers.value(method);
    }
};

// Builds the platform over channels the test can reach. The platform owns both channels and the
// raw pointers only borrow them, so they are valid just as long as the platform is.
struct PlatformRig
{
    ScriptedChannel *channel = nullptr;
    EventChannel *events = nullptr;
    std::unique_ptr<MethodChannelNotificationPlatform> platform;

    PlatformRig()
    {
        auto c = std::make_unique<ScriptedChannel>();
        auto e = std::make_unique<EventChannel>(QStringLiteral("orvel_id/notifications/stream"));
        // The pointers must be read before the moves below, which leave c and e empty.
        channel = c.get();
        events = e.get();
        platform = std::make_unique<MethodChannelNotificationPlatform>(std::move(c), std::move(e));
    }
};

// Builds a notification as the native side would send it. Passing an invalid QVariant leaves the
// time out altogether; the default of 1500 ms is 1.5 seconds after the epoch. It has no
// conversationTitle, so tests that need one add it.
QVariantMap nativeMap(const QString &key, QVariant postTimeMs = qint64(1500))
{
    QVariantMap m{{"packageName", "com.example.chat"}, {"key", key}, {"title", "Ann"},
                  {"body", "hi"}, {"canReply", true}};
    if (postTimeMs.isValid())
        m.insert(QStringLiteral("postTimeMs"), postTimeMs);
    return m;
}

} // namespace

class TstCapturedNotifications : public QObject
{
    Q_OBJECT
private slots:
    // A queue that grows without bound or drops the newest instead of the oldest; captured
    // notifications not republished.
    void queueKeepsTheNewestFifty()
    {
        // Declared before the store so that it outlives it: the store is built on a reference to
        // the rig's platform.
        PlatformRig rig;
        NotificationStore store(*rig.platform);
        QSignalSpy republished(&store, &NotificationStore::captured);
        // One more than the queue holds. With k51 the oldest entry, k1, has to go, which leaves k2
        // to k51.
        for (int i = 1; i <= 51; ++i)
            emit rig.events->received(nativeMap(QStringLiteral("k%1").arg(i)));
        // An event of the wrong type must be ignored entirely: the queue still ends with k51 and
        // the signal count stays at 51.
        emit rig.events->received(QStringLiteral("not a map"));
        const QList<CapturedNotification> queued = store.queued();
        QCOMPARE(queued.size(), 50);
        QCOMPARE(queued.first().key, QStringLiteral("k2"));
        QCOMPARE(queued.last().key, QStringLiteral("k51"));
        // Each captured notification is republished, including k1, which was dropped from the
        // queue later.
        QCOMPARE(republished.count(), 51);
    }

    // Stream errors ending the subscription or going unlogged.
    void streamErrorsAreLoggedAndListeningGoesOn()
    {
        PlatformRig rig;
        NotificationStore store(*rig.platform);
        // Starts after the store is built, so only messages from here on are captured.
        LogCapture log;
        emit rig.events->error(QStringLiteral("listener died"));
        emit rig.events->received(nativeMap(QStringLiteral("k1")));
        QCOMPARE(log.startingWith(QStringLiteral("NotificationStore: stream error")),
                 QStringList{"NotificationStore: stream error: listener died"});
        // The notification sent after the error still arrives, so the subscription survived it.
        QCOMPARE(store.queued().size(), 1);
    }

    // Times read wrongly from the native map: absent, fractional, or of another type.
    void postTimes_data()
    {
        QTest::addColumn<QVariant>("postTimeMs");
        QTest::addColumn<qint64>("ms");
        // Without a time the notification is dated to the epoch instead of being rejected.
        QTest::newRow("absent") << QVariant() << qint64(0);
        QTest::newRow("integer") << QVariant(qint64(1700000000123)) << qint64(1700000000123);
        QTest::newRow("fraction truncated") << QVariant(1500.9) << qint64(1500);
        // Cut towards zero; rounding down would give -1501.
        QTest::newRow("negative fraction") << QVariant(-1500.9) << qint64(-1500);
        // A number sent as text is not parsed and counts as absent.
        QTest::newRow("text") << QVariant(QStringLiteral("1500")) << qint64(0);
        // Far beyond what a qint64 can hold, so it must fall back to 0 and not be converted.
        QTest::newRow("out of range") << QVariant(1e300) << qint64(0);
    }
    void postTimes()
    {
        QFETCH(QVariant, postTimeMs);
        QFETCH(qint64, ms);
        const auto n = CapturedNotification::fromMap(nativeMap(QStringLiteral("k"), postTimeMs));
        QCOMPARE(n.postedAt.msSinceEpoch(), ms);
        // The instant is the same, but the date is kept in a non-UTC form; jsonForms() checks what
        // that means for the output.
        QVERIFY(!n.postedAt.isUtc());
    }

    // Tool and JSON forms with keys out of order, a "conversation" key without a title, or
    // a time that is not UTC for the model.
    void jsonForms()
    {
        QVariantMap map = nativeMap(QStringLiteral("0|com.example.chat|7"));
        auto n = CapturedNotification::fromMap(map);
        // Compared as text because key order counts. The time is converted to UTC here, and
        // without a conversation title the "conversation" key is left out instead of being null.
        QCOMPARE(dumpJson(n.toToolJson()),
                 QStringLiteral(R"({"key":"0|com.example.chat|7","app":"com.example.chat",)"
                                R"("title":"Ann","body":"hi","posted_at":"1970-01-01T00:00:01.500Z",)"
                                R"("can_reply":true})"));
        // With a title the key appears between body and posted_at, not at the end.
        map.insert(QStringLiteral("conversationTitle"), QStringLiteral("Team"));
        n = CapturedNotification::fromMap(map);
        QCOMPARE(dumpJson(n.toToolJson()),
                 QStringLiteral(R"({"key":"0|com.example.chat|7","app":"com.example.chat",)"
                                R"("title":"Ann","body":"hi","conversation":"Team",)"
                                R"("posted_at":"1970-01-01T00:00:01.500Z","can_reply":true})"));
        // The full form uses other key names and another order from the tool form, so its keys are
        // gathered in iteration order and compared as a list.
        const Json full = n.toJson();
        QStringList keys;
        for (auto it = full.begin(); it != full.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"packageName", "key", "postedAt", "title", "body",
                                    "conversationTitle", "canReply"}));
        // Unlike the tool form, this one writes the time without the UTC mark.
        QVERIFY(!toQString(full["postedAt"].get<std::string>()).endsWith(u'Z'));
        // Here an absent title stays in the object as null, where the tool form drops the key. An
        // empty map is accepted as input.
        QVERIFY(CapturedNotification::fromMap({}).toJson()["conversationTitle"].is_null());
    }

    // Channel answers read wrongly: none as granted, non-map list elements kept, the filter's
    // absent fields sent, a missing reply answer taken as success.
    void channelAnswers()
    {
        PlatformRig rig;
        // No answer has been scripted yet: silence must count as not granted.
        QCOMPARE(finishValue(rig.platform->isNotificationAccessGranted()), false);
        rig.channel->answers[QStringLiteral("isNotificationAccessGranted")] = true;
        QCOMPARE(finishValue(rig.platform->isNotificationAccessGranted()), true);

        // Four elements, two of them not maps. The text and the number are skipped, so "b" moves
        // up to index 1.
        rig.channel->answers[QStringLiteral("getRecent")] =
            QVariantList{nativeMap(QStringLiteral("a")), QStringLiteral("junk"), 5,
                         nativeMap(QStringLiteral("b"))};
        NotificationFilter filter;
        filter.app = QStringLiteral("com.example.chat");
        const auto recent = finishValue(rig.platform->getRecent(filter));
        QCOMPARE(recent.size(), 2);
        QCOMPARE(recent[1].key, QStringLiteral("b"));
        // Only the app was set. The time span and limit are sent with their defaults, and filter
        // fields left unset do not appear in the arguments at all.
        QCOMPARE(rig.channel->calls.last().second.toMap(),
                 (QVariantMap{{"app", "com.example.chat"}, {"sinceMinutes", 120}, {"limit", 20}}));
        // With no answer again, the result is an empty list and not an error.
        rig.channel->answers.remove(QStringLiteral("getRecent"));
        QVERIFY(finishValue(rig.platform->getRecent(filter)).isEmpty());

        // A missing answer becomes a failure map with its own error code, so callers can treat it
        // like a refusal from the device.
        QCOMPARE(finishValue(rig.platform->reply("k", "ok!")),
                 (QVariantMap{{"ok", false}, {"error", "null_response"}}));
        QCOMPARE(rig.channel->calls.last().second.toMap(),
                 (QVariantMap{{"key", "k"}, {"text", "ok!"}}));
    }

    // Refused replies without the device's reason, a missing error not defaulted, or a key
    // missing from the queue stopping the reply.
    void replyOnKey()
    {
        PlatformRig rig;
        NotificationStore store(*rig.platform);
        emit rig.events->received(nativeMap(QStringLiteral("known")));

        rig.channel->answers[QStringLiteral("reply")] = QVariantMap{{"ok", true}};
        LogCapture log;
        // runToEnd() gives the error text of the finished task, so an empty string means the reply
        // succeeded.
        QCOMPARE(runToEnd(store.replyOnKey("known", "hi")), QString());
        QVERIFY(log.entries().isEmpty());
        // This key never arrived as an event. The store logs that but still sends the reply,
        // because the queue holds only recent entries and the device may know more.
        QCOMPARE(runToEnd(store.replyOnKey("gone", "hi")), QString());
        // The whole log is compared, so the first reply must have added nothing. The count of 1 is
        // the single queued notification, "known".
        QCOMPARE(log.messages(),
                 QStringList{QString::fromUtf8("NotificationStore.replyOnKey: key \"gone\" not in "
                                               "local cache (1 entries) — forwarding to native "
                                               "anyway.")});
        // Both replies reached the channel, including the one for the unknown key.
        QCOMPARE(rig.channel->calls.size(), 2);

        // A refusal without an error code must still give a usable text, so unknown_error is
        // filled in.
        rig.channel->answers[QStringLiteral("reply")] = QVariantMap{{"ok", false}};
        QCOMPARE(runToEnd(store.replyOnKey("known", "hi")),
                 QStringLiteral("NotificationReplyException: unknown_error"));
        // With a message present, it follows the code in parentheses.
        rig.channel->answers[QStringLiteral("reply")] =
            QVariantMap{{"ok", false}, {"error", "no_action"}, {"message", "expired"}};
        QCOMPARE(runToEnd(store.replyOnKey("known", "hi")),
                 QStringLiteral("NotificationReplyException: no_action (expired)"));
        // The platform turns the missing answer into null_response, and the store reports it like
        // any other refusal.
        rig.channel->answers.remove(QStringLiteral("reply"));
        QCOMPARE(runToEnd(store.replyOnKey("known", "hi")),
                 QStringLiteral("NotificationReplyException: null_response"));
    }

    // The same answer published again, or a change not published.
    void permissionPublishesChangesOnly()
    {
        PlatformRig rig;
        NotificationPermissionService permission(*rig.platform);
        QSignalSpy answers(&permission, &NotificationPermissionService::answered);
        // Three queries answer true, true and false. The first is published because nothing was
        // known before, the second repeats it and stays silent, and the third is a change: two
        // signals in all.
        rig.channel->answers[QStringLiteral("isNotificationAccessGranted")] = true;
        QCOMPARE(finishValue(permission.isGranted()), true);
        QCOMPARE(finishValue(permission.isGranted()), true);
        rig.channel->answers[QStringLiteral("isNotificationAccessGranted")] = false;
        QCOMPARE(finishValue(permission.isGranted()), false);
        QCOMPARE(answers.count(), 2);
        QCOMPARE(answers[0][0].toBool(), true);
        QCOMPARE(answers[1][0].toBool(), false);
    }

    // On this platform: a method that quietly answers instead of failing with the
    // missing-implementation error, or a store that cannot be built (start-up needs it).
    void withoutANativeSideEveryMethodFails()
    {
        // Built from channel names alone, so these are real channels with nothing on the other
        // end.
        MethodChannelNotificationPlatform platform(QStringLiteral("orvel_id/notifications/cmd"),
                                                   QStringLiteral("orvel_id/notifications/stream"));
        NotificationStore store(platform);
        NotificationPermissionService permission(platform);
        const QString suffix = QStringLiteral(" on channel orvel_id/notifications/cmd");
        // A failing QCOMPARE returns only from this lambda. The failure is still recorded, but the
        // test goes on to the next method.
        const auto expect = [&](const QString &error, const char *method) {
            QCOMPARE(error, QStringLiteral("missing implementation: no implementation found for "
                                           "method ") +
                                QString::fromLatin1(method) + suffix);
        };
        expect(runToEnd(permission.openSettings()), "openNotificationAccessSettings");
        expect(runToEnd(store.replyOnKey("k", "t")), "reply");
        QString error;
        // These calls return a value, so they go through finishValue(), which throws the task's
        // error. If nothing were thrown, error would stay empty and the comparison would fail.
        try {
            finishValue(permission.isGranted());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        expect(error, "isNotificationAccessGranted");
        // If this call did not throw, error would still hold the previous text, which names
        // another method and so would not match either.
        try {
            finishValue(store.recent(NotificationFilter{}));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        expect(error, "getRecent");
        // A failed query must not leave an answer behind: having none is different from having
        // been told "not granted".
        QVERIFY(!permission.lastAnswer());
        QVERIFY(store.queued().isEmpty());
    }
};

ORVEL_TEST(TstCapturedNotifications)
#include "tst_captured_notifications.moc"

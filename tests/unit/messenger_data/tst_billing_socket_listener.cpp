/*
 * Checks how the billing listener turns incoming socket events into bus events. Each case feeds a
 * listener one event name and one JSON payload, records what reaches the bus as short text lines
 * and compares those lines, together with the log output, with the expected ones. A second test
 * collects the handlers passed out by attach() and calls them in order, so that a name tied to the
 * wrong handler shows up. Every test function builds its own bus, recorder and listener, so
 * nothing carries over between rows.
 */
#include "core/utils/log_capture.h"
#include "features/billing/data/billing_socket_listener.h"
#include "features/billing/domain/billing_event_bus.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// What the bus published, one line per event.
struct BusRecorder
{
    // One list for all four kinds, so it keeps their order relative to each other as well as their
    // text.
    QStringList lines;
    explicit BusRecorder(BillingEventBus &bus)
    {
        // These connections have no receiver object, so the lambdas run directly inside the emit
        // and the lines are complete once the listener returns, with no event loop. They hold the
        // recorder's own address: it must not be copied or moved, and the bus must not publish
        // after it is gone.
        QObject::connect(&bus, &BillingEventBus::onBalanceChanged,
                         [this](const BalanceChangedEvent &e) { lines << "balance:" + e.balancePlanck; });
        QObject::connect(&bus, &BillingEventBus::onSessionStarted,
                         [this](const AiSessionStartedEvent &) { lines << QStringLiteral("started"); });
        QObject::connect(&bus, &BillingEventBus::onSessionTerminated,
                         [this](const AiSessionTerminatedEvent &e) {
                             // The slash stands even when a side is empty, so a missing session
                             // gives "terminated:/no_funds" and the two values can't be mistaken
                             // for each other.
                             lines << "terminated:" + e.sessionId + u'/' + e.reason;
                         });
        QObject::connect(&bus, &BillingEventBus::onLowBalance,
                         [this](const LowBalanceWarningEvent &) { lines << QStringLiteral("low"); });
    }
};

} // namespace

class TstBillingSocketListener : public QObject
{
    Q_OBJECT
private slots:
    // The four wire formats: defaults for missing and null keys, a key of another JSON type
    // (also one no field carries) publishes nothing and logs the event's parse error, and a
    // payload that is not an object is ignored without a word.
    void handle_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("logged");
        const QString balance = QStringLiteral("billing_balance_changed");
        const QString started = QStringLiteral("ai_session_started");
        const QString terminated = QStringLiteral("ai_session_terminated");
        const QString low = QStringLiteral("billing_low_balance_warning");
        // A missing balance is published as "0", not dropped; the row with nulls expects the same.
        QTest::newRow("balance, empty") << balance << "{}" << "balance:0" << "";
        QTest::newRow("balance, all keys")
            << balance << R"({"balancePlanck":"125000000","reason":"topup","txId":"t1"})"
            << "balance:125000000" << "";
        QTest::newRow("balance, nulls") << balance << R"({"balancePlanck":null,"txId":null})" << "balance:0" << "";
        QTest::newRow("balance, number")
            << balance << R"({"balancePlanck":125})" << ""
            << "[BillingSocket] billing_balance_changed parse error: balancePlanck: expected text or null, got number";
        // The balance here is valid, yet "balance:1" must not appear: one bad key rejects the
        // whole payload before anything is published.
        QTest::newRow("balance, unread key of a number")
            << balance << R"({"balancePlanck":"1","txId":7})" << ""
            << "[BillingSocket] billing_balance_changed parse error: txId: expected text or null, got number";
        QTest::newRow("started") << started << R"({"sessionId":"s1","featureKey":"voice_assistant"})" << "started" << "";
        QTest::newRow("started, list key")
            << started << R"({"featureKey":[]})" << ""
            << "[BillingSocket] ai_session_started parse error: featureKey: expected text or null, got array";
        // The reason falls back to "failed" when the server leaves it out, hence "s1/failed".
        QTest::newRow("terminated, only session") << terminated << R"({"sessionId":"s1"})" << "terminated:s1/failed" << "";
        QTest::newRow("terminated, no session")
            << terminated << R"({"reason":"no_funds"})" << "terminated:/no_funds" << "";
        QTest::newRow("terminated, context of an object")
            << terminated << R"({"sessionId":"s1","contextRef":{}})" << ""
            << "[BillingSocket] ai_session_terminated parse error: contextRef: expected text or null, got object";
        QTest::newRow("low balance") << low << R"({"sessionId":"s1","balancePlanck":"5"})" << "low" << "";
        QTest::newRow("low balance, bool reserve")
            << low << R"({"minReservePlanck":true})" << ""
            << "[BillingSocket] billing_low_balance_warning parse error: minReservePlanck: expected text or null, got boolean";
        // These three payloads are valid JSON but not objects: a list, a text and a bare null.
        // They differ from the rows above, where an object holds a key of the wrong type and a log
        // line is due.
        QTest::newRow("array payload") << balance << "[1]" << "" << "";
        QTest::newRow("text payload") << terminated << R"("x")" << "" << "";
        QTest::newRow("null payload") << low << "null" << "" << "";
    }
    void handle()
    {
        QFETCH(QString, event);
        QFETCH(QString, payload);
        QFETCH(QString, published);
        QFETCH(QString, logged);
        BillingEventBus bus;
        BusRecorder rec(bus);
        BillingSocketListener listener(bus);
        LogCapture logs;
        // The parse result is dereferenced unchecked, so every payload row has to be valid JSON.
        // The log capture already exists here, as the parse error is written during this call.
        listener.handle(event, *parseJson(payload));
        // An empty column means no line at all, not one empty line. Comparing whole lists also
        // catches an event published twice.
        QCOMPARE(rec.lines, published.isEmpty() ? QStringList() : QStringList{published});
        const QStringList lines = logs.startingWith(QStringLiteral("[BillingSocket]"));
        QCOMPARE(lines, logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // attach() registers the four events in order, each routed to its own kind.
    void attachRegistersTheFourEvents()
    {
        BillingEventBus bus;
        BusRecorder rec(bus);
        BillingSocketListener listener(bus);
        QStringList names;
        QList<BillingSocketListener::Handler> handlers;
        listener.attach([&](const QString &name, BillingSocketListener::Handler h) {
            names << name;
            handlers << std::move(h);
        });
        QCOMPARE(names, (QStringList{"billing_balance_changed", "ai_session_started",
                                     "ai_session_terminated", "billing_low_balance_warning"}));
        // Each handler gets an empty object, so the defaults alone decide the text; two swapped
        // handlers would swap two lines in the comparison below.
        for (const auto &h : handlers)
            h(Json::object());
        QCOMPARE(rec.lines, (QStringList{"balance:0", "started", "terminated:/failed", "low"}));
    }
};

// The include that follows brings in the meta-object code for the Q_OBJECT class above; it has to
// come after the class, since this source file defines it.
ORVEL_TEST(TstBillingSocketListener)
#include "tst_billing_socket_listener.moc"

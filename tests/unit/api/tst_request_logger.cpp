#include "core/api/request_logger.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"

#include <QTest>
#include <qcoro/qcorotask.h>

using namespace orvel;

class TstRequestLogger : public QObject
{
    Q_OBJECT
private slots:
    // Percent escapes of an encoded path segment ("%2F", "%26") were taken for placeholders
    // of the line's later fields, garbling the address and leaving "%7"/"%8" in the line.
    void encodedAddressStaysIntact()
    {
        HttpRequest request;
        request.method = "DELETE";
        request.baseUrl = QStringLiteral("https://api.test");
        request.path = QStringLiteral("/messenger/conversations/a%2F..%26b");
        request.connectTimeoutMs = 1500;
        request.receiveTimeoutMs = 2500;
        RequestLogger logger(true);
        LogCapture logs;
        QCoro::waitFor(logger.onRequest(request));
        const QStringList lines = logs.startingWith(QStringLiteral("[Http] --> DELETE"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("/messenger/conversations/a%2F..%26b ")),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].contains(QStringLiteral("connectTimeout=1500 ")));
        QVERIFY(lines[0].contains(QStringLiteral("receiveTimeout=2500 ")));
        QVERIFY(!lines[0].contains(QStringLiteral("extra=%7")));
        QVERIFY(!lines[0].contains(QStringLiteral("headers=%8")));
    }

    // A code or id that grants something (an invitation, a device approval, a session, a
    // public room) reaching a log line through the address; or a harmless segment hidden.
    void secretSegmentsRedacted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logged");
        QTest::newRow("invitation preview") << "/messenger/invites/K7x" << "/messenger/invites/<redacted>";
        QTest::newRow("joining") << "/messenger/invites/K7x/join"
                                 << "/messenger/invites/<redacted>/join";
        QTest::newRow("device approval") << "/auth/devices/approvals/ap1/approve"
                                         << "/auth/devices/approvals/<redacted>/approve";
        QTest::newRow("session") << "/auth/sessions/s9" << "/auth/sessions/<redacted>";
        QTest::newRow("session list") << "/auth/sessions" << "/auth/sessions";
        QTest::newRow("public room") << "/voice/rooms/public/AB12/join"
                                     << "/voice/rooms/public/<redacted>/join";
        QTest::newRow("voice session") << "/voice/session/v1/close"
                                       << "/voice/session/<redacted>/close";
        QTest::newRow("conversation's invitations") << "/messenger/conversations/c1/invites"
                                                    << "/messenger/conversations/c1/invites";
        QTest::newRow("encoded code") << "/messenger/invites/a%2Fb" << "/messenger/invites/<redacted>";
    }
    void secretSegmentsRedacted()
    {
        QFETCH(QString, path);
        QFETCH(QString, logged);
        HttpRequest request;
        request.baseUrl = QStringLiteral("https://api.test:8443");
        request.path = path;
        request.query = {{QStringLiteral("code"), QStringLiteral("q1")}};
        QCOMPARE(request.urlForLog(), QStringLiteral("https://api.test:8443") + logged);
    }

    // A capture opened inside another one made the log handler call itself for ever.
    void nestedCapturesBothSeeTheLine()
    {
        LogCapture outer;
        {
            LogCapture inner;
            qWarning("nested line");
            QVERIFY(inner.contains(QStringLiteral("nested line")));
        }
        QVERIFY(outer.contains(QStringLiteral("nested line")));
    }
};

ORVEL_TEST(TstRequestLogger)
#include "tst_request_logger.moc"

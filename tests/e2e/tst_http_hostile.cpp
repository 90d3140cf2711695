#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/api/scripted_server.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// 100,000 nested objects: copying or printing the decoded value would overflow the stack.
QByteArray deeplyNested()
{
    const int depth = 100000;
    return QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray("}").repeated(depth);
}

QString describe(const Outcome<Json> &o)
{
    if (o.apiError)
        return o.apiError->toString();
    return o.value ? QStringLiteral("value") : o.otherError;
}

} // namespace

// The HTTP stack against servers that misbehave: answers built to crash the client, redirects
// that would carry credentials away, connections that drop after the request went out.
class TstHttpHostile : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<TokenVault> m_vault;

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(2); // the service and a stranger
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
    }
    void cleanupTestCase() { m_standIn.reset(); }
    void init()
    {
        for (int i = 0; i < m_standIn->instanceCount(); ++i)
            m_standIn->reset(i);
        m_vault = std::make_unique<TokenVault>();
    }
    void cleanup() { m_vault.reset(); }

    // A crash on a body nested 100,000 deep (the health probe and a REST call, with 200 and
    // with 503), or one on a body larger than any answer is allowed to be.
    void hostileBodies_data()
    {
        QTest::addColumn<QString>("call"); // "probe", "rest"
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray deep = deeplyNested();
        QTest::newRow("probe, 200, deep") << "probe" << 200 << deep;
        QTest::newRow("probe, 503, deep") << "probe" << 503 << deep;
        QTest::newRow("rest, 200, deep") << "rest" << 200 << deep;
        QTest::newRow("rest, 503, deep") << "rest" << 503 << deep;
        QTest::newRow("rest, 200, too large")
            << "rest" << 200
            << "\"" + QByteArray(int(HttpClient::kMaxBodyBytes), 'x') + "\"";
    }
    void hostileBodies()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ScriptedServer server([&](const ScriptedServer::Request &) {
            return ScriptedServer::answer(status, body);
        });
        if (call == u"probe") {
            // A 200 is healthy whatever its body says; anything else passes on to the next.
            EndpointService endpoints(
                EndpointConfig::of({server.base(), candidate(*m_standIn, 0)}), nullptr,
                Clock::instance(), 3000);
            QVERIFY(finish(endpoints.probe()));
            QCOMPARE(endpoints.baseUrl(),
                     status == 200 ? server.base() : candidate(*m_standIn, 0));
            return;
        }
        ApiStack stack({server.base()}, m_vault->service);
        const auto out = finish(stack.dio->get(QStringLiteral("/test/x")));
        QVERIFY2(out.apiError, qPrintable(describe(out)));
        QCOMPARE(out.apiError->statusCode().value_or(0), status);
        QCOMPARE(out.apiError->message(), QStringLiteral("error.general"));
    }

    // A request that is not idempotent reaching the server twice when the connection drops
    // after it was read: Qt would send it again on a new connection without telling. GET is
    // the control: there Qt's repetition is kept (and shows the server does provoke it).
    void nonIdempotentSentOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("body"); // "json", "none", "form"
        QTest::addColumn<bool>("once");
        QTest::newRow("POST json") << QByteArray("POST") << "json" << true;
        QTest::newRow("POST without body") << QByteArray("POST") << "none" << true;
        QTest::newRow("POST multipart") << QByteArray("POST") << "form" << true;
        QTest::newRow("PATCH json") << QByteArray("PATCH") << "json" << true;
        QTest::newRow("GET") << QByteArray("GET") << "none" << false;
    }
    void nonIdempotentSentOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, body);
        QFETCH(bool, once);
        ScriptedServer server([](const ScriptedServer::Request &) { return std::nullopt; });
        HttpClientOptions options;
        options.baseUrl = server.base();
        HttpClient client(options);
        HttpRequest request;
        request.method = method;
        request.path = QStringLiteral("/outbox/op");
        if (body == u"json")
            request.body = Json{{"op", "create"}};
        if (body == u"form") {
            MultipartForm form;
            form.addField(QStringLiteral("kind"), QStringLiteral("note"));
            form.addFile(QStringLiteral("file"), QStringLiteral("a.txt"), "hello");
            request.body = form;
        }
        const auto out = finish(client.send(request));
        QVERIFY(out.httpError);
        QCOMPARE(out.httpError->kind(), HttpErrorKind::ConnectionError);
        QVERIFY(out.httpError->requestSent());
        if (once) {
            QCOMPARE(server.seen().size(), 1);
            if (body == u"json")
                QCOMPARE(server.seen().first().body, QByteArray(R"({"op":"create"})"));
            if (body == u"form") {
                QVERIFY(server.seen().first().body.contains("name=\"kind\"\r\n\r\nnote\r\n"));
                QVERIFY(server.seen().first().body.contains("filename=\"a.txt\""));
            }
        } else {
            QVERIFY(server.seen().size() > 1);
        }
    }

    // The announced length against what came: an answer cut short is refused (the service's
    // failure, not the network's); answers that carry no body whatever they announce (to HEAD,
    // 204) are answers; bytes past the announced length are not part of the answer.
    void announcedLength_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("failure"); // empty: an answer
        QTest::addColumn<QByteArray>("body");
        const QByteArray json = "Content-Type: application/json\r\nConnection: close\r\n";
        QTest::newRow("cut") << QByteArray("GET")
                             << "HTTP/1.1 200 OK\r\n" + json + "Content-Length: 40\r\n\r\n{\"a\""
                             << "error.serviceNotAnswering" << QByteArray();
        QTest::newRow("HEAD") << QByteArray("HEAD")
                              << "HTTP/1.1 200 OK\r\n" + json + "Content-Length: 4096\r\n\r\n"
                              << QString() << QByteArray();
        QTest::newRow("204") << QByteArray("DELETE")
                             << "HTTP/1.1 204 No Content\r\n" + json + "Content-Length: 12\r\n\r\n"
                             << QString() << QByteArray();
        QTest::newRow("over-long") << QByteArray("GET")
                                   << "HTTP/1.1 200 OK\r\n" + json +
                                          "Content-Length: 8\r\n\r\n{\"a\":12}trailing"
                                   << QString() << QByteArray("{\"a\":12}");
    }
    void announcedLength()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, raw);
        QFETCH(QString, failure);
        QFETCH(QByteArray, body);
        ScriptedServer server([&](const ScriptedServer::Request &) { return raw; });
        ApiStack stack({server.base()}, m_vault->service);
        HttpRequest request;
        request.method = method;
        request.path = QStringLiteral("/test/x");
        request.boundedReceive = true;
        const auto out = finish(stack.dio->rawClient().send(request));
        QVERIFY(out.done);
        if (!failure.isEmpty()) {
            QVERIFY(out.httpError);
            QCOMPARE(ApiErrorHandler::handle(*out.httpError).message(), failure);
            return;
        }
        QVERIFY2(out.value, qPrintable(out.httpError ? out.httpError->message() : out.otherError));
        QCOMPARE(out.value->bytes, body);
        QCOMPARE(server.seen().size(), 1);
    }

    // Sign-in (password in the body, no device id yet) and the token renewal (refresh token
    // in the body) following a 307 to another origin: the body would reach it, and its
    // answer would be stored.
    void redirectsStayHome()
    {
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service);
        stack.deviceId.clear();
        const QString away = candidate(*m_standIn, 1);
        for (const char *path : {"/auth/login", "/auth/refresh"})
            control(*m_standIn, 0, QStringLiteral("/fail"),
                    Json{{"status", 307},
                         {"path", path},
                         {"headers", {{"Location", toStd(away) + path}}},
                         {"count", 1}});

        const auto login = finish(stack.dio->post(
            QStringLiteral("/auth/login"), Json{{"email", "a@orvel.test"}, {"password", "pw-1"}}));
        QVERIFY(login.apiError);

        m_vault->service.saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        const auto renewed = finish(stack.auth->refreshAccessToken());
        QVERIFY(renewed.value);
        QVERIFY(!*renewed.value);

        QVERIFY(m_standIn->requests(1).empty());
        QCOMPARE(m_vault->service.getAccessToken(), QStringLiteral("access-1"));
        QCOMPARE(m_vault->service.getRefreshToken(), QStringLiteral("refresh-1"));
        QVERIFY(!m_vault->storage.read(SecureStorageService::kUserId));
    }

    // An invitation code, a device approval id or a session id in the request log or the
    // error handler's line.
    void secretPathsRedacted()
    {
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service);
        m_vault->service.saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        LogCapture logs;
        finish(stack.dio->get(QStringLiteral("/messenger/invites/INV-CODE-77")));
        finish(stack.dio->post(QStringLiteral("/messenger/invites/INV-CODE-77/join")));
        finish(stack.dio->post(QStringLiteral("/auth/devices/approvals/APPROVAL-99/approve")));
        finish(stack.dio->del(QStringLiteral("/auth/sessions/SESSION-55")));
        QVERIFY(logs.contains(QStringLiteral("/messenger/invites/<redacted>/join")));
        QVERIFY(logs.contains(QStringLiteral("/auth/devices/approvals/<redacted>/approve")));
        QVERIFY(!logs.startingWith(QStringLiteral("[Api] ")).isEmpty());
        for (const char *secret : {"INV-CODE-77", "APPROVAL-99", "SESSION-55"})
            QVERIFY2(!logs.contains(QString::fromLatin1(secret)), secret);
    }
};

ORVEL_TEST(TstHttpHostile)
#include "tst_http_hostile.moc"

#include "core/modules/service_registry.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/api/scripted_server.h"

#include <qcoro/qcorosignal.h>

#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

using namespace orvel;
using namespace orvel::test;

namespace {

// Opens the sheet and stays open until the test closes it.
class FakePresenter final : public QObject, public InsufficientFundsPresenter
{
    Q_OBJECT
public:
    bool canShow() const override { return true; }
    QCoro::Task<> showAndWait(InsufficientFundsInfo info) override
    {
        shown << info;
        co_await qCoro(this, &FakePresenter::closeSheet);
    }
    QList<InsufficientFundsInfo> shown;

signals:
    void closeSheet();
};

} // namespace

class TstHttpClient : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandIn> m_standIn;
    std::unique_ptr<TokenVault> m_vault;

    QStringList threeCandidates() const
    {
        return {candidate(*m_standIn, 0), candidate(*m_standIn, 1), candidate(*m_standIn, 2)};
    }
    int count(const QString &path, const QByteArray &method = {}) const
    {
        int n = 0;
        for (int i = 0; i < m_standIn->instanceCount(); ++i)
            for (const Json &r : recorded(*m_standIn, i, path))
                n += method.isEmpty() || r["method"] == method.toStdString() ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        m_standIn = std::make_unique<StandIn>(4); // three candidates and a stranger
        QVERIFY2(m_standIn->start(), qPrintable(m_standIn->error()));
    }
    void cleanupTestCase() { m_standIn.reset(); }
    void init()
    {
        for (int i = 0; i < m_standIn->instanceCount(); ++i)
            m_standIn->reset(i);
        m_vault = std::make_unique<TokenVault>();
        m_vault->service.saveTokens(QStringLiteral("access-token-1"), QStringLiteral("refresh-1"));
    }
    void cleanup() { m_vault.reset(); }

    // The probe takes the first candidate that answers exactly 200 (a 503, a silent one and a
    // 204 are passed over) and remembers it for the next start.
    void probeChoosesHealthy_data()
    {
        QTest::addColumn<Json>("first");
        QTest::addColumn<Json>("second");
        QTest::newRow("503, silent, 200") << Json{{"status", 503}} << Json{{"hang", true}};
        QTest::newRow("204, 500, 200") << Json{{"status", 204}} << Json{{"status", 500}};
    }
    void probeChoosesHealthy()
    {
        QFETCH(Json, first);
        QFETCH(Json, second);
        control(*m_standIn, 0, QStringLiteral("/health"), first);
        control(*m_standIn, 1, QStringLiteral("/health"), second);
        EndpointService endpoints(EndpointConfig::of(threeCandidates()), &m_vault->boxes,
                                  Clock::instance(), 300);
        QVERIFY(finish(endpoints.init()));
        QVERIFY(finish(endpoints.probe()));
        QCOMPARE(endpoints.baseUrl(), candidate(*m_standIn, 2));
        QCOMPARE_JSON(m_vault->boxes.box(EndpointService::cacheBoxName)
                          .get(EndpointService::cacheKey)
                          .value_or(Json()),
                      Json(toStd(candidate(*m_standIn, 2))));
    }

    // A GET that meets a receive time-out everywhere: three sends per candidate, a switch
    // after each address but the last, and the caller sees "error.timeout". Afterwards new
    // requests go to the address it ended on.
    void timeoutEverywhere_data()
    {
        QTest::addColumn<int>("candidates");
        QTest::newRow("three candidates") << 3;
        QTest::newRow("one candidate") << 1;
    }
    void timeoutEverywhere()
    {
        QFETCH(int, candidates);
        StackTimes times;
        times.connectMs = 250;
        times.receiveMs = 250;
        ApiStack stack(threeCandidates().mid(0, candidates), m_vault->service, nullptr, {}, times);
        QSignalSpy switches(stack.endpoints.get(), &EndpointService::activeUrlChanged);
        const auto out = finish(stack.dio->get(QStringLiteral("/test/hang")));
        QVERIFY(out.done && out.apiError);
        QCOMPARE(out.apiError->message(), QStringLiteral("error.timeout"));
        QVERIFY(!out.apiError->statusCode());
        for (int i = 0; i < candidates; ++i)
            QCOMPARE(int(recorded(*m_standIn, i, QStringLiteral("/test/hang")).size()), 3);
        QCOMPARE(int(switches.size()), candidates - 1);

        const int last = candidates - 1;
        QCOMPARE(stack.endpoints->baseUrl(), candidate(*m_standIn, last));
        QVERIFY(finish(stack.dio->get(QStringLiteral("/test/echo"))).value);
        QCOMPARE(int(recorded(*m_standIn, last, QStringLiteral("/test/echo")).size()), 1);
    }

    // A service that keeps a byte moving every so often: a call the user waits for still ends
    // at its receive time-out, counted from the send and not moved by the trickle, and the
    // connection is closed there. It is a time-out as the Parts have it: a read is repeated,
    // a sign-in is not, and both say "error.timeout".
    void tricklingAnswerClosedAtTheDeadline_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("sends");
        QTest::newRow("sign-in") << QByteArray("POST") << "/auth/login" << 1;
        QTest::newRow("read") << QByteArray("GET") << "/test/echo" << 3;
    }
    void tricklingAnswerClosedAtTheDeadline()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, sends);
        StackTimes times;
        times.receiveMs = 600;
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service, nullptr, {}, times);
        m_standIn->trickle(0, 50, std::nullopt, 3, path);
        const auto out = method == "POST"
                             ? finish(stack.dio->post(path, Json{{"email", "a@b.c"}}))
                             : finish(stack.dio->get(path));
        QVERIFY(out.apiError);
        QCOMPARE(out.apiError->message(), QStringLiteral("error.timeout"));
        QVERIFY(!out.apiError->statusCode());
        QCOMPARE(count(path), sends);
        // Every trickled answer's connection is closed once its request gave up on it.
        Json trickles;
        QVERIFY(QTest::qWaitFor([&] {
            trickles = m_standIn->call(0, "GET", QStringLiteral("/__control/trickles")).body;
            return int(trickles.size()) == sends &&
                   std::all_of(trickles.begin(), trickles.end(),
                               [](const Json &t) { return t.value("closed", false); });
        }, 5000));
        for (const Json &t : trickles)
            QVERIFY2(t.value("sent", 0) >= 2, "the trickle kept data moving");
    }

    // An answer that stops after its first byte is the service's fault, not the network's: it
    // is not reported as "no internet" (a read is still repeated, as any dropped connection
    // is). A refused connection still is.
    void cutMidAnswerIsNotNoConnection_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("sends");
        QTest::newRow("sign-in") << QByteArray("POST") << 1;
        QTest::newRow("read") << QByteArray("GET") << 3;
    }
    void cutMidAnswerIsNotNoConnection()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, sends);
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service);
        const QString path = QStringLiteral("/test/echo");
        // Every answer is cut: Qt itself may send a read once more when a connection closes
        // early (more so on a loaded machine), so a read is counted at least, a write exactly.
        m_standIn->trickle(0, 0, 1, 100, path);
        const auto out = method == "POST" ? finish(stack.dio->post(path, Json{{"a", 1}}))
                                          : finish(stack.dio->get(path));
        QVERIFY(out.apiError);
        QCOMPARE(out.apiError->message(), QStringLiteral("error.serviceNotAnswering"));
        if (method == "POST")
            QCOMPARE(count(path), sends);
        else
            QVERIFY2(count(path) >= sends, qPrintable(QString::number(count(path))));

        ApiStack refused({refusingAddress()}, m_vault->service);
        const auto none = finish(refused.dio->get(path));
        QVERIFY(none.apiError);
        QCOMPARE(none.apiError->message(), QStringLiteral("error.noConnection"));
    }

    // A POST whose answer never came may have run: it goes out once. One whose connection
    // was refused never reached anyone: it is repeated and fails over.
    void postRepeatsOnlyWhenUnsent()
    {
        StackTimes times;
        times.connectMs = 250;
        times.receiveMs = 250;
        ApiStack stack(threeCandidates(), m_vault->service, nullptr, {}, times);
        const auto hung = finish(stack.dio->post(QStringLiteral("/test/hang"), Json{{"n", 1}}));
        QVERIFY(hung.apiError);
        QCOMPARE(hung.apiError->message(), QStringLiteral("error.timeout"));
        QCOMPARE(count(QStringLiteral("/test/hang")), 1);
        QCOMPARE(stack.endpoints->baseUrl(), candidate(*m_standIn, 0));

        ApiStack refused({refusingAddress(), candidate(*m_standIn, 1)}, m_vault->service);
        const auto sent = finish(refused.dio->post(QStringLiteral("/test/echo"), Json{{"n", 2}}));
        QVERIFY2(sent.value,
                 qPrintable(sent.apiError ? sent.apiError->toString() : sent.otherError));
        QCOMPARE_JSON((*sent.value)["body"], (Json{{"n", 2}}));
        QCOMPARE(count(QStringLiteral("/test/echo"), "POST"), 1);
        QCOMPARE(refused.endpoints->baseUrl(), candidate(*m_standIn, 1));

        // Signing out is never repeated or failed over.
        ApiStack logout({refusingAddress(), candidate(*m_standIn, 1)}, m_vault->service);
        LogCapture logs;
        const auto out = finish(logout.dio->post(QStringLiteral("/auth/logout")));
        QVERIFY(out.apiError);
        QCOMPARE(out.apiError->message(), QStringLiteral("error.noConnection"));
        QCOMPARE(logs.startingWith(QStringLiteral("[Http] --> POST")).size(), 1);
        QCOMPARE(logout.endpoints->activeIndex(), 0);
        QVERIFY(recorded(*m_standIn, 1, QStringLiteral("/auth/logout")).empty());
    }

    // A definite answer on a repetition beats the time-out of the first send.
    void laterAnswerWins()
    {
        StackTimes times;
        times.connectMs = 250;
        times.receiveMs = 250;
        ApiStack stack(threeCandidates(), m_vault->service, nullptr, {}, times);
        m_standIn->hang(0, 1, QStringLiteral("/test/status"));
        const auto out = finish(
            stack.dio->get(QStringLiteral("/test/status/409"),
                           {{QStringLiteral("body"),
                             QStringLiteral(R"({"error":"Conflict","message":"Name taken"})")}}));
        QVERIFY(out.apiError);
        QCOMPARE(out.apiError->statusCode().value_or(0), 409);
        QCOMPARE(out.apiError->message(), QStringLiteral("Name taken"));
        QCOMPARE(count(QStringLiteral("/test/status/409")), 2);
    }

    // Credentials go to the service's own origins only (repetitions included), never to a
    // file URL on another host, and never along a redirect that leaves the origin.
    void credentialsStayHome()
    {
        StackTimes times;
        times.connectMs = 250;
        times.receiveMs = 250;
        ApiStack stack(threeCandidates(), m_vault->service, nullptr, {}, times);
        LogCapture logs;

        m_standIn->hang(0, 1, QStringLiteral("/test/echo"));
        QVERIFY(finish(stack.dio->get(QStringLiteral("/test/echo"))).value);
        const Json home = recorded(*m_standIn, 0, QStringLiteral("/test/echo"));
        QCOMPARE(int(home.size()), 2);
        for (const Json &r : home) {
            QCOMPARE(headerOf(r, "authorization"), QStringLiteral("Bearer access-token-1"));
            QCOMPARE(headerOf(r, "x-device-id"), QStringLiteral("device-1234"));
        }

        const QString stranger = candidate(*m_standIn, 3) + QStringLiteral("/test/bytes?size=300");
        const auto bytes = finish(stack.dio->getBytes(stranger));
        QVERIFY(bytes.value);
        QCOMPARE(bytes.value->size(), 300);
        QCOMPARE(bytes.value->at(257), char(1));
        const Json away = recorded(*m_standIn, 3, QStringLiteral("/test/bytes"));
        QCOMPARE(int(away.size()), 1);
        QVERIFY(!away[0]["headers"].contains("authorization"));
        QVERIFY(!away[0]["headers"].contains("x-device-id"));

        const QString target = candidate(*m_standIn, 3) + QStringLiteral("/test/echo");
        const auto redirected = finish(
            stack.dio->get(QStringLiteral("/test/redirect"), {{QStringLiteral("to"), target}}));
        QVERIFY(redirected.apiError);
        QVERIFY(recorded(*m_standIn, 3, QStringLiteral("/test/echo")).empty());

        // Without a device id no header is sent.
        stack.deviceId.clear();
        QVERIFY(finish(stack.dio->get(QStringLiteral("/test/echo"))).value);
        QVERIFY(!recorded(*m_standIn, 0, QStringLiteral("/test/echo"))
                     .back()["headers"]
                     .contains("x-device-id"));

        // A password reset goes without the bearer.
        finish(stack.dio->post(QStringLiteral("/auth/forgot-password"), Json{{"email", "a@b.c"}}));
        const Json reset = recorded(*m_standIn, 0, QStringLiteral("/auth/forgot-password"));
        QCOMPARE(int(reset.size()), 1);
        QVERIFY(!reset[0]["headers"].contains("authorization"));

        // The request log names requests but never a credential.
        QVERIFY(!logs.startingWith(QStringLiteral("[Http] --> GET")).isEmpty());
        QVERIFY(!logs.contains(QStringLiteral("access-token-1")));
        QVERIFY(!logs.contains(QStringLiteral("device-1234")));
        QVERIFY(!logs.contains(QStringLiteral("size=300")));
    }

    // Answers without a body; operations that need a decoder refuse to run without one.
    void facadeEdges()
    {
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service);
        const auto empty = finish(stack.dio->getBytes(QStringLiteral("/test/bytes?size=0")));
        QVERIFY(empty.value);
        QVERIFY(empty.value->isEmpty());

        const auto noDecoder =
            finish(stack.dio->deleteWithResponse<int>(QStringLiteral("/test/echo"), {}));
        QVERIFY(!noDecoder.apiError);
        QVERIFY(!noDecoder.otherError.isEmpty());

        MultipartForm form;
        form.addField(QStringLiteral("conversationId"), QStringLiteral("c1"));
        form.addFile(QStringLiteral("file"), QStringLiteral("a\"b.txt"), "hello");
        const auto upload = finish(stack.dio->uploadFile<QString>(form, {}));
        QVERIFY(!upload.otherError.isEmpty());
        QVERIFY(recorded(*m_standIn, 0, QStringLiteral("/messenger/files")).empty());

        m_standIn->fail(0, 200, {{"id", "f1"}}, 1, QStringLiteral("/messenger/files"));
        qint64 lastTotal = 0;
        const auto sent = finish(stack.dio->uploadFile<QString>(
            form, [](const Json &body) { return stringAt(body, "id").value_or(QString()); },
            [&](qint64, qint64 total) { lastTotal = total; }));
        QCOMPARE(sent.value.value_or(QString()), QStringLiteral("f1"));
        QVERIFY(lastTotal > 0);
        const Json uploads = recorded(*m_standIn, 0, QStringLiteral("/messenger/files"));
        QCOMPARE(int(uploads.size()), 1);
        QVERIFY(headerOf(uploads[0], "content-type").startsWith(u"multipart/form-data; boundary="));
        // A file name from outside cannot break out of its quoted parameter.
        const QString body = toQString(uploads[0]["body"].get<std::string>());
        QVERIFY2(body.contains(u"name=\"file\"; filename=\"a%22b.txt\""), qPrintable(body));
        QVERIFY(body.contains(u"hello"));
    }

    // A cancelled request ends at once as cancelled and is not repeated.
    void cancelled()
    {
        ApiStack stack({candidate(*m_standIn, 0), candidate(*m_standIn, 1)}, m_vault->service);
        HttpRequest request;
        request.path = QStringLiteral("/test/hang");
        request.cancelToken = std::make_shared<CancelToken>();
        QTimer::singleShot(100, request.cancelToken.get(), &CancelToken::cancel);
        const auto out = finish(stack.dio->rawClient().send(request));
        QVERIFY(out.httpError);
        QCOMPARE(out.httpError->kind(), HttpErrorKind::Cancelled);
        QCOMPARE(count(QStringLiteral("/test/hang")), 1);
        QCOMPARE(stack.endpoints->activeIndex(), 0);
    }

    // A kept answer larger than one share is taken out of its reply over several turns: it
    // arrives whole and byte for byte; a cancel or the client's end between two shares ends
    // the request as cancelled (the reply goes with the client).
    void largeBodyInShares_data()
    {
        QTest::addColumn<QString>("meanwhile"); // "", "cancel", "delete client"
        QTest::newRow("whole") << QString();
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("client deleted") << "delete client";
    }
    void largeBodyInShares()
    {
        QFETCH(QString, meanwhile);
        // Not a whole number of shares, and no two shares alike.
        QByteArray body(int(8 * HttpClient::kBodyShareBytes + 1234), Qt::Uninitialized);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char((i * 7 + i / 4093) & 0xff);
        ScriptedServer server([&](const ScriptedServer::Request &) {
            return ScriptedServer::answer(200, body, "application/octet-stream");
        });
        HttpClientOptions options;
        options.baseUrl = server.base();
        auto client = std::make_unique<HttpClient>(options);
        HttpRequest request;
        request.path = QStringLiteral("/large");
        request.responseType = ResponseType::Bytes;
        request.cancelToken = std::make_shared<CancelToken>();
        // Once the reply has ended, the next turn falls between two shares.
        connect(&client->networkAccessManager(), &QNetworkAccessManager::finished, this, [&] {
            QTimer::singleShot(0, this, [&] {
                if (meanwhile == u"cancel")
                    request.cancelToken->cancel();
                else if (meanwhile == u"delete client")
                    client.reset();
            });
        });
        const auto out = finish(client->send(request));
        if (meanwhile.isEmpty()) {
            QVERIFY2(out.value, out.httpError ? qPrintable(out.httpError->message()) : "");
            QCOMPARE(out.value->bytes.size(), body.size());
            QVERIFY(out.value->bytes == body);
        } else {
            QVERIFY(out.httpError);
            QCOMPARE(out.httpError->kind(), HttpErrorKind::Cancelled);
        }
    }

    // The registry's reset hook closes the client while a large answer is being taken out of
    // its reply: the request ends inside the hook, while the services its error hooks and
    // callers return to still exist, and never resumes after they are released.
    void largeBodyEndedByRegistryReset()
    {
        QByteArray body(int(8 * HttpClient::kBodyShareBytes), 'x');
        ScriptedServer server([&](const ScriptedServer::Request &) {
            return ScriptedServer::answer(200, body, "application/octet-stream");
        });
        struct Ledger
        {
        };
        // An error hook that needs a service of the registry, as the authorization's does.
        struct NeedsLedger final : Interceptor
        {
            ServiceRegistry &registry;
            QList<bool> ledgerThere;
            explicit NeedsLedger(ServiceRegistry &r) : registry(r) {}
            QCoro::Task<std::optional<HttpResponse>> onError(HttpError &) override
            {
                ledgerThere << registry.isRegistered<Ledger>();
                co_return std::nullopt;
            }
        };
        ServiceRegistry registry;
        registry.registerSingleton(std::make_unique<Ledger>());
        HttpClientOptions options;
        options.baseUrl = server.base();
        auto client = std::make_unique<HttpClient>(options);
        auto hook = std::make_shared<NeedsLedger>(registry);
        client->addInterceptor(hook);
        registry.addResetHook([&client] { client->close(); });
        HttpRequest request;
        request.path = QStringLiteral("/large");
        request.responseType = ResponseType::Bytes;
        bool endedInsideReset = false;
        bool done = false;
        connect(&client->networkAccessManager(), &QNetworkAccessManager::finished, this, [&] {
            QTimer::singleShot(0, this, [&] {
                registry.reset();
                endedInsideReset = done;
            });
        });
        const auto out = finish([&]() -> QCoro::Task<HttpResponse> {
            const auto end = qScopeGuard([&] { done = true; });
            co_return co_await client->send(request);
        }());
        QVERIFY(out.httpError);
        QCOMPARE(out.httpError->kind(), HttpErrorKind::Cancelled);
        QVERIFY(endedInsideReset);
        QCOMPARE(hook->ledgerThere, QList<bool>{true});
    }

    // Two concurrent 402 "insufficient_funds": one sheet; the second call fails at once, the
    // first only after the sheet is closed.
    void paywallOnce()
    {
        auto presenter = std::make_shared<FakePresenter>();
        ApiStack stack({candidate(*m_standIn, 0)}, m_vault->service, nullptr, presenter);
        m_standIn->fail(0, 402,
                        {{"error", "insufficient_funds"},
                         {"requiredPlanck", "5000000"},
                         {"availablePlanck", "1000000"},
                         {"featureKey", "web_search"}},
                        2, QStringLiteral("/test/echo"));
        const auto first = start(stack.dio->get(QStringLiteral("/test/echo")));
        QVERIFY(QTest::qWaitFor([&] { return !presenter->shown.isEmpty(); }));
        const auto second = start(stack.dio->get(QStringLiteral("/test/echo")));
        QVERIFY(second->wait());
        QCOMPARE(second->status(), 402);
        QVERIFY(!first->done);
        emit presenter->closeSheet();
        QVERIFY(first->wait());
        QCOMPARE(first->status(), 402);
        QCOMPARE(first->apiError->message(), QStringLiteral("insufficient_funds"));
        QCOMPARE(presenter->shown.size(), 1);
        QCOMPARE(presenter->shown[0],
                 (InsufficientFundsInfo{"1000000", "5000000", std::nullopt, "web_search"}));
    }
};

ORVEL_TEST(TstHttpClient)
#include "tst_http_client.moc"

#include "core/api/api_error_handler.h"
#include "core/api/retry_interceptor.h"
#include "core/utils/log_capture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

Q_DECLARE_METATYPE(HttpErrorKind)

namespace {

HttpError errorOf(HttpErrorKind kind, int status, const QByteArray &bodyText,
                  const QString &path = QStringLiteral("/items"))
{
    HttpRequest request;
    request.method = "POST";
    request.baseUrl = QStringLiteral("https://api.orvelid.example");
    request.path = path;
    request.query = {{QStringLiteral("code"), QStringLiteral("secret-code")}};
    std::optional<HttpResponse> response;
    if (status > 0) {
        response = HttpResponse{};
        response->request = request;
        response->statusCode = status;
        response->bytes = bodyText;
        if (!bodyText.isEmpty())
            response->data = parseJson(bodyText).value_or(Json(toStd(QString::fromUtf8(bodyText))));
    }
    return HttpError(kind, request, response, QStringLiteral("transport says no"), true);
}

} // namespace

class TstApiErrorHandler : public QObject
{
    Q_OBJECT
private slots:
    // The message choice of an error answer: wrong order, generic phrases taken over specific
    // sentences, non-texts kept, or a body lost for a status would all show here.
    void messages_data()
    {
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("keepsBody");

        const auto bad = HttpErrorKind::BadResponse;
        QTest::newRow("receive time-out")
            << HttpErrorKind::ReceiveTimeout << 0 << QByteArray() << "error.timeout" << false;
        QTest::newRow("send time-out")
            << HttpErrorKind::SendTimeout << 0 << QByteArray() << "error.timeout" << false;
        QTest::newRow("connect time-out")
            << HttpErrorKind::ConnectionTimeout << 0 << QByteArray() << "error.timeout" << false;
        QTest::newRow("refused") << HttpErrorKind::ConnectionError << 0 << QByteArray()
                                 << "error.noConnection" << false;
        QTest::newRow("cancelled")
            << HttpErrorKind::Cancelled << 0 << QByteArray() << "error.general" << false;
        QTest::newRow("specific over generic")
            << bad << 400
            << QByteArray(R"({"error":"Bad Request","message":"Email is already in use"})")
            << "Email is already in use" << true;
        QTest::newRow("only generic")
            << bad << 500 << QByteArray(R"({"error":"Internal Server Error"})")
            << "Internal Server Error" << true;
        QTest::newRow("list skipped")
            << bad << 422 << QByteArray(R"({"message":["a","b"],"error":"Unprocessable Entity"})")
            << "Unprocessable Entity" << true;
        QTest::newRow("html page")
            << bad << 502 << QByteArray("<html>Bad gateway</html>") << "error.general" << false;
        QTest::newRow("empty skipped, blank kept")
            << bad << 400 << QByteArray(R"({"error_description":"","message":"Not Found "})")
            << "Not Found " << true;
        QTest::newRow("description first")
            << bad << 401
            << QByteArray(
                   R"({"error_description":"Code expired","message":"Other","error":"invalid_grant"})")
            << "Code expired" << true;
        QTest::newRow("no usable field")
            << bad << 418 << QByteArray(R"({"error":5,"message":null})") << "error.general" << true;
    }
    void messages()
    {
        QFETCH(HttpErrorKind, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, keepsBody);

        LogCapture logs;
        const ApiException e = ApiErrorHandler::handle(errorOf(kind, status, body));
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode().value_or(0), status);
        QCOMPARE(e.data().has_value(), keepsBody);
        const bool transportOnly =
            kind == HttpErrorKind::ReceiveTimeout || kind == HttpErrorKind::SendTimeout ||
            kind == HttpErrorKind::ConnectionTimeout || kind == HttpErrorKind::ConnectionError;
        QCOMPARE(logs.startingWith(QStringLiteral("[Api] ")).size(), transportOnly ? 0 : 1);
        QVERIFY(!logs.contains(QStringLiteral("secret-code")));
        QCOMPARE(e.toString(),
                 QStringLiteral("ApiException(%1): %2")
                     .arg(status ? QString::number(status) : QStringLiteral("null"), message));
    }

    // The "[Api] " line: the URI without its query, the status, and the body except for
    // sign-in and OAuth calls, whose bodies may echo credentials.
    void logLine()
    {
        LogCapture logs;
        ApiErrorHandler::handle(errorOf(HttpErrorKind::BadResponse, 409, R"({"message":"taken"})"));
        ApiErrorHandler::handle(errorOf(HttpErrorKind::BadResponse, 400,
                                        R"({"message":"password too short: hunter2"})",
                                        QStringLiteral("/auth/register")));
        ApiErrorHandler::handle(errorOf(HttpErrorKind::Cancelled, 0, {}));
        QCOMPARE(logs.startingWith(QStringLiteral("[Api] ")),
                 (QStringList{
                     "[Api] POST https://api.orvelid.example/items → 409 {\"message\":\"taken\"}",
                     "[Api] POST https://api.orvelid.example/auth/register → 400 <redacted>",
                     "[Api] POST https://api.orvelid.example/items → cancel transport says no"}));
    }

    // Which failures may be repeated: a repeat after the request went out could run a
    // purchase or a sent message twice, so only idempotent methods get one then.
    void transient_data()
    {
        QTest::addColumn<HttpErrorKind>("kind");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("transient");
        using K = HttpErrorKind;
        QTest::newRow("connect timeout POST")
            << K::ConnectionTimeout << QByteArray("POST") << false << true;
        QTest::newRow("receive timeout GET")
            << K::ReceiveTimeout << QByteArray("GET") << true << true;
        QTest::newRow("receive timeout PUT")
            << K::ReceiveTimeout << QByteArray("PUT") << true << true;
        QTest::newRow("receive timeout POST")
            << K::ReceiveTimeout << QByteArray("POST") << true << false;
        QTest::newRow("receive timeout PATCH")
            << K::ReceiveTimeout << QByteArray("PATCH") << true << false;
        QTest::newRow("refused POST") << K::ConnectionError << QByteArray("POST") << false << true;
        QTest::newRow("closed after send POST")
            << K::ConnectionError << QByteArray("POST") << true << false;
        QTest::newRow("closed after send DELETE")
            << K::ConnectionError << QByteArray("DELETE") << true << true;
        QTest::newRow("send timeout") << K::SendTimeout << QByteArray("GET") << false << false;
        QTest::newRow("bad response") << K::BadResponse << QByteArray("GET") << true << false;
        QTest::newRow("cancelled") << K::Cancelled << QByteArray("GET") << false << false;
        QTest::newRow("bad certificate")
            << K::BadCertificate << QByteArray("GET") << false << false;
    }
    void transient()
    {
        QFETCH(HttpErrorKind, kind);
        QFETCH(QByteArray, method);
        QFETCH(bool, sent);
        QFETCH(bool, transient);
        HttpRequest request;
        request.method = method;
        QCOMPARE(RetryInterceptor::isTransient(HttpError(kind, request, {}, {}, sent)), transient);
    }

    // Outside values in a query stay values: "&", "=", "+" and "#" cannot add parameters.
    void queryEncoding()
    {
        HttpRequest request;
        request.baseUrl = QStringLiteral("https://api.orvelid.example");
        request.path = QStringLiteral("/search?page=2");
        request.query = {{QStringLiteral("q"), QStringLiteral("a&admin=1+b #c")}};
        QCOMPARE(
            request.url().toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.orvelid.example/search?page=2&q=a%26admin%3D1%2Bb%20%23c"));
        QCOMPARE(request.urlForLog(), QStringLiteral("https://api.orvelid.example/search"));
    }
};

ORVEL_TEST(TstApiErrorHandler)
#include "tst_api_error_handler.moc"

#include "core/api/auth_interceptor.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {
QString jwtWith(const QByteArray &payload, bool keepPadding = false)
{
    auto options = QByteArray::Base64UrlEncoding |
                   (keepPadding ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payload.toBase64(options)) + QStringLiteral(".c2ln");
}
} // namespace

class TstAuthSubject : public QObject
{
    Q_OBJECT
private slots:
    // The user id comes from "sub" of the token's middle part; anything else in its place
    // (wrong shape, bad base64, no "sub", not a text) must leave the stored id alone.
    void subject_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("sub");
        QTest::newRow("plain") << jwtWith(R"({"sub":"u-42","iat":1})") << "u-42";
        QTest::newRow("padding kept") << jwtWith(R"({"sub":"ab"})", true) << "ab";
        QTest::newRow("utf-8") << jwtWith(R"({"sub":"Пётр"})") << "Пётр";
        QTest::newRow("no sub") << jwtWith(R"({"iat":1})") << "";
        QTest::newRow("sub not a text") << jwtWith(R"({"sub":42})") << "";
        QTest::newRow("two parts") << "a.b"
                                   << "";
        QTest::newRow("four parts") << jwtWith(R"({"sub":"x"})") + ".d"
                                    << "";
        QTest::newRow("not base64") << "a.*&^.c"
                                    << "";
        QTest::newRow("not json") << jwtWith("sub") << "";
    }
    void subject()
    {
        QFETCH(QString, token);
        QFETCH(QString, sub);
        QCOMPARE(AuthInterceptor::subjectOf(token).value_or(QString()), sub);
    }
};

ORVEL_TEST(TstAuthSubject)
#include "tst_auth_subject.moc"

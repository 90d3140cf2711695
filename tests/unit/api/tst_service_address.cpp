#include "core/api/service_address.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstServiceAddress : public QObject
{
    Q_OBJECT

private slots:
    // A relative file address in an answer must land on the origin that answered (it was
    // handed on as it came, and nobody could open the file); anything naming a host of its own
    // must not be moved onto the service.
    void resolvesAgainstTheAnswer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << "/files/f-1/walk-note.txt"
                              << "http://127.0.0.1:4000/files/f-1/walk-note.txt";
        QTest::newRow("encoded name and query kept") << "/files/f-2/%D0%BF%20a.png?sig=1"
                                                      << "http://127.0.0.1:4000/files/f-2/%D0%BF%20a.png?sig=1";
        QTest::newRow("absolute elsewhere") << "https://cdn.example.org/a.png"
                                            << "https://cdn.example.org/a.png";
        QTest::newRow("scheme-relative stays") << "//evil.example/a.png" << "//evil.example/a.png";
        QTest::newRow("other scheme stays") << "file:///etc/passwd" << "file:///etc/passwd";
        QTest::newRow("empty stays") << "" << "";
    }
    void resolvesAgainstTheAnswer()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        const QUrl answeredBy(QStringLiteral("http://127.0.0.1:4000/messenger/files?x=1"));
        QCOMPARE(absoluteServiceAddress(address, answeredBy), expected);
    }

    // Every address field of an upload answer is resolved; other fields and nulls stay.
    void uploadAnswer()
    {
        const Json answer = withAbsoluteFileAddresses(
            Json{{"fileUrl", "/files/a/b.png"},
                 {"fileName", "/not/an/address"},
                 {"thumbnailSmallUrl", nullptr},
                 {"thumbnailLargeUrl", "/thumbs/b.jpg"},
                 {"fileSize", 3}},
            QUrl(QStringLiteral("https://api.orvel.test/messenger/files")));
        QCOMPARE(toQString(answer["fileUrl"].get<std::string>()),
                 QStringLiteral("https://api.orvel.test/files/a/b.png"));
        QCOMPARE(toQString(answer["thumbnailLargeUrl"].get<std::string>()),
                 QStringLiteral("https://api.orvel.test/thumbs/b.jpg"));
        QCOMPARE(toQString(answer["fileName"].get<std::string>()), QStringLiteral("/not/an/address"));
        QVERIFY(answer["thumbnailSmallUrl"].is_null());
        QCOMPARE(answer["fileSize"].get<int>(), 3);
    }
};

ORVEL_TEST(TstServiceAddress)
#include "tst_service_address.moc"

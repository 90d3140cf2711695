/*
 * Tests key derivation, the stored text forms and the behaviour of PinHasher in the event loop.
 * Derived keys are compared with fixed vectors and with OpenSSL, and stored texts go through
 * verify and needsRehash. The hasher works in coroutines, so the helpers run each one to its end
 * with finish; only the last test uses start, to watch a derivation while it is still going on.
 */
#include "core/utils/pin_hasher.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>
#include <openssl/evp.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// A derivation that ends without a value comes back as an empty array, which equals none of the
// expected keys.
QByteArray derive(const QByteArray &password, const QByteArray &salt, int iterations,
                  int stepsPerTurn = PinHasher::kStepsPerTurn)
{
    return finish(PinHasher::deriveKey(password, salt, iterations, stepsPerTurn))
        .value.value_or(QByteArray());
}

// An outcome without a value counts as no match.
bool verifyNow(const QString &pin, const QString &stored)
{
    const auto outcome = finish(PinHasher::verify(pin, stored));
    return outcome.value.value_or(false);
}

// The legacy form is the SHA-256 of the PIN without a salt, as 64 lower-case hex digits, so equal
// PINs give equal texts.
QString legacyHash(const QString &pin)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class TstPinHasher : public QObject
{
    Q_OBJECT

private slots:
    // A wrong PBKDF2 (block index, XOR chain, HMAC keyed with the salt) against published vectors.
    void publishedVectors_data()
    {
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("hex");
        // One iteration covers the first HMAC alone, two add the first XOR, and 4096 would carry
        // any slip in the chain through to the result.
        QTest::newRow("1")
            << 1 << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("2")
            << 2 << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096")
            << 4096
            << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    }
    void publishedVectors()
    {
        QFETCH(int, iterations);
        QFETCH(QByteArray, hex);
        QCOMPARE(derive("password", "salt", iterations).toHex(), hex);
    }

    // Slices that lose or repeat a step at their edges.
    void slicedEqualsOneShot_data()
    {
        QTest::addColumn<int>("iterations");
        QTest::addColumn<int>("stepsPerTurn");
        // The sizes aim at the slice edges: 50 turns of a single step, 3000 as three times 1000,
        // and 100 below a slice of 5000, where the loop must stop at the iteration count and not
        // at the slice size.
        QTest::newRow("one step per turn") << 50 << 1;
        QTest::newRow("uneven slices") << 1001 << 7;
        QTest::newRow("exact slices") << 3000 << 1000;
        QTest::newRow("one slice") << 100 << 5000;
        QTest::newRow("production size") << PinHasher::kIterations << PinHasher::kStepsPerTurn;
    }
    void slicedEqualsOneShot()
    {
        QFETCH(int, iterations);
        QFETCH(int, stepsPerTurn);
        const QByteArray password = "1234";
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        // 32 bytes are one SHA-256 digest, so the key is a single PBKDF2 block. The call returns 1
        // on success.
        QByteArray expected(32, Qt::Uninitialized);
        QCOMPARE(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char *>(salt.constData()),
                                   int(salt.size()), iterations, EVP_sha256(), 32,
                                   reinterpret_cast<unsigned char *>(expected.data())),
                 1);
        QCOMPARE(derive(password, salt, iterations, stepsPerTurn).toHex(), expected.toHex());
    }

    // A fixed or missing salt (equal hashes), a wrong text form, or a hash that fails its PIN.
    void hashesDifferAndVerify()
    {
        const QString first =
            finish(PinHasher::hash(QStringLiteral("2580"))).value.value_or(QString());
        const QString second =
            finish(PinHasher::hash(QStringLiteral("2580"))).value.value_or(QString());
        QVERIFY(first != second);
        // The text holds the scheme, count, salt and key. Base64 never contains a dollar sign, so
        // the split is unambiguous; a 16-byte salt takes 24 characters and a 32-byte key 44.
        const QStringList fields = first.split(u'$');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], u"pbkdf2");
        QCOMPARE(fields[1], u"100000");
        QCOMPARE(fields[2].size(), 24);
        QCOMPARE(fields[3].size(), 44);
        QVERIFY(verifyNow(QStringLiteral("2580"), first));
        QVERIFY(verifyNow(QStringLiteral("2580"), second));
        QVERIFY(!verifyNow(QStringLiteral("2581"), first));
        QVERIFY(!PinHasher::needsRehash(first));
    }

    // Stored texts that must never match: legacy case, damaged fields, absurd counts.
    void storedForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");
        const QString legacy = legacyHash(QStringLiteral("1234"));
        // A real key of "1234" with 10 iterations, for the damaged variants.
        const QByteArray salt("sixteen byte slt");
        const QString key = QString::fromLatin1(derive("1234", salt, 10).toBase64());
        const QString saltText = QString::fromLatin1(salt.toBase64());
        // The count is read from the stored text, so a hash made with 10 iterations verifies
        // although new ones use 100000.
        const QString good = QStringLiteral("pbkdf2$10$") + saltText + u'$' + key;
        QTest::newRow("legacy lower case") << legacy << true;
        // Legacy hashes are compared as exact text, so upper-case digits do not match even though
        // they spell the same bytes.
        QTest::newRow("legacy upper case") << legacy.toUpper() << false;
        QTest::newRow("legacy of another PIN") << legacyHash(QStringLiteral("4321")) << false;
        QTest::newRow("legacy cut short") << legacy.left(63) << false;
        QTest::newRow("current form") << good << true;
        QTest::newRow("three fields") << QStringLiteral("pbkdf2$10$") + saltText << false;
        QTest::newRow("five fields") << good + QStringLiteral("$x") << false;
        QTest::newRow("count 0") << QStringLiteral("pbkdf2$0$") + saltText + u'$' + key << false;
        QTest::newRow("count negative")
            << QStringLiteral("pbkdf2$-10$") + saltText + u'$' + key << false;
        QTest::newRow("count not a number")
            << QStringLiteral("pbkdf2$ten$") + saltText + u'$' + key << false;
        // This count is beyond the 2147483647 that a 32-bit int can hold, and has to be refused
        // before any derivation starts.
        QTest::newRow("count absurd")
            << QStringLiteral("pbkdf2$999999999999$") + saltText + u'$' + key << false;
        QTest::newRow("bad Base64 salt") << QStringLiteral("pbkdf2$10$***$") + key << false;
        // Base64 is case-sensitive, so lower-casing the key turns it into different bytes.
        QTest::newRow("key in another case")
            << QStringLiteral("pbkdf2$10$") + saltText + u'$' + key.toLower() << false;
        QTest::newRow("empty") << QString() << false;
    }
    void storedForms()
    {
        QFETCH(QString, stored);
        QFETCH(bool, matches);
        QCOMPARE(verifyNow(QStringLiteral("1234"), stored), matches);
    }

    // A legacy hash left in place, or a current one hashed again on every unlock.
    void needsRehash_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("rehash");
        // Nothing stored means nothing to replace. Otherwise the prefix with its dollar sign
        // decides: any text that starts with it counts as current, whatever its iteration count,
        // and all other text as legacy.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("legacy") << legacyHash(QStringLiteral("1234")) << true;
        QTest::newRow("current") << QStringLiteral("pbkdf2$100000$a$b") << false;
        QTest::newRow("other count") << QStringLiteral("pbkdf2$5000$a$b") << false;
        QTest::newRow("bare prefix") << QStringLiteral("pbkdf2$") << false;
        QTest::newRow("prefix without dollar") << QStringLiteral("pbkdf2") << true;
    }
    void needsRehash()
    {
        QFETCH(QString, stored);
        QFETCH(bool, rehash);
        QCOMPARE(PinHasher::needsRehash(stored), rehash);
    }

    // A derivation that holds the event loop for its whole length.
    void loopRunsDuringVerify()
    {
        const QString stored =
            finish(PinHasher::hash(QStringLiteral("0000"))).value.value_or(QString());
        int turns = 0;
        QTimer ticker;
        // An interval of zero fires each time the loop comes round, so the counter shows how often
        // the derivation gave way.
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        ticker.start();
        auto outcome = start(PinHasher::verify(QStringLiteral("0000"), stored));
        // The coroutine must already have suspended when start returns; a derivation done in one
        // go would be finished here.
        QVERIFY(!outcome->done);
        QVERIFY(outcome->wait());
        ticker.stop();
        QVERIFY(outcome->value.value_or(false));
        // One turn per slice is the ideal. Half of that is enough, since timer events and slices
        // need not alternate exactly: 100 slices would call for at least 50 turns.
        QVERIFY2(turns >= PinHasher::kIterations / PinHasher::kStepsPerTurn / 2,
                 qPrintable(QString::number(turns)));
    }
};

ORVEL_TEST(TstPinHasher)
#include "tst_pin_hasher.moc"

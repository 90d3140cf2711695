#include "core/platform/data_protector.h"
#include "core/storage/secure_storage_codec.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstSecureStorageCrypto : public QObject
{
    Q_OBJECT
private slots:
    // A sealed value opens only under its own key and its own entry name, and any changed
    // byte is caught; the same value sealed twice never repeats (fresh nonce per write).
    void sealedValuesAuthenticate()
    {
        const QByteArray key = secureRandomBytes(32);
        const AesGcmBoxCodec codec(key);
        const AesGcmBoxCodec otherCodec(secureRandomBytes(32));
        const Json value = "refresh-token-value";
        const QString sealed = codec.encode(QStringLiteral("refresh_token"), value);

        QVERIFY(codec.decode(QStringLiteral("refresh_token"), sealed) == value);
        QVERIFY(sealed != codec.encode(QStringLiteral("refresh_token"), value));
        QVERIFY(!sealed.contains(QStringLiteral("refresh-token-value")));
        QVERIFY(!codec.opens(QStringLiteral("access_token"), sealed));
        QVERIFY(!otherCodec.opens(QStringLiteral("refresh_token"), sealed));

        QByteArray blob = QByteArray::fromBase64(sealed.toLatin1());
        for (const qsizetype at : {qsizetype(0), qsizetype(5), qsizetype(20), blob.size() - 1}) {
            QByteArray changed = blob;
            changed[at] = char(changed[at] ^ 0x01);
            QVERIFY_THROWS_EXCEPTION(SealedValueError,
                                     codec.decode(QStringLiteral("refresh_token"),
                                                  QString::fromLatin1(changed.toBase64())));
        }
        QVERIFY_THROWS_EXCEPTION(SealedValueError,
                                 codec.decode(QStringLiteral("k"), QStringLiteral("%%%")));
        QVERIFY_THROWS_EXCEPTION(
            SealedValueError,
            codec.decode(QStringLiteral("k"), QString::fromLatin1(blob.left(20).toBase64())));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AesGcmBoxCodec(QByteArray(31, 'k')));
    }

    // The key-file envelope round-trips and never has the 32-byte length of a bare key, for
    // any payload size; foreign or cut data is refused.
    void envelopeNeverLooksLikeABareKey()
    {
        using namespace data_envelope;
        for (int n = 0; n <= 64; ++n) {
            const QByteArray payload = secureRandomBytes(n);
            const QByteArray env = wrap(Method::WindowsDpapi, payload);
            QVERIFY2(env.size() != 32, qPrintable(QString::number(n)));
            const auto back = unwrap(env);
            QVERIFY(back);
            QCOMPARE(back->payload, payload);
            QCOMPARE(back->method, Method::WindowsDpapi);
            if (n > 0)
                QVERIFY(!unwrap(env.chopped(2)));
        }
        QVERIFY(!unwrap(secureRandomBytes(32)));
        QByteArray wrongVersion = wrap(Method::FilePermissionsOnly, "x");
        wrongVersion[4] = 9;
        QVERIFY(!unwrap(wrongVersion));
        QByteArray trailing = wrap(Method::FilePermissionsOnly, secureRandomBytes(32)) + "zz";
        QVERIFY(!unwrap(trailing));
    }

    // The platform protector unwraps what it wrapped and nothing else.
    void platformProtectorRoundTrip()
    {
        PlatformDataProtector protector;
        const QByteArray key = secureRandomBytes(32);
        const QByteArray protectedKey = protector.protect(key);
        QVERIFY(protectedKey.size() != 32);
        QCOMPARE(protector.unprotect(protectedKey), key);
        QCOMPARE(protector.unprotect(key), std::nullopt);
    }
};

ORVEL_TEST(TstSecureStorageCrypto)
#include "tst_secure_storage_crypto.moc"

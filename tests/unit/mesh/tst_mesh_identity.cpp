/*
 * Checks how a device's mesh identity is read, compared, stored and carried over. The PeerId tests
 * cover parsing from hex, the error kinds and the shortened text forms. The static key tests each
 * build a Vault, a complete secure store in its own temporary directory, plant an entry where
 * needed, call MeshStaticKey::loadOrCreate and then look at both the returned key and what the
 * store now holds. Many of them load a second time, since a key that was returned but not saved
 * would give the device a new identity at its next start.
 */
#include "core/crypto/crypto.h"
#include "core/platform/data_protector.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage_desktop.h"
#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_static_key.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/peer_id.h"
#include "support/fake_credential_store.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

// The encrypted store of one installation, over its own data directory.
struct Vault
{
    // Members are built in this order and destroyed in reverse: the keyring needs the clock, the
    // boxes need the directory, and storage refers to all of those before it. Moving one below its
    // user would hand out a reference to an object not yet built.
    TempDataDir dir;
    FakeClock clock;
    FakeCredentialStore keyring{clock};
    PlatformDataProtector protector;
    BoxStore boxes{dir.path()};
    SecureStorageDesktop storage{boxes, dir.path(), keyring, protector, clock};
    SecureStorageService service{storage};

    // Initialising is asynchronous and is driven by the fake clock; an empty result means it ended
    // without an error.
    Vault() { QCOMPARE(runOnFakeClock(clock, storage.initialize()), QString()); }
};

bool isLowerHex64(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(text).hasMatch();
}

} // namespace

class TstMeshIdentity : public QObject
{
    Q_OBJECT

private slots:
    // Reading identifiers from text: lengths, bad pairs, case; the exact error kinds and texts
    // the certificate and contact readers report.
    void peerIdFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("hash");
        const QString zeros(64, u'0');
        // All characters are valid hex here, so the refusal comes from the length alone, and the
        // message must give the real count.
        QTest::newRow("63 chars") << QString(63, u'a')
                                  << "argument:PeerId hex must be 64 chars, got 63" << QString()
                                  << 0;
        QTest::newRow("65 chars") << QString(65, u'a')
                                  << "argument:PeerId hex must be 64 chars, got 65" << QString()
                                  << 0;
        // 30 + 2 + 32 makes 64 characters, so the length check passes and the pair "0g" is what
        // fails.
        QTest::newRow("non-hex pair")
            << QString(30, u'0') + QStringLiteral("0g") + QString(32, u'0')
            << "format:" << QString() << 0;
        // A general number parser could take "-1" as a signed value; a pair must be two hex
        // digits.
        QTest::newRow("sign in a pair")
            << QString(62, u'0') + QStringLiteral("-1") << "format:" << QString() << 0;
        QTest::newRow("64 zeros") << zeros << QString() << zeros << 0;
        // Upper-case input comes back in lower case. The hash is pinned as a literal, so a changed
        // algorithm fails here even if equal identifiers still hash alike.
        QTest::newRow("upper case")
            << QString(64, u'F') << QString() << QString(64, u'f') << 766098944;
        // The length 32 is given explicitly because the data begins with a zero byte, which would
        // end a C string at once. The 32 bytes all differ, so a wrong order shows up in the hex.
        QTest::newRow("counting bytes")
            << QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(
                                                  "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"
                                                  "\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15"
                                                  "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"),
                                              32)
                                       .toHex()
                                       .toUpper())
            << QString()
            << QStringLiteral("000102030405060708090a0b0c0d0e0f"
                              "101112131415161718191a1b1c1d1e1f")
            << 131194896;
    }
    void peerIdFromHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QString, hex);
        QFETCH(int, hash);
        if (!error.isEmpty()) {
            QString got;
            try {
                PeerId::fromHex(text);
                // Reached only if fromHex returns; no row expects this text, so a missing
                // exception fails the comparison.
                got = QStringLiteral("no error");
            } catch (const MeshArgumentError &e) {
                got = QStringLiteral("argument:") + QString::fromUtf8(e.what());
            } catch (const MeshFormatError &) {
                // Just the kind of error is compared here, while argument errors are compared with
                // their full message.
                got = QStringLiteral("format:");
            }
            QCOMPARE(got, error);
            return;
        }
        const PeerId id = PeerId::fromHex(text);
        QCOMPARE(id.toHex(), hex);
        QCOMPARE(id.hashCode(), hash);
        QCOMPARE(PeerId::fromHex(id.toHex()), id);
        // The short forms are cut from the hex text: 16 digits are the first 8 bytes, and the log
        // form's 12 digits are the first 6.
        QCOMPARE(id.shortPrefix(), hex.left(16));
        QCOMPARE(id.toString(), QStringLiteral("PeerId(") + hex.left(16) + QStringLiteral("...)"));
        QCOMPARE(id.logForm(), hex.left(12) + QStringLiteral("..."));
    }

    // The identifier owns its bytes and compares by value; wrong sizes are refused with the
    // count given.
    void peerIdBytes()
    {
        QByteArray buffer(32, '\x05');
        const PeerId a(buffer);
        // Changes the source after construction; an identifier that merely pointed into the buffer
        // would now begin with 'x'.
        buffer[0] = 'x';
        QCOMPARE(a.toBytes(), QByteArray(32, '\x05'));
        const PeerId b(QByteArray(32, '\x05'));
        QCOMPARE(a, b);
        QCOMPARE(a.hashCode(), b.hashCode());
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == PeerId(buffer)));
        // No bytes at all, then one too few and one too many around the required 32.
        for (int size : {0, 31, 33}) {
            try {
                PeerId id{QByteArray(size, '\0')};
                QFAIL("accepted a key of the wrong size");
            } catch (const MeshArgumentError &e) {
                QCOMPARE(QString::fromUtf8(e.what()),
                         QStringLiteral("PeerId requires 32 bytes, got %1").arg(size));
            }
        }
    }

    // Made once and kept: the same key pair from a second start of the same store; stored as
    // lowercase hex under its key and never logged.
    void staticKeyMadeOnceAndKept()
    {
        Vault vault;
        // Created before the first loadOrCreate, so the lines logged while the key is made are
        // among those searched below.
        LogCapture logs;
        const MeshStaticKey first = MeshStaticKey::loadOrCreate(vault.service);
        // A missing entry turns into an empty string, which fails the hex check below instead of
        // reading an empty optional.
        const QString stored = vault.service.read(MeshStaticKey::kSecureKey).value_or(QString());
        QVERIFY(isLowerHex64(stored));
        QCOMPARE(QByteArray::fromHex(stored.toLatin1()), first.privateKey());
        // The stored 64 digits are only the 32-byte private key; the public key has to follow from
        // it by X25519.
        QCOMPARE(first.publicKey(), crypto::x25519PublicKey(first.privateKey()));
        const MeshStaticKey second = MeshStaticKey::loadOrCreate(vault.service);
        QCOMPARE(second.privateKey(), first.privateKey());
        QCOMPARE(second.peerId(), first.peerId());
        // The private key must not appear in either case. The public key is searched for as well,
        // in the lower case that toHex writes.
        for (const QString &line : logs.messages()) {
            QVERIFY(!line.contains(stored, Qt::CaseInsensitive));
            QVERIFY(!line.contains(first.publicKey().toHex()));
        }
        // A different installation gets a different identity.
        Vault other;
        QVERIFY(MeshStaticKey::loadOrCreate(other.service).peerId() != first.peerId());
    }

    // A stored value that is not a key is replaced by a fresh key pair, and the replacement is
    // what is read from then on.
    void staticKeyBadValueReplaced_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("63 hex") << QString(63, u'a');
        QTest::newRow("65 hex") << QString(65, u'a');
        // The length is right at 64, so only a check of the characters can refuse this value.
        QTest::newRow("non-hex character") << QString(63, u'a') + u'z';
        // 32 bytes are 44 characters in Base64. That form is read under the legacy name, not under
        // this one.
        QTest::newRow("base64 of a key") << QString::fromLatin1(QByteArray(32, '\x11').toBase64());
    }
    void staticKeyBadValueReplaced()
    {
        QFETCH(QString, value);
        Vault vault;
        // The bad value has to be in place before loadOrCreate runs, as that call decides between
        // reading and replacing.
        vault.service.write(MeshStaticKey::kSecureKey, value);
        const MeshStaticKey key = MeshStaticKey::loadOrCreate(vault.service);
        const QString stored = vault.service.read(MeshStaticKey::kSecureKey).value_or(QString());
        QVERIFY(isLowerHex64(stored));
        QCOMPARE(QByteArray::fromHex(stored.toLatin1()), key.privateKey());
        // A replacement that was returned but not saved would produce yet another identity here.
        QCOMPARE(MeshStaticKey::loadOrCreate(vault.service).peerId(), key.peerId());
    }

    // Upper-case hex is still the device's key (read, not replaced).
    void staticKeyUpperCaseKept()
    {
        Vault vault;
        // The byte 0xab is written with letters only, so changing the case changes every digit of
        // the stored text.
        const QByteArray privateKey(32, '\xab');
        vault.service.write(MeshStaticKey::kSecureKey,
                            QString::fromLatin1(privateKey.toHex().toUpper()));
        // Reading only lower case would generate a new key here and lose the device's identity.
        QCOMPARE(MeshStaticKey::loadOrCreate(vault.service).privateKey(), privateKey);
    }

    // A device of an earlier build keeps its identity: the Base64 key under the old name is
    // carried over once and the old entry removed; an unusable old value is dropped.
    void staticKeyLegacyCarriedOver()
    {
        Vault vault;
        const QByteArray legacyKey(32, '\x42');
        vault.service.write(MeshStaticKey::kLegacySecureKey,
                            QString::fromLatin1(legacyKey.toBase64()));
        const MeshStaticKey key = MeshStaticKey::loadOrCreate(vault.service);
        QCOMPARE(key.privateKey(), legacyKey);
        // Carrying over also changes the encoding: 32 bytes of 0x42, stored as Base64, become "42"
        // repeated 32 times.
        QCOMPARE(vault.service.read(MeshStaticKey::kSecureKey),
                 std::optional<QString>(QString::fromLatin1(legacyKey.toHex())));
        QVERIFY(!vault.service.read(MeshStaticKey::kLegacySecureKey));
        // The old entry is gone by now, so this load has to work from the new entry alone.
        QCOMPARE(MeshStaticKey::loadOrCreate(vault.service).privateKey(), legacyKey);

        Vault broken;
        // The space and the exclamation mark lie outside the Base64 alphabet.
        broken.service.write(MeshStaticKey::kLegacySecureKey, QStringLiteral("not base64 !"));
        const MeshStaticKey fresh = MeshStaticKey::loadOrCreate(broken.service);
        QCOMPARE(fresh.privateKey().size(), 32);
        QVERIFY(!broken.service.read(MeshStaticKey::kLegacySecureKey));

        // A current key wins over a leftover old entry, which goes.
        Vault both;
        // Its bytes differ from those of legacyKey, so the result shows which of the two entries
        // was used.
        const QByteArray current(32, '\x07');
        both.service.write(MeshStaticKey::kSecureKey, QString::fromLatin1(current.toHex()));
        both.service.write(MeshStaticKey::kLegacySecureKey,
                           QString::fromLatin1(legacyKey.toBase64()));
        QCOMPARE(MeshStaticKey::loadOrCreate(both.service).privateKey(), current);
        QVERIFY(!both.service.read(MeshStaticKey::kLegacySecureKey));
    }
};

ORVEL_TEST(TstMeshIdentity)
#include "tst_mesh_identity.moc"

/*
 * Checks the crypto wrappers against published vectors and against altered inputs they must
 * refuse. A single table feeds all primitives through four generic byte columns; the test body
 * picks the wrapper by name and passes the columns in the order it takes them. The expected column
 * holds either output bytes or a marker word for a refusal or a verdict. A second test runs
 * several messages through one cipher object, with a failed open among them.
 */
#include "core/crypto/crypto.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

namespace {

// fromHex skips characters that are not hex digits, so a mistyped vector yields other bytes
// instead of an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Works on its own copy, so the shared constants stay intact. bit counts from the least
// significant: 0x91 with bit 7 flipped becomes 0x11. index must lie inside the array.
QByteArray flipBit(QByteArray bytes, int index, int bit = 0)
{
    bytes[index] = char(bytes[index] ^ (1 << bit));
    return bytes;
}

// The end is exclusive: range(1, 26) gives 25 bytes, 0x01 to 0x19, and range(0xb0, 0x100) gives 80
// bytes ending in 0xff.
QByteArray range(int from, int to)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out.append(char(i));
    return out;
}

// RFC 8439 2.8.2
const QByteArray kAeadKey = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const QByteArray kAeadNonce = hex("070000004041424344454647");
const QByteArray kAeadAad = hex("50515253c0c1c2c3c4c5c6c7");
const QByteArray kAeadPlain = QByteArrayLiteral(
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.");
// Ciphertext followed directly by the 16-byte tag: 114 bytes of plaintext make 130 bytes here. The
// last literal line is the tag, which is why the tag row below flips a bit in the final byte.
const QByteArray kAeadSealed =
    hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
        "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
        "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");

// RFC 7748 6.1
const QByteArray kAlicePrivate =
    hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray kAlicePublic =
    hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray kBobPrivate =
    hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QByteArray kBobPublic =
    hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
// Both sides must arrive at this value: Alice's private key with Bob's public key, and the
// reverse.
const QByteArray kShared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

// RFC 8032 7.1
const QByteArray kEdPublic1 =
    hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// An Ed25519 signature is 64 bytes, R in the first 32 and S in the last 32, so the index given to
// flipBit decides which half is damaged.
const QByteArray kEdSig1 =
    hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
        "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
const QByteArray kEdPublic2 =
    hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const QByteArray kEdSig2 =
    hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
        "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
const QByteArray kEdPublic3 =
    hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
const QByteArray kEdSig3 =
    hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
        "984dc6594a7c15e9716ed28dc027beceea1ec40a");

} // namespace

class TstMeshCrypto : public QObject
{
    Q_OBJECT

private slots:
    // The RFCs' own vectors through every wrapper: a wrong parameter (nonce layout, salt
    // handling, key clamping, tag placement) or a check that lets altered input through.
    void rfcVectors_data()
    {
        // What a to d mean depends on the primitive. x25519 takes private key and public key; seal
        // and open take key, nonce, text and associated data; hmac takes key and message; hkdf
        // takes input key, salt and info; ed25519 takes public key, message and signature.
        QTest::addColumn<QString>("primitive");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QByteArray>("c");
        QTest::addColumn<QByteArray>("d");
        QTest::addColumn<QByteArray>("expected");
        // Fills columns that a primitive does not read, but in the empty salt row it is real input
        // for both salt and info.
        const QByteArray none;
        // A marker, not output: at 7 bytes it cannot be mistaken for a 32-byte shared secret or
        // the 114-byte plaintext.
        const QByteArray refused = "refused";
        // The scalar is not clamped in advance. Its first byte 0xa5 must be used as 0xa0 and its
        // last byte 0xc4 as 0x44, so a wrapper that skips clamping gets another result.
        QTest::newRow("7748 5.2 #1") << "x25519"
                                     << hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a"
                                            "2244ba449ac4")
                                     << hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a9"
                                            "03a6d0ab1c4c")
                                     << none << none
                                     << hex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4"
                                            "075577a28552");
        // The last byte of the point is 0x93, with the top bit set. X25519 ignores that bit and
        // reads 0x13, so this row fails if the bit is kept.
        QTest::newRow("7748 5.2 #2") << "x25519"
                                     << hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4"
                                            "169e7918ba0d")
                                     << hex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4c"
                                            "d549c715a493")
                                     << none << none
                                     << hex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8"
                                            "f7647aac7957");
        QTest::newRow("7748 6.1 alice public")
            << "x25519-public" << kAlicePrivate << none << none << none << kAlicePublic;
        QTest::newRow("7748 6.1 bob public")
            << "x25519-public" << kBobPrivate << none << none << none << kBobPublic;
        QTest::newRow("7748 6.1 alice shared")
            << "x25519" << kAlicePrivate << kBobPublic << none << none << kShared;
        QTest::newRow("7748 6.1 bob shared")
            << "x25519" << kBobPrivate << kAlicePublic << none << none << kShared;
        QTest::newRow("low-order point 0")
            << "x25519" << kAlicePrivate << QByteArray(32, '\0') << none << none << refused;
        // Coordinates are little-endian, so the leading 1 byte means u = 1. Clamped scalars are
        // multiples of 8, which sends such a point to an all-zero secret whatever the private key;
        // the wrapper must throw instead of returning it.
        QTest::newRow("low-order point 1")
            << "x25519" << kAlicePrivate << QByteArray(1, '\1') + QByteArray(31, '\0') << none
            << none << refused;

        QTest::newRow("8439 2.8.2 seal")
            << "seal" << kAeadKey << kAeadNonce << kAeadPlain << kAeadAad << kAeadSealed;
        QTest::newRow("8439 2.8.2 open")
            << "open" << kAeadKey << kAeadNonce << kAeadSealed << kAeadAad << kAeadPlain;
        // Damages the very last bit range of the tag, so a comparison that stops short of 16 bytes
        // would be caught.
        QTest::newRow("8439 flipped tag bit")
            << "open" << kAeadKey << kAeadNonce << flipBit(kAeadSealed, kAeadSealed.size() - 1, 7)
            << kAeadAad << refused;
        // The tag is left as it was; the first ciphertext byte goes from 0xd3 to 0xd2, and open
        // must refuse before handing out plaintext.
        QTest::newRow("8439 flipped ciphertext bit")
            << "open" << kAeadKey << kAeadNonce << flipBit(kAeadSealed, 0) << kAeadAad << refused;
        // The associated data is not part of the sealed bytes, yet the tag covers it: changing its
        // last byte from 0xc7 to 0xc6 must be enough for a refusal.
        QTest::newRow("8439 other associated data")
            << "open" << kAeadKey << kAeadNonce << kAeadSealed << flipBit(kAeadAad, 11) << refused;

        QTest::newRow("4231 #1") << "hmac" << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                 << none << none
                                 << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c"
                                        "2e32cff7");
        QTest::newRow("4231 #2") << "hmac" << QByteArray("Jefe")
                                 << QByteArray("what do ya want for nothing?") << none << none
                                 << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b9"
                                        "64ec3843");
        QTest::newRow("4231 #3") << "hmac" << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                                 << none << none
                                 << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514"
                                        "ced565fe");
        QTest::newRow("4231 #4") << "hmac" << range(1, 26) << QByteArray(50, '\xcd') << none << none
                                 << hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff4"
                                        "6729665b");

        // The 42 bytes expected need two SHA-256 blocks, 32 + 10, so the second one is cut short.
        QTest::newRow("5869 A.1") << "hkdf" << QByteArray(22, '\x0b') << range(0, 13)
                                  << range(0xf0, 0xfa) << none
                                  << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56"
                                         "ecc4c5bf34007208d5b887185865");
        // The 80-byte salt is longer than HMAC's 64-byte block and so is hashed first. The output
        // of 82 bytes takes three blocks, 32 + 32 + 18.
        QTest::newRow("5869 A.2") << "hkdf" << range(0, 0x50) << range(0x60, 0xb0)
                                  << range(0xb0, 0x100) << none
                                  << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c1"
                                         "9afa97c59045a99cac78272"
                                         "71cb41c65e590e09da3275600c2f09b8367793a9aca3db71cc30c5817"
                                         "9ec3e87c14c01d5c1f3434f"
                                         "1d87");
        QTest::newRow("5869 A.3 empty salt")
            << "hkdf" << QByteArray(22, '\x0b') << none << none << none
            << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b6"
                   "1a96c8");

        // The empty message belongs to this vector; it is not an unused column.
        QTest::newRow("8032 #1") << "ed25519" << kEdPublic1 << QByteArray() << kEdSig1 << none
                                 << QByteArray("valid");
        QTest::newRow("8032 #2") << "ed25519" << kEdPublic2 << hex("72") << kEdSig2 << none
                                 << QByteArray("valid");
        QTest::newRow("8032 #3") << "ed25519" << kEdPublic3 << hex("af82") << kEdSig3 << none
                                 << QByteArray("valid");
        QTest::newRow("8032 #2 message bit")
            << "ed25519" << kEdPublic2 << hex("73") << kEdSig2 << none << QByteArray("invalid");
        QTest::newRow("8032 #3 message bit")
            << "ed25519" << kEdPublic3 << hex("af83") << kEdSig3 << none << QByteArray("invalid");
        // Index 5 lies in R.
        QTest::newRow("8032 #1 signature bit")
            << "ed25519" << kEdPublic1 << QByteArray() << flipBit(kEdSig1, 5) << none
            << QByteArray("invalid");
        // Index 40 lies in S, the half that the row above leaves untouched.
        QTest::newRow("8032 #3 signature S bit")
            << "ed25519" << kEdPublic3 << hex("af82") << flipBit(kEdSig3, 40) << none
            << QByteArray("invalid");
        // Key, message and signature are each well formed; only the pairing is wrong.
        QTest::newRow("8032 #1 under key #2")
            << "ed25519" << kEdPublic2 << QByteArray() << kEdSig1 << none << QByteArray("invalid");
        // One byte short of 64. The verdict is compared as a return value, so the wrapper has to
        // answer false here, not throw.
        QTest::newRow("8032 short signature") << "ed25519" << kEdPublic1 << QByteArray()
                                              << kEdSig1.left(63) << none << QByteArray("invalid");
    }
    void rfcVectors()
    {
        QFETCH(QString, primitive);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(QByteArray, c);
        QFETCH(QByteArray, d);
        QFETCH(QByteArray, expected);
        // Only x25519 and open have refused rows; the other branches do not look at this flag.
        const bool refused = expected == "refused";
        if (primitive == u"x25519-public") {
            QCOMPARE(crypto::x25519PublicKey(a).toHex(), expected.toHex());
        } else if (primitive == u"x25519") {
            if (refused)
                QVERIFY_THROWS_EXCEPTION(crypto::CryptoError, crypto::x25519SharedSecret(a, b));
            else
                QCOMPARE(crypto::x25519SharedSecret(a, b).toHex(), expected.toHex());
        } else if (primitive == u"seal") {
            QCOMPARE(crypto::chacha20Poly1305Seal(a, b, c, d).toHex(), expected.toHex());
        } else if (primitive == u"open") {
            // A bad tag must surface as AuthenticationError, while the x25519 branch asks for
            // CryptoError. An unrelated exception type fails the row.
            if (refused)
                QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError,
                                         crypto::chacha20Poly1305Open(a, b, c, d));
            else
                QCOMPARE(crypto::chacha20Poly1305Open(a, b, c, d), expected);
        } else if (primitive == u"hmac") {
            QCOMPARE(crypto::hmacSha256(a, b).toHex(), expected.toHex());
        } else if (primitive == u"hkdf") {
            // The output length is an input to HKDF and is taken from the expected bytes, 42 or 82
            // in this table.
            QCOMPARE(crypto::hkdfSha256(a, b, c, int(expected.size())).toHex(), expected.toHex());
        } else if (primitive == u"ed25519") {
            // The wrapper takes the message first and the key second, the reverse of the table's
            // columns, hence b before a.
            QCOMPARE(crypto::ed25519Verify(b, a, c), expected == "valid");
        } else {
            // Keeps a misspelt primitive name in a row from passing without any check.
            QFAIL("unknown primitive");
        }
    }

    // One cipher object seals and opens many messages: state left over from an earlier
    // message (a failed tag check included) must not reach the next one.
    void cipherContextReusedAcrossMessages()
    {
        crypto::ChaCha20Poly1305 cipher(kAeadKey);
        QCOMPARE(cipher.seal(kAeadNonce, kAeadPlain, kAeadAad), kAeadSealed);
        // The last nonce byte goes from 0x47 to 0x46.
        const QByteArray nonce2 = flipBit(kAeadNonce, 11);
        const QByteArray second = cipher.seal(nonce2, QByteArray("short"), {});
        // The one-shot call starts from a fresh state and so serves as the reference. Associated
        // data or a length left over from the first, longer message would change the ciphertext or
        // tag.
        QCOMPARE(second, crypto::chacha20Poly1305Seal(kAeadKey, nonce2, "short"));
        // An empty message seals to the tag alone.
        QCOMPARE(cipher.seal(kAeadNonce, {}, {}).size(), crypto::kAeadTagBytes);
        // The refusal comes right before a valid open with the same nonce, so that a context left
        // unusable by the failed tag check shows up in the next line.
        QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError,
                                 cipher.open(kAeadNonce, flipBit(kAeadSealed, 3), kAeadAad));
        QCOMPARE(cipher.open(kAeadNonce, kAeadSealed, kAeadAad), kAeadPlain);
        // Goes back to the other nonce after the long message, so each open has to set its own
        // nonce anew.
        QCOMPARE(cipher.open(nonce2, second), QByteArray("short"));
        // SHA-256 of two parts is the hash of their concatenation.
        QCOMPARE(crypto::sha256("ab", "c").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(crypto::randomBytes(32).size(), 32);
        // Two honest 32-byte draws match with a chance of 1 in 2^256, so equality here means the
        // generator repeats itself.
        QVERIFY(crypto::randomBytes(32) != crypto::randomBytes(32));
    }
};

ORVEL_TEST(TstMeshCrypto)
#include "tst_mesh_crypto.moc"

/*
 * Checks the IK handshake and the transport sessions built from it, against fixed vectors and
 * against fresh key pairs. Two handshake objects run in one process: the bytes one side writes are
 * handed straight to the other side's read, then both finalize and their results become sessions.
 * Message order matters throughout, because each step mixes into state that the next one depends
 * on. The failure cases compare exception type and text together, then confirm that a failed
 * handshake cannot continue or that a session's counter has not moved.
 */
#include "core/crypto/crypto.h"
#include "core/utils/json.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/noise.h"
#include "support/test_registry.h"

#include <QFile>
#include <QTest>
#include <functional>

using namespace orvel;
using namespace orvel::mesh;

namespace {

// Copies the whole fixed-size key, zero bytes included, so that keys can be compared and printed
// with QCOMPARE like other byte arrays.
QByteArray bytesOf(const NoiseKey &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()));
}

// A missing key or a value that is not a string throws from the JSON library, so a malformed
// vector stops the test instead of comparing empty bytes.
QByteArray hexAt(const Json &object, const char *key)
{
    return QByteArray::fromHex(QByteArray::fromStdString(object.at(key).get<std::string>()));
}

struct Party
{
    QByteArray privateKey;
    QByteArray publicKey;
    static Party make()
    {
        // The public half is derived from the private one and can only be filled in once that
        // exists, so it starts out empty here.
        Party p{crypto::x25519GeneratePrivateKey(), {}};
        p.publicKey = crypto::x25519PublicKey(p.privateKey);
        return p;
    }
};

// An initiator and a responder of fresh key pairs, with empty prologue and payloads.
struct Pair
{
    Party initiatorKeys = Party::make();
    Party responderKeys = Party::make();
    NoiseIKHandshake initiator;
    NoiseIKHandshake responder;

    Pair()
    {
        // In the IK pattern the initiator must know the responder's static key beforehand. The
        // responder is given no peer key and learns it from message 1.
        initiator.startInitiator(initiatorKeys.privateKey, initiatorKeys.publicKey, {},
                                 responderKeys.publicKey);
        responder.startResponder({}, responderKeys.privateKey, responderKeys.publicKey);
    }
    // Both messages; the sessions of both sides.
    std::pair<std::unique_ptr<NoiseSession>, std::unique_ptr<NoiseSession>> finish()
    {
        // Each read needs the bytes of the write nested inside it, and the responder can answer
        // only after message 1 has been read, so these two lines cannot be swapped.
        responder.readMessage1(initiator.writeMessage1());
        initiator.readMessage2(responder.writeMessage2());
        return {NoiseSession::forInitiator(initiator.finalizeWithHash()),
                NoiseSession::forResponder(responder.finalizeWithHash())};
    }
};

// Runs the step and turns its outcome into text. Only an exception of type E gives its bare
// message; another standard exception gets a prefix and a normal return gives "no exception".
// Comparing the result with the expected message therefore checks type and text at once.
template <typename E> QString failure(const std::function<void()> &step)
{
    try {
        step();
    } catch (const E &e) {
        // E is caught ahead of std::exception because the first matching handler wins; in the
        // other order each E would be reported as "other exception".
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("other exception: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no exception");
}

// Works on its own copy, so the caller's message stays intact. The index must lie within the
// array. XOR with 0x10 changes exactly one bit, for example 0x01 becomes 0x11.
QByteArray noiseFlipBit(QByteArray bytes, int index)
{
    bytes[index] = char(bytes[index] ^ 0x10);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Because the Q_OBJECT class is defined in a source file, its moc output
// has to be included at the end.
class TstNoise : public QObject
{
    Q_OBJECT

private slots:
    // The published vectors: any deviation from the Noise rules (hash order, HKDF, nonce
    // layout, associated data, key split or direction) changes some byte.
    void publishedVectors()
    {
        QFile file(QStringLiteral(ORVEL_MESH_TEST_DATA "/noise/IK_25519_ChaChaPoly_SHA256.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<Json> doc = parseJson(file.readAll());
        // A failed QVERIFY returns from the slot, so the loop below is not reached without a
        // parsed document.
        QVERIFY(doc && doc->contains("vectors"));
        int ran = 0;
        for (const Json &v : doc->at("vectors")) {
            QCOMPARE(v.at("protocol_name").get<std::string>(), std::string(kNoiseProtocolName));
            const QByteArray initStatic = hexAt(v, "init_static");
            const QByteArray respStatic = hexAt(v, "resp_static");
            const QByteArray initEphemeral = hexAt(v, "init_ephemeral");
            const QByteArray respEphemeral = hexAt(v, "resp_ephemeral");
            // The vectors' cipher texts depend on their ephemeral keys, so each side gets a
            // callback returning the listed key in place of a random one.
            NoiseIKHandshake initiator([initEphemeral] { return initEphemeral; });
            NoiseIKHandshake responder([respEphemeral] { return respEphemeral; });
            initiator.startInitiator(initStatic, crypto::x25519PublicKey(initStatic),
                                     hexAt(v, "init_prologue"), hexAt(v, "init_remote_static"));
            // Both sides must mix the same prologue or authentication fails, so a vector without
            // one for the responder reuses the initiator's.
            const QByteArray respPrologue =
                v.contains("resp_prologue") ? hexAt(v, "resp_prologue") : hexAt(v, "init_prologue");
            responder.startResponder(respPrologue, respStatic, crypto::x25519PublicKey(respStatic));

            const Json &messages = v.at("messages");
            QVERIFY(messages.size() >= 2);
            // Compared as hex so that a mismatch prints readable bytes. The responder below reads
            // the vector's cipher text, not this output, so each direction is checked against the
            // vector itself.
            QCOMPARE(initiator.writeMessage1(hexAt(messages[0], "payload")).toHex(),
                     hexAt(messages[0], "ciphertext").toHex());
            QCOMPARE(responder.readMessage1(hexAt(messages[0], "ciphertext")),
                     hexAt(messages[0], "payload"));
            QCOMPARE(responder.remoteStaticKey()->toBytes(), crypto::x25519PublicKey(initStatic));
            QCOMPARE(responder.writeMessage2(hexAt(messages[1], "payload")).toHex(),
                     hexAt(messages[1], "ciphertext").toHex());
            QCOMPARE(initiator.readMessage2(hexAt(messages[1], "ciphertext")),
                     hexAt(messages[1], "payload"));

            const NoiseHandshakeResult i = initiator.finalizeWithHash();
            const NoiseHandshakeResult r = responder.finalizeWithHash();
            QCOMPARE(bytesOf(i.handshakeHash).toHex(), hexAt(v, "handshake_hash").toHex());
            QCOMPARE(bytesOf(r.handshakeHash).toHex(), hexAt(v, "handshake_hash").toHex());
            auto initSession = NoiseSession::forInitiator(i);
            auto respSession = NoiseSession::forResponder(r);
            for (std::size_t n = 2; n < messages.size(); ++n) {
                // Messages 0 and 1 were the handshake. Transport messages alternate from there: n
                // = 2 comes from the initiator, n = 3 from the responder, and so on.
                const bool fromInitiator = n % 2 == 0;
                NoiseSession &sender = fromInitiator ? *initSession : *respSession;
                NoiseSession &receiver = fromInitiator ? *respSession : *initSession;
                const QByteArray payload = hexAt(messages[n], "payload");
                const QByteArray ciphertext = hexAt(messages[n], "ciphertext");
                // Each message is encrypted once and decrypted once in listed order, which keeps
                // the sender's and receiver's counters in step for that direction.
                QCOMPARE(sender.encrypt(payload).toHex(), ciphertext.toHex());
                QCOMPARE(receiver.decrypt(ciphertext), payload);
            }
            ++ran;
        }
        // An empty vector list would skip the loop and pass without having checked anything.
        QVERIFY(ran > 0);
    }

    // With the messaging service's empty prologue and payloads: the sizes peers expect and one
    // shared result on both sides.
    void handshakeSizesAndAgreement()
    {
        Pair pair;
        const QByteArray m1 = pair.initiator.writeMessage1();
        // 32 bytes of ephemeral key, 48 of encrypted static key (32 plus a 16-byte tag) and a
        // 16-byte tag for the empty payload make 96.
        QCOMPARE(m1.size(), 96);
        QCOMPARE(pair.responder.readMessage1(m1), QByteArray());
        const QByteArray m2 = pair.responder.writeMessage2();
        // The responder's static key is already known to the peer, so only the 32-byte ephemeral
        // key and the 16-byte payload tag are sent.
        QCOMPARE(m2.size(), 48);
        QCOMPARE(pair.initiator.readMessage2(m2), QByteArray());
        const NoiseHandshakeResult a = pair.initiator.finalizeWithHash();
        const NoiseHandshakeResult b = pair.responder.finalizeWithHash();
        QCOMPARE(bytesOf(a.k1), bytesOf(b.k1));
        QCOMPARE(bytesOf(a.k2), bytesOf(b.k2));
        QCOMPARE(bytesOf(a.handshakeHash), bytesOf(b.handshakeHash));
        QVERIFY(bytesOf(a.k1) != bytesOf(a.k2));
        QCOMPARE(pair.responder.remoteStaticKey()->toBytes(), pair.initiatorKeys.publicKey);
        // The ephemeral keys come from the secure random source: two handshakes differ.
        Pair other;
        // The first 32 bytes are the ephemeral public key, sent in the clear.
        QVERIFY(other.initiator.writeMessage1().left(32) != m1.left(32));
    }

    // Wrong role and short messages fail with the exact texts and error kinds, the role first.
    void misuse_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("msg1 95 bytes") << "readMessage1" << 95 << "format"
                                       << "IK msg1 too short: 95 < 96";
        QTest::newRow("msg1 empty") << "readMessage1" << 0 << "format"
                                    << "IK msg1 too short: 0 < 96";
        QTest::newRow("msg2 47 bytes") << "readMessage2" << 47 << "format"
                                       << "IK msg2 too short: 47 < 48";
        // Ten bytes would also be too short, so getting the role message shows that the role is
        // checked before the length.
        QTest::newRow("read msg1 on initiator, short")
            << "readMessage1 on initiator" << 10 << "state"
            << "readMessage1 called on initiator";
        QTest::newRow("read msg2 on responder, short")
            << "readMessage2 on responder" << 10 << "state"
            << "readMessage2 called on responder";
        QTest::newRow("write msg1 on responder") << "writeMessage1 on responder" << 0 << "state"
                                                 << "writeMessage1 called on responder";
        QTest::newRow("write msg2 on initiator") << "writeMessage2 on initiator" << 0 << "state"
                                                 << "writeMessage2 called on initiator";
    }
    void misuse()
    {
        QFETCH(QString, call);
        QFETCH(int, size);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Pair pair;
        // Message 2 is only due once message 1 has been written; this step brings the initiator
        // there, so that the length is what gets refused.
        if (call == u"readMessage2")
            pair.initiator.writeMessage1();
        const QByteArray bytes(size, '\x01');
        // The lambdas capture by reference, which holds because the step runs before this
        // function's locals go away.
        std::function<void()> step;
        if (call == u"readMessage1")
            step = [&] { pair.responder.readMessage1(bytes); };
        else if (call == u"readMessage2")
            step = [&] { pair.initiator.readMessage2(bytes); };
        else if (call == u"readMessage1 on initiator")
            step = [&] { pair.initiator.readMessage1(bytes); };
        else if (call == u"readMessage2 on responder")
            step = [&] { pair.responder.readMessage2(bytes); };
        else if (call == u"writeMessage1 on responder")
            step = [&] { pair.responder.writeMessage1(); };
        else
            step = [&] { pair.initiator.writeMessage2(); };
        // If the step throws the wrong kind, the text comes back with the "other exception" prefix
        // and the comparison fails.
        const QString got =
            kind == u"format" ? failure<MeshFormatError>(step) : failure<MeshStateError>(step);
        QCOMPARE(got, message);
    }

    // A message 1 altered anywhere, or sent to another responder, never authenticates; the
    // failed handshake refuses to go on.
    void message1Tampering_data()
    {
        // Offsets into the 96 bytes of message 1: 0 to 31 the ephemeral key, 32 to 63 the
        // encrypted static key, 64 to 79 its tag, 80 to 95 the payload tag. A value of -1 leaves
        // the message unaltered.
        QTest::addColumn<int>("byte");
        QTest::addColumn<bool>("otherResponder");
        QTest::newRow("ephemeral key") << 3 << false;
        QTest::newRow("ephemeral key, last byte") << 31 << false;
        QTest::newRow("encrypted static key") << 40 << false;
        QTest::newRow("static key tag") << 70 << false;
        QTest::newRow("payload tag") << 95 << false;
        QTest::newRow("responder with another static key") << -1 << true;
    }
    void message1Tampering()
    {
        QFETCH(int, byte);
        QFETCH(bool, otherResponder);
        Pair pair;
        QByteArray m1 = pair.initiator.writeMessage1();
        if (byte >= 0)
            m1 = noiseFlipBit(m1, byte);
        const Party stranger = Party::make();
        NoiseIKHandshake other;
        other.startResponder({}, stranger.privateKey, stranger.publicKey);
        NoiseIKHandshake &responder = otherResponder ? other : pair.responder;
        // With byte 95 flipped the static key has already decrypted and only the payload tag
        // fails, which is why that row is left out of the peer check below.
        QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError, responder.readMessage1(m1));
        // The static key never decrypted, so the responder learnt no peer.
        if (byte < 80)
            QVERIFY(!responder.remoteStaticKey());
        QVERIFY_THROWS_EXCEPTION(MeshStateError, responder.writeMessage2());
    }

    // A message 2 altered in its ephemeral key or its tag fails on the initiator.
    void message2Tampering()
    {
        // Bytes 0 and 20 fall in the ephemeral key and byte 47 is the last of the tag, which
        // covers 32 to 47.
        for (int byte : {0, 20, 47}) {
            Pair pair;
            pair.responder.readMessage1(pair.initiator.writeMessage1());
            const QByteArray m2 = noiseFlipBit(pair.responder.writeMessage2(), byte);
            QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError, pair.initiator.readMessage2(m2));
            // The failed read must not leave keys behind that a session could be built from.
            QVERIFY_THROWS_EXCEPTION(MeshStateError, pair.initiator.finalizeWithHash());
        }
    }

    // The symmetric state's own checks: a cipher text shorter than a tag once a key is mixed,
    // and the protocol name padded (not hashed) into h.
    void symmetricState()
    {
        NoiseSymmetricState state;
        state.initializeSymmetric();
        // bytesOf keeps all bytes of the hash, so this equality holds only when the name fills it
        // exactly with no padding left over.
        QCOMPARE(bytesOf(state.handshakeHash()), QByteArray(kNoiseProtocolName));
        // No key has been mixed in yet, so the text passes through unchanged.
        QCOMPARE(state.decryptAndHash("abc"), QByteArray("abc"));
        state.mixKey(QByteArray(32, '\x07'));
        const QString got = failure<MeshFormatError>([&] { state.decryptAndHash("short"); });
        QCOMPARE(got, QStringLiteral("ciphertext too short for Poly1305 tag"));
        // The short input was refused before a nonce was used up. Sealing empty text next yields
        // just the 16-byte tag and moves the nonce to 1.
        QCOMPARE(state.nonce(), 0u);
        QCOMPARE(state.encryptAndHash({}).size(), 16);
        QCOMPARE(state.nonce(), 1u);
    }

    // Transport messages: sizes, nonce layout, keys in their directions, replays and short
    // input refused with the counter left as it was.
    void session()
    {
        Pair pair;
        auto [initiator, responder] = pair.finish();
        // Finalizing again after finish() is expected to give the same keys the two sessions were
        // built from.
        const NoiseHandshakeResult keys = pair.initiator.finalizeWithHash();
        const QByteArray k1 = bytesOf(keys.k1);
        const QByteArray k2 = bytesOf(keys.k2);
        const QByteArray zeroNonce(12, '\0');
        // The 12-byte nonce is four zero bytes followed by the counter as 64 bits, little endian,
        // so counter 1 puts its 1 at index 4.
        const QByteArray nonceOne = QByteArray(4, '\0') + '\x01' + QByteArray(7, '\0');

        const QByteArray empty = initiator->encrypt({});
        QCOMPARE(empty.size(), 16);
        QCOMPARE(empty, crypto::chacha20Poly1305Seal(k1, zeroNonce, {}));
        QCOMPARE(responder->decrypt(empty), QByteArray());
        const QByteArray second = initiator->encrypt("second");
        QCOMPARE(second, crypto::chacha20Poly1305Seal(k1, nonceOne, "second"));
        QCOMPARE(initiator->sendCounter(), 2u);

        const QByteArray reply = responder->encrypt("reply");
        QCOMPARE(reply, crypto::chacha20Poly1305Seal(k2, zeroNonce, "reply"));
        // The responder's own receive key (k1) does not open what it sent under k2.
        NoiseSession mirror(keys.k1, keys.k1, keys.handshakeHash);
        // The mirror starts at counter 0, the same nonce the reply was sealed with, so the key is
        // the only thing that can make this fail.
        QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError, mirror.decrypt(reply));
        QCOMPARE(initiator->decrypt(reply), QByteArray("reply"));

        QCOMPARE(responder->decrypt(second), QByteArray("second"));
        QCOMPARE(responder->receiveCounter(), 2u);
        // The receiver now expects nonce 2 while this message was sealed under nonce 1, so the
        // replay fails its tag and the counter stays at 2.
        QVERIFY_THROWS_EXCEPTION(crypto::AuthenticationError, responder->decrypt(second));
        QCOMPARE(responder->receiveCounter(), 2u);
        const QString shortInput =
            failure<MeshFormatError>([&] { responder->decrypt(QByteArray(15, '\0')); });
        QCOMPARE(shortInput, QStringLiteral("ciphertext too short"));
        QCOMPARE(responder->receiveCounter(), 2u);
        // Counters held still: the next genuine message still opens.
        QCOMPARE(responder->decrypt(initiator->encrypt("third")), QByteArray("third"));
        QCOMPARE(bytesOf(initiator->handshakeHash()), bytesOf(responder->handshakeHash()));
    }
};

ORVEL_TEST(TstNoise)
#include "tst_noise.moc"

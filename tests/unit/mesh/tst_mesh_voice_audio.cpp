/*
 * Exercises the voice path from datagram bytes up to the running audio engine. The datagram tests
 * pin the frame layout, nonces, keys and the choice of direction, then check that two connected
 * devices end up with matching ciphers. The codec and jitter buffer are tested alone before the
 * engine joins them. Engine tests go through a rig in which captured PCM comes out as outbound
 * frames, and received frames reach playback as the fake clock advances. Both fake devices write
 * to one shared log, so the order of calls across them can be compared.
 */
#include "core/crypto/crypto.h"
#include "core/opus/opus_codec.h"
#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_voice_audio.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/voice_datagram.h"
#include "mesh_test_support.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QTest>
#include <cmath>

using namespace orvel;
using namespace orvel::mesh;
using namespace orvel::test;

namespace {

// Runs a bounded number of event loop passes so that queued coroutine steps, which may queue
// further steps, get a chance to finish. It does not wait for time to pass.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A sine rather than silence, so the encoder has real signal to work on. The peak of 8000 stays
// well inside the 16-bit range.
Samples tone(int count, double hz = 440.0)
{
    Samples out(count);
    for (int i = 0; i < count; ++i)
        out[i] = std::int16_t(8000 * std::sin(2 * M_PI * hz * i / kVoiceSampleRate));
    return out;
}

// Held by shared_ptr because the engine takes ownership of both fakes while the tests go on
// reading what they recorded. Start and stop calls of both devices share one list, which keeps
// their relative order.
struct AudioLog
{
    QStringList calls;
    QList<QByteArray> pushed;
    QString failStop; // "capture" or "playback"
};

class FakeCapture final : public AudioCapture
{
public:
    explicit FakeCapture(std::shared_ptr<AudioLog> log) : m_log(std::move(log)) {}
    QCoro::Task<> start() override
    {
        m_log->calls << QStringLiteral("capture.start");
        co_return;
    }
    QCoro::Task<> stop() override
    {
        // Logged before the throw, so a failing stop still shows up as attempted.
        m_log->calls << QStringLiteral("capture.stop");
        if (m_log->failStop == QLatin1String("capture"))
            throw std::runtime_error("capture stop failed");
        co_return;
    }
    // Stands in for the microphone. Tests read the outbound list straight after this call, so they
    // depend on the engine handling the signal synchronously.
    void deliver(const QByteArray &bytes) { emit frames(bytes); }

private:
    std::shared_ptr<AudioLog> m_log;
};

class FakePlayback final : public AudioPlayback
{
public:
    explicit FakePlayback(std::shared_ptr<AudioLog> log) : m_log(std::move(log)) {}
    QCoro::Task<> start() override
    {
        m_log->calls << QStringLiteral("playback.start");
        co_return;
    }
    QCoro::Task<> stop() override
    {
        m_log->calls << QStringLiteral("playback.stop");
        if (m_log->failStop == QLatin1String("playback"))
            throw std::runtime_error("playback stop failed");
        co_return;
    }
    QCoro::Task<> push(QByteArray bytes) override
    {
        m_log->pushed << bytes;
        co_return;
    }

private:
    std::shared_ptr<AudioLog> m_log;
};

// An engine already started on fake devices, with its signals collected. The clock is declared
// before the engine, so it is destroyed after it.
struct EngineRig
{
    FakeClock clock;
    std::shared_ptr<AudioLog> log = std::make_shared<AudioLog>();
    FakeCapture *capture = nullptr;
    std::unique_ptr<MeshVoiceAudioEngine> engine;
    QList<QByteArray> outbound;
    bool closed = false;

    EngineRig()
    {
        auto c = std::make_unique<FakeCapture>(log);
        // The raw pointer is taken before the move, since the engine owns the fake from then on.
        // It stays usable only while the engine keeps that fake alive.
        capture = c.get();
        engine = std::make_unique<MeshVoiceAudioEngine>(std::move(c),
                                                        std::make_unique<FakePlayback>(log), clock);
        // Connected before start so that no early signal is missed. The lambdas hold the rig's
        // address, so a rig must stay where it was built.
        QObject::connect(engine.get(), &MeshVoiceEngine::outbound, engine.get(),
                         [this](const QByteArray &f) { outbound << f; });
        QObject::connect(engine.get(), &MeshVoiceEngine::outboundClosed, engine.get(),
                         [this] { closed = true; });
        // Drives start to completion, so each test begins with both start calls already in the
        // log.
        runToEnd(engine->start());
    }
};

// Spaces are allowed so that expected bytes can be grouped by field in the tests.
QByteArray fromHexText(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class TstMeshVoiceDatagram : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndNonces()
    {
        const MeshVoiceFrame frame{MeshVoiceFrameType::audio, 255, 1, QByteArray(20, 'p')};
        const QByteArray bytes = frame.encode();
        // 13 header bytes plus 20 of payload. The header is one type byte, a 4-byte call id and an
        // 8-byte sequence, both big-endian, so call id 255 reads 000000FF.
        QCOMPARE(bytes.size(), 33);
        QCOMPARE(bytes.left(13), fromHexText("10 000000FF 0000000000000001"));
        // A nonce is 12 bytes: the direction, three zero bytes, then the sequence big-endian. 258
        // is 0x0102, which would expose swapped bytes.
        QCOMPARE(MeshDatagramCipher::nonce(CipherDirection::aToB, 258),
                 fromHexText("00 000000 0000000000000102"));
        QCOMPARE(MeshDatagramCipher::nonce(CipherDirection::bToA, 258),
                 fromHexText("01 000000 0000000000000102"));

        // The full-range call id and a sequence with eight different bytes would reveal truncation
        // or sign extension on the way back.
        const QByteArray big = MeshVoiceFrame{MeshVoiceFrameType::audio, 0xFFFFFFFFu,
                                              0x0102030405060708ull, QByteArray(16, 't')}
                                   .encode();
        const MeshVoiceFrame back = MeshVoiceFrame::decode(big);
        QCOMPARE(back.callId, 0xFFFFFFFFu);
        QCOMPARE(back.sequence, 0x0102030405060708ull);
        QCOMPARE(back.payload, QByteArray(16, 't'));
    }

    void malformedDatagramsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 13 header bytes and a 16-byte payload make 29, so cutting to 28 leaves 15 bytes, one too
        // few for an authentication tag.
        const QByteArray ok = MeshVoiceFrame{MeshVoiceFrameType::audio, 7, 1, QByteArray(16, 'x')}
                                  .encode();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << ok.left(13);
        QTest::newRow("one short of a tag") << ok.left(28);
        QByteArray wrongType = ok;
        // Only the type byte changes, so the refusal cannot come from the length.
        wrongType[0] = char(0x11);
        QTest::newRow("wrong type") << wrongType;
    }
    void malformedDatagramsRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(MeshFormatError, MeshVoiceFrame::decode(bytes));
    }

    void secretSizesAndDerivation()
    {
        // One below, one above and empty. The message must name the size that was actually given.
        for (int size : {31, 33, 0}) {
            try {
                MeshDatagramCipher::derive(CipherDirection::aToB, QByteArray(size, 's'));
                QFAIL("accepted a wrong-sized secret");
            } catch (const MeshArgumentError &e) {
                QCOMPARE(QString::fromUtf8(e.what()),
                         QStringLiteral("transportSecret must be 32 bytes, got %1").arg(size));
            }
        }
        const QByteArray secret(32, 's');
        const auto a2b = MeshDatagramCipher::derive(CipherDirection::aToB, secret);
        const auto b2a = MeshDatagramCipher::derive(CipherDirection::bToA, secret);
        // The keys are derived again here from the labels, because peers can only talk if both use
        // the same ones. The two labels turn one secret into a separate key for each direction.
        QCOMPARE(a2b.key(), crypto::hkdfSha256(secret, {}, "meshDG-a2b", 32));
        QCOMPARE(b2a.key(), crypto::hkdfSha256(secret, {}, "meshDG-b2a", 32));
        const QByteArray sealed = a2b.encrypt("opus", 258);
        // The ciphertext is as long as the plaintext, and the 16-byte tag follows it. The sequence
        // is not part of the sealed bytes, so the receiver has to supply it.
        QCOMPARE(sealed.size(), 4 + 16);
        QCOMPARE(sealed, crypto::chacha20Poly1305Seal(
                             a2b.key(), MeshDatagramCipher::nonce(CipherDirection::aToB, 258),
                             "opus"));
        QCOMPARE(a2b.decrypt(sealed, 258), QByteArray("opus"));
        // The sequence feeds the nonce, so opening with 259 what was sealed with 258 must fail
        // authentication.
        QVERIFY_THROWS_EXCEPTION(std::exception, a2b.decrypt(sealed, 259));
    }

    void directionOrder_data()
    {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("ownIsA");
        QTest::newRow("first byte smaller") << fromHexText("01ff") << fromHexText("02 00") << true;
        // As signed chars 0x80 would be negative and sort before 0x7f, giving the opposite answer.
        QTest::newRow("unsigned compare") << fromHexText("7f") << fromHexText("80") << true;
        QTest::newRow("later byte larger") << fromHexText("0102") << fromHexText("0101") << false;
        QTest::newRow("prefix is smaller") << fromHexText("01") << fromHexText("0100") << true;
    }
    // Each row is also checked with the roles swapped. Both peers work this out on their own, so
    // they must reach opposite directions or they would use the same one for sending.
    void directionOrder()
    {
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, peer);
        QFETCH(bool, ownIsA);
        QCOMPARE(outboundDirection(own, peer) == CipherDirection::aToB, ownIsA);
        QCOMPARE(outboundDirection(peer, own) == CipherDirection::aToB, !ownIsA);
    }

    void sessionsGiveComplementaryPairs()
    {
        FakeClock clock;
        InMemoryMeshNetwork network;
        MeshDevice a{network, clock};
        MeshDevice b{network, clock};
        a.know(b.id());
        b.know(a.id());
        runToEnd(a.service->start(QStringLiteral("a")));
        runToEnd(b.service->start(QStringLiteral("b")));
        // There are no ciphers until a session exists. Sending the envelope below is what sets one
        // up.
        QVERIFY(!a.service->datagramCiphersFor(b.id()));
        const auto sent = launchOutcome(a.service->sendEnvelope(textEnvelope("hi"), b.id()));
        QTRY_VERIFY(sent->done);
        QCOMPARE(sent->error, QString());
        // The sender finishing does not prove that the receiver has its side ready, so that is
        // awaited separately.
        QTRY_VERIFY(b.service->hasSession(a.id()));

        const auto pa = a.service->datagramCiphersFor(b.id());
        const auto pb = b.service->datagramCiphersFor(a.id());
        QVERIFY(pa && pb);
        QCOMPARE(pa->outbound.key(), pb->inbound.key());
        QCOMPARE(pa->inbound.key(), pb->outbound.key());
        QVERIFY(pa->outbound.direction() != pa->inbound.direction());
        QCOMPARE(pa->outbound.direction(), pb->inbound.direction());
        QCOMPARE(pb->inbound.decrypt(pa->outbound.encrypt("voice", 1), 1), QByteArray("voice"));

        // One counter per session: a second call continues it.
        *pa->lastOutboundSequence = 9;
        // A fresh lookup must see the same counter. Starting again from zero would repeat nonces
        // under an unchanged key, which breaks ChaCha20-Poly1305.
        QCOMPARE(*a.service->datagramCiphersFor(b.id())->lastOutboundSequence, 9u);
    }
};

class TstOpusCodec : public QObject
{
    Q_OBJECT
private slots:
    void encodeDecodeAndDispose()
    {
        opus::OpusEncoder encoder;
        opus::OpusDecoder decoder;
        opus::OpusEncoder second;
        // Three codec objects exist by now, yet the library has been loaded once and is shared
        // between them.
        QCOMPARE(opus::OpusBindings::loadCount(), 1);

        const QByteArray packet = encoder.encode(tone(320));
        QVERIFY(!packet.isEmpty());
        QVERIFY(packet.size() <= opus::kOpusMaxPacketBytes);
        QCOMPARE(decoder.decode(packet, 320).size(), 320);
        // An empty packet stands for a lost frame and must still yield a full frame of samples, so
        // playback keeps its pace.
        QCOMPARE(decoder.decode(QByteArray(), 320).size(), 320);

        try {
            // 300 samples match no legal Opus frame duration. The -1 is libopus's own bad-argument
            // code, passed on in the message.
            encoder.encode(tone(300));
            QFAIL("300 samples encoded");
        } catch (const opus::OpusStateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("opus_encode failed: -1"));
        }

        // Disposing twice must be harmless. Later use must raise an error rather than reach a
        // released codec.
        encoder.dispose();
        encoder.dispose();
        decoder.dispose();
        decoder.dispose();
        try {
            encoder.encode(tone(320));
            QFAIL("used after dispose");
        } catch (const opus::OpusStateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("OpusEncoder is disposed"));
        }
        try {
            decoder.decode(packet, 320);
            QFAIL("used after dispose");
        } catch (const opus::OpusStateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("OpusDecoder is disposed"));
        }
    }

    void missingLibraryFailsClearly()
    {
        try {
            opus::OpusBindings::open({QStringLiteral("libopus-absent.so.9")});
            QFAIL("opened a library that is not there");
        } catch (const opus::OpusStateError &e) {
            // Only the start is compared, so the detail after the colon may vary.
            QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Opus library not found: ")));
        }
    }
};

class TstMeshVoiceAudio : public QObject
{
    Q_OBJECT
private slots:
    void jitterTable_data()
    {
        QTest::addColumn<QList<int>>("pushes"); // -1: pull once; others: push that number
        QTest::addColumn<QString>("played");    // what the pulls gave, "-" for nothing
        // The third pull finds 7 missing and conceals it, then 8 plays in its proper turn.
        QTest::newRow("gap concealed") << QList<int>{5, 6, 8, -1, -1, -1, -1} << "5 6 plc 8";
        QTest::newRow("nothing before the first frame") << QList<int>{-1, -1, 3, -1} << "- - 3";
        // The second pull conceals 6 and moves the cursor to 7. The 5 and 4 that arrive afterwards
        // lie behind it and are dropped, so 7 comes next.
        QTest::newRow("late frame never played") << QList<int>{5, -1, -1, 5, 4, 7, -1}
                                                 << "5 plc 7";
        QTest::newRow("duplicate kept once") << QList<int>{5, 5, -1, -1} << "5 plc";
        QTest::newRow("empty after start conceals") << QList<int>{1, -1, -1, -1} << "1 plc plc";
        // After 1 the cursor expects 2. Concealing up to 200 would take 198 pulls, so the cursor
        // jumps there instead.
        QTest::newRow("far jump moves the cursor") << QList<int>{1, -1, 200, -1, 201, -1}
                                                   << "1 200 201";
    }
    void jitterTable()
    {
        QFETCH(QList<int>, pushes);
        QFETCH(QString, played);
        JitterBuffer buffer;
        QStringList got;
        for (int p : pushes) {
            if (p >= 0) {
                buffer.push(quint64(p), QByteArray::number(p));
                continue;
            }
            // An empty result means playback has not begun. Once a first frame has been pulled, a
            // missing one is reported as concealment instead.
            const auto frame = buffer.pull();
            got << (!frame                                      ? QStringLiteral("-")
                    : frame->kind == JitterFrameKind::plc ? QStringLiteral("plc")
                                                          : QString::fromLatin1(frame->bytes));
        }
        QCOMPARE(got.join(' '), played);
    }

    void jitterBound()
    {
        JitterBuffer buffer;
        for (int i = 1; i <= 80; ++i)
            buffer.push(quint64(i), QByteArray::number(i));
        QCOMPARE(buffer.size(), JitterBuffer::kMaxFrames);
        // Of frames 1 to 80 the oldest 30 were discarded, leaving 31 to 80, which is 50 frames.
        QCOMPARE(QString::fromLatin1(buffer.pull()->bytes), QStringLiteral("31"));
        // With the cursor set, the oldest still go and the cursor follows them.
        for (int i = 81; i <= 85; ++i)
            buffer.push(quint64(i), QByteArray::number(i));
        QCOMPARE(buffer.size(), JitterBuffer::kMaxFrames);
        // The pull of 31 left 49 frames, and five more make 54. The oldest four, 32 to 35, are
        // dropped, so 36 is next.
        QCOMPARE(QString::fromLatin1(buffer.pull()->bytes), QStringLiteral("36"));
    }

    void captureEvents_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("logged");
        QTest::newRow("640") << 640 << 1 << QString();
        // The odd last byte is half a sample and is ignored, so the event still encodes as one
        // frame.
        QTest::newRow("641 reads 320 samples") << 641 << 1 << QString();
        QTest::newRow("600 is no Opus frame")
            << 600 << 0
            << QStringLiteral("[MeshVoiceAudioEngine] encode error: opus_encode failed: -1 "
                              "(pcm.len=300)");
    }
    void captureEvents()
    {
        QFETCH(int, bytes);
        QFETCH(int, frames);
        QFETCH(QString, logged);
        // Created before the rig so that it is already listening when the engine logs.
        LogCapture logs;
        EngineRig rig;
        QCOMPARE(rig.log->calls, QStringList({"capture.start", "playback.start"}));
        QByteArray event = bytesFromSamples(tone(bytes / 2));
        if (bytes % 2)
            event += 'z';
        rig.capture->deliver(event);
        QCOMPARE(rig.outbound.size(), frames);
        if (!logged.isEmpty())
            QVERIFY2(logs.contains(logged), qPrintable(logs.messages().join("\n")));
    }

    // Four ticks fit in 80 ms, one per 20 ms, and they play 5, 6, a concealed 7 and 8. The
    // concealed frame is also 640 bytes, which is 320 samples of 16 bits.
    void playbackTicks()
    {
        EngineRig rig;
        // Plays the remote peer, since the engine receives encoded packets rather than PCM.
        opus::OpusEncoder encoder;
        rig.clock.advance(100);
        QVERIFY(rig.log->pushed.isEmpty()); // nothing received: nothing played
        rig.engine->receive(5, encoder.encode(tone(320)));
        rig.engine->receive(6, encoder.encode(tone(320)));
        rig.engine->receive(8, encoder.encode(tone(320)));
        rig.clock.advance(80);
        settle();
        QCOMPARE(rig.log->pushed.size(), 4);
        for (const QByteArray &pushed : rig.log->pushed)
            QCOMPARE(pushed.size(), 640);
        rig.engine->receive(4, encoder.encode(tone(320))); // late
        // Frame 8 has been played and 4 is behind the cursor, so nothing is left waiting.
        QCOMPARE(rig.engine->jitter().size(), 0);
    }

    void muteDropsCapture()
    {
        EngineRig rig;
        rig.engine->setMuted(true);
        rig.capture->deliver(bytesFromSamples(tone(320)));
        QCOMPARE(rig.outbound.size(), 0);
        rig.engine->setMuted(false);
        rig.capture->deliver(bytesFromSamples(tone(320)));
        // One frame, not two: audio captured while muted is discarded and not held back for later.
        QCOMPARE(rig.outbound.size(), 1);
    }

    void stopAlwaysReleases_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("error");
        QTest::newRow("clean") << QString() << QString();
        QTest::newRow("capture fails") << "capture" << "capture stop failed";
        QTest::newRow("playback fails") << "playback" << "playback stop failed";
    }
    // Whichever device fails to stop, the other must still be stopped, both codecs disposed and
    // the close signalled, and the error must still reach the caller.
    void stopAlwaysReleases()
    {
        QFETCH(QString, failing);
        QFETCH(QString, error);
        EngineRig rig;
        rig.log->failStop = failing;
        // Removes the start calls made by the rig, so the comparison below sees only the stops.
        rig.log->calls.clear();
        // The outcome object stores the error instead of letting it escape, so the checks on
        // released resources run in the failing rows too.
        const auto stopped = launchOutcome(rig.engine->stop());
        settle();
        QVERIFY(stopped->done);
        QCOMPARE(stopped->error, error);
        QCOMPARE(rig.log->calls, QStringList({"capture.stop", "playback.stop"}));
        QVERIFY(rig.engine->encoder().isDisposed());
        QVERIFY(rig.engine->decoder().isDisposed());
        QVERIFY(rig.closed);
        // No more frames once stopped, and no more ticks.
        rig.capture->deliver(bytesFromSamples(tone(320)));
        // These bytes are no real voice packet and the decoder is already disposed, so the stopped
        // engine must neither decode nor play them. The 100 ms advance spans five tick periods.
        rig.engine->receive(1, QByteArray("x"));
        rig.clock.advance(100);
        QCOMPARE(rig.outbound.size(), 0);
        QVERIFY(rig.log->pushed.isEmpty());
    }
};

// The moc include comes after the classes because they are defined in this source file and their
// generated code needs the full definitions.
ORVEL_TEST(TstMeshVoiceDatagram)
ORVEL_TEST(TstOpusCodec)
ORVEL_TEST(TstMeshVoiceAudio)
#include "tst_mesh_voice_audio.moc"

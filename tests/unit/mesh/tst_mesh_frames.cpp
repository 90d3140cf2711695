/*
 * Checks the binary frame format and the desktop transport that does nothing. Expected headers are
 * put together by hand in header(), apart from Frame::encode, so encoder and decoder are each
 * measured against the same independent layout before roundTrip joins the two. Malformed input is
 * expected to yield no frame and exactly one log line, not an exception, whereas encoding an
 * oversized payload throws. The stub test runs a whole start, send and dispose sequence and
 * expects it to finish without the event loop.
 */
#include "core/utils/log_capture.h"
#include "features/mesh/data/mesh_transport.h"
#include "features/mesh/data/protocol/frame.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "support/run_task.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::mesh;

namespace {

const PeerId kSender(
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));

// Takes plain ints so that rows can hold versions, types and lengths a valid Frame would not have.
// The length is not tied to any payload. Four bytes plus the 32 of the sender make the 36-byte
// header.
QByteArray header(int version, int type, int length)
{
    QByteArray out;
    out.append(char(version));
    out.append(char(type));
    // The high byte goes first: a length of 258 gives 0x01, then 0x02.
    out.append(char(length >> 8));
    out.append(char(length & 0xff));
    return out + kSender.toBytes();
}

} // namespace

class TstMeshFrames : public QObject
{
    Q_OBJECT

private slots:
    // The wire layout peers read: header size, big-endian length at its limit, type byte,
    // sender; one byte over the limit is refused before anything is built.
    void encode()
    {
        const QByteArray empty = Frame{Frame::kVersion, FrameType::handshake, kSender, {}}.encode();
        QCOMPARE(empty.size(), 36);
        QCOMPARE(empty, header(2, 0, 0));

        // 65535 is the largest value two length bytes can hold, hence 0xff twice below.
        const QByteArray max =
            Frame{Frame::kVersion, FrameType::data, kSender, QByteArray(65535, 'p')}.encode();
        QCOMPARE(max.size(), 36 + 65535);
        QCOMPARE(quint8(max[1]), quint8(1));
        // The cast matters where char is signed, since the byte 0xff would otherwise read as -1.
        QCOMPARE(quint8(max[2]), quint8(0xff));
        QCOMPARE(quint8(max[3]), quint8(0xff));
        QCOMPARE(max.mid(4, 32), kSender.toBytes());
        QCOMPARE(max.mid(36), QByteArray(65535, 'p'));

        // 258 is 0x0102, whose two bytes differ, so a swapped byte order shows here; the 0xffff
        // case above would hide it.
        const QByteArray mid =
            Frame{Frame::kVersion, FrameType::data, kSender, QByteArray(258, 'x')}.encode();
        QCOMPARE(mid.left(4), QByteArray::fromHex("02010102"));

        try {
            // 65536 needs a 17th bit, so its low two bytes would announce a length of 0.
            Frame{Frame::kVersion, FrameType::data, kSender, QByteArray(65536, 'p')}.encode();
            QFAIL("an oversized payload was encoded");
        } catch (const MeshArgumentError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Frame payload over 65535 bytes"));
        }
        QCOMPARE(toString(FrameType::handshake), QStringLiteral("FrameType.handshake"));
        QCOMPARE(toString(FrameType::data), QStringLiteral("FrameType.data"));
    }

    // The decoder keeps only well-formed version-2 frames; everything else is dropped with one
    // log line that shows nothing of the content.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("handshake, empty") << header(2, 0, 0) << true;
        QTest::newRow("data with payload") << header(2, 1, 3) + "abc" << true;
        QTest::newRow("version 1") << header(1, 1, 3) + "abc" << false;
        QTest::newRow("version 3") << header(3, 0, 0) << false;
        QTest::newRow("type 2") << header(2, 2, 3) + "abc" << false;
        QTest::newRow("type 255") << header(2, 255, 0) << false;
        // Three bytes follow a length of 2: surplus bytes make the frame malformed and are not
        // ignored. The next row covers the opposite case, a payload that is cut off.
        QTest::newRow("length one short") << header(2, 1, 2) + "abc" << false;
        QTest::newRow("length one long") << header(2, 1, 4) + "abc" << false;
        // One byte less than the header, so the sender is incomplete.
        QTest::newRow("35 bytes") << header(2, 0, 0).left(35) << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        // Has to exist before decodeFrame runs, or the line it logs would be missed.
        LogCapture logs;
        const std::optional<InboundFrame> frame = decodeFrame(bytes);
        QCOMPARE(frame.has_value(), kept);
        if (kept) {
            QCOMPARE(frame->sender, kSender);
            QCOMPARE(int(frame->type), int(quint8(bytes[1])));
            QCOMPARE(frame->payload, bytes.mid(36));
            QVERIFY(logs.messages().isEmpty());
        } else {
            // Comparing the whole list proves both that there is one line and that it carries no
            // sender, length or payload.
            QCOMPARE(logs.messages(), QStringList{"[mesh-frame] malformed frame dropped"});
        }
    }

    // What is encoded reads back unchanged, at both ends of the payload range.
    void roundTrip()
    {
        for (int size : {0, 1, 96, 65535}) {
            QByteArray payload(size, Qt::Uninitialized);
            // 7 shares no factor with 256, so the pattern passes through all byte values, zero and
            // those above 127 included, before it repeats.
            for (int i = 0; i < size; ++i)
                payload[i] = char(i * 7);
            for (FrameType type : {FrameType::handshake, FrameType::data}) {
                const std::optional<InboundFrame> back =
                    decodeFrame(Frame{Frame::kVersion, type, kSender, payload}.encode());
                QVERIFY(back);
                QCOMPARE(int(back->type), int(type));
                QCOMPARE(back->sender, kSender);
                QCOMPARE(back->payload, payload);
            }
        }
    }

    // The desktop stub: every operation completes at once and no stream ever yields.
    void desktopStub()
    {
        MeshTransportDesktopStub stub;
        QSignalSpy inbound(&stub, &MeshTransport::inbound);
        QSignalSpy datagrams(&stub, &MeshTransport::inboundDatagrams);
        QSignalSpy discoveries(&stub, &MeshTransport::discoveries);
        QSignalSpy losses(&stub, &MeshTransport::losses);
        bool done = false;
        // The coroutine captures nothing and gets its state as parameters, because captures live
        // in the lambda object and not in the coroutine frame. The references stay valid since
        // stub and done outlive the task.
        auto all = [](MeshTransport &t, bool &flag) -> QCoro::Task<> {
            const DeviceInfo info{kSender, QStringLiteral("orvel-mesh-u1")};
            co_await t.start(info);
            const QByteArray frame = Frame{Frame::kVersion, FrameType::data, kSender, "x"}.encode();
            co_await t.send(kSender, frame);
            const QByteArray voice("voice");
            co_await t.sendDatagram(kSender, voice);
            co_await t.dispose();
            flag = true;
        };
        // A QCoro task starts running when it is called, so if no co_await really suspends, the
        // flag is set before this call returns.
        const QCoro::Task<> task = all(stub, done);
        QVERIFY(done); // finished without the event loop running
        // Gives queued signals a chance to arrive, so that a delayed emission would be counted as
        // well.
        QCoreApplication::processEvents();
        QCOMPARE(inbound.size() + datagrams.size() + discoveries.size() + losses.size(), 0);
    }
};

ORVEL_TEST(TstMeshFrames)
#include "tst_mesh_frames.moc"

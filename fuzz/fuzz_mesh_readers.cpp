// Feeds arbitrary bytes to the mesh's readers: the frame decoder, message 1 and message 2 of
// fresh Noise IK handshakes, a transport session's decryption and the envelope reader. Besides
// crashes and sanitizer reports it stops on a broken property: a decoded frame must encode back
// to the same bytes; a reader may only fail with a format, authentication or key-agreement
// error (anything else means unchecked input reached a place that assumed a size); a failed
// decryption must leave the session's counter where it was; an envelope that reads must write
// back to an equal envelope; a device certificate that reads must give a signed form that is
// JSON of the same fields; a voice datagram that reads must encode back to the same bytes and
// open only under the right key.
#include "core/crypto/crypto.h"
#include "features/mesh/data/protocol/device_cert.h"
#include "features/mesh/data/protocol/envelope.h"
#include "features/mesh/data/protocol/frame.h"
#include "features/mesh/data/protocol/mesh_errors.h"
#include "features/mesh/data/protocol/noise.h"
#include "features/mesh/data/protocol/voice_datagram.h"

#include <QLoggingCategory>
#include <cstdint>
#include <functional>

using namespace orvel;
using namespace orvel::mesh;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Fixed keys, so every run is reproducible: the initiator's and responder's statics and the
// initiator's ephemeral key.
const QByteArray kInitiatorPrivate(32, '\x11');
const QByteArray kResponderPrivate(32, '\x22');
const QByteArray kEphemeral(32, '\x33');

void expectReaderError(const std::function<void()> &read)
{
    try {
        read();
    } catch (const MeshFormatError &) {
    } catch (const crypto::CryptoError &) { // authentication failures and refused points
    } catch (...) {
        check(false);
    }
}

void frame(QByteArrayView bytes)
{
    const std::optional<InboundFrame> f = decodeFrame(bytes);
    if (!f)
        return;
    check(Frame{Frame::kVersion, f->type, f->sender, f->payload}.encode() == bytes);
}

void message1(QByteArrayView bytes)
{
    static const QByteArray responderPublic = crypto::x25519PublicKey(kResponderPrivate);
    NoiseIKHandshake responder;
    responder.startResponder({}, kResponderPrivate, responderPublic);
    expectReaderError([&] {
        responder.readMessage1(bytes);
        responder.writeMessage2();
        (void)responder.finalizeWithHash();
    });
}

void message2(QByteArrayView bytes)
{
    static const QByteArray initiatorPublic = crypto::x25519PublicKey(kInitiatorPrivate);
    static const QByteArray responderPublic = crypto::x25519PublicKey(kResponderPrivate);
    NoiseIKHandshake initiator([] { return kEphemeral; });
    initiator.startInitiator(kInitiatorPrivate, initiatorPublic, {}, responderPublic);
    initiator.writeMessage1();
    expectReaderError([&] {
        initiator.readMessage2(bytes);
        (void)initiator.finalizeWithHash();
    });
}

void session(QByteArrayView bytes)
{
    NoiseKey send{};
    NoiseKey receive{};
    NoiseKey hash{};
    receive.fill(0x44);
    NoiseSession s(send, receive, hash);
    try {
        (void)s.decrypt(bytes);
        check(s.receiveCounter() == 1);
    } catch (const MeshFormatError &) {
        check(s.receiveCounter() == 0);
    } catch (const crypto::AuthenticationError &) {
        check(s.receiveCounter() == 0);
    } catch (...) {
        check(false);
    }
}

void envelope(QByteArrayView bytes)
{
    const std::optional<Json> json = parseJson(bytes.toByteArray());
    if (!json)
        return;
    try {
        const Envelope e = Envelope::fromJson(*json);
        check(Envelope::fromJson(parseJson(e.toUtf8()).value()) == e);
    } catch (const MeshFormatError &) {
    }
}

void certificate(QByteArrayView bytes)
{
    const std::optional<Json> json = parseJson(bytes.toByteArray());
    if (!json)
        return;
    try {
        const DeviceCert c = DeviceCert::fromServerElement(*json);
        const std::optional<Json> form = parseJson(c.signedForm());
        check(form && form->is_object());
        check(toQString(form->at("userId").get<std::string>()) == c.userId);
        check(toQString(form->at("algorithm").get<std::string>()) == c.algorithm);
        check(form->at("validUntilEpochMs").get<qint64>() == c.validUntilEpochMs);
        check(form->contains("userPk") == c.userPk.has_value());
        (void)CertSigner::verifyWithEmbeddedUserPk(c);
    } catch (const JsonFormatError &) {
    } catch (const MeshFormatError &) {
    }
}

void voiceDatagram(QByteArrayView bytes)
{
    static const MeshDatagramCipher inbound =
        MeshDatagramCipher::derive(CipherDirection::bToA, QByteArray(32, '\x55'));
    MeshVoiceFrame f;
    try {
        f = MeshVoiceFrame::decode(bytes);
    } catch (const MeshFormatError &) {
        check(bytes.size() < MeshVoiceFrame::kMinDatagramBytes || bytes[0] != char(0x10));
        return;
    }
    check(f.encode() == bytes);
    expectReaderError([&] { (void)inbound.decrypt(f.payload, f.sequence); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orvel.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    frame(bytes);
    message1(bytes);
    message2(bytes);
    session(bytes);
    envelope(bytes);
    certificate(bytes);
    voiceDatagram(bytes);
    // A frame's payload is what the handshake and the session read next.
    if (const std::optional<InboundFrame> f = decodeFrame(bytes)) {
        if (f->type == FrameType::handshake) {
            message1(f->payload);
            message2(f->payload);
        } else {
            session(f->payload);
        }
    }
    return 0;
}

/*
 * Runs a voice call's audio in both directions. Captured bytes are cut into 20 ms frames, encoded
 * and emitted through outbound; received packets wait in the jitter buffer until a clock timer
 * pulls one, decodes it and writes it to the speaker. start opens both devices before it connects
 * capture and starts the timer. stop first cuts those two feeds, then stops the devices, and
 * disposes the codecs last.
 */
#include "mesh_voice_audio.h"

#include "core/opus/opus_codec.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/mesh/data/protocol/mesh_logging.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <cstring>
#include <exception>

Q_LOGGING_CATEGORY(lcMeshVoiceAudio, "orvel.mesh.voice.audio")

namespace orvel::mesh {

Samples samplesFromBytes(const QByteArray &bytes)
{
    Samples samples(bytes.size() / 2);
    // Copied with memcpy because the bytes need not be aligned for 16-bit reads.
    if (!samples.isEmpty())
        std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
}

QByteArray bytesFromSamples(const Samples &samples)
{
    return QByteArray(reinterpret_cast<const char *>(samples.constData()), samples.size() * 2);
}

void JitterBuffer::push(quint64 sequence, QByteArray payload)
{
    // This number was already played or concealed, so the frame comes too late.
    if (m_cursor && sequence < *m_cursor)
        return;
    if (m_frames.count(sequence))
        return;
    // With the cursor at 10, frame 60 is still queued but 61 moves the cursor to 61. Otherwise
    // each skipped number would cost one concealed 20 ms frame.
    if (m_cursor && sequence > *m_cursor + kMaxFrames) {
        m_cursor = sequence;
        dropBelowCursor();
    }
    m_frames.emplace(sequence, std::move(payload));
    // With the cursor at 10 and frames 10 to 59 held, frame 60 makes 51: frame 10 goes and the
    // cursor becomes 11, so the evicted number is not concealed.
    while (int(m_frames.size()) > kMaxFrames) {
        const quint64 oldest = m_frames.begin()->first;
        m_frames.erase(m_frames.begin());
        if (m_cursor && *m_cursor <= oldest)
            m_cursor = oldest + 1;
    }
}

// Needs a set cursor, which it reads without a check.
void JitterBuffer::dropBelowCursor()
{
    while (!m_frames.empty() && m_frames.begin()->first < *m_cursor)
        m_frames.erase(m_frames.begin());
}

std::optional<JitterFrame> JitterBuffer::pull()
{
    // Playback starts at the lowest number held at the first pull, so frames reordered before then
    // still play in order.
    if (!m_cursor) {
        if (m_frames.empty())
            return std::nullopt;
        m_cursor = m_frames.begin()->first;
    }
    // The cursor advances even when the frame is missing. Frames 5 and 7 give 5, a concealed 6,
    // then 7; a 6 arriving afterwards is dropped by push.
    const quint64 at = (*m_cursor)++;
    const auto it = m_frames.find(at);
    if (it == m_frames.end())
        return JitterFrame{JitterFrameKind::plc, {}};
    JitterFrame frame{JitterFrameKind::payload, std::move(it->second)};
    m_frames.erase(it);
    return frame;
}

namespace {

QAudioFormat voiceFormat()
{
    QAudioFormat format;
    format.setSampleRate(kVoiceSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

QtAudioCapture::QtAudioCapture(QObject *parent) : AudioCapture(parent) {}

QtAudioCapture::~QtAudioCapture()
{
    if (m_source)
        m_source->stop();
}

QCoro::Task<> QtAudioCapture::start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("no microphone available");
    if (!m_source)
        m_source = new QAudioSource(device, voiceFormat(), this);
    // Drops a partial frame from an earlier run so that it cannot shift the new stream.
    m_pending.clear();
    m_device = m_source->start();
    if (!m_device)
        throw std::runtime_error("microphone did not start");
    connect(m_device, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    co_return;
}

void QtAudioCapture::readAvailable()
{
    if (!m_device)
        return;
    m_pending += m_device->readAll();
    // One 20 ms frame per event: that is what the encoder takes.
    while (m_pending.size() >= kVoiceFrameBytes) {
        // Reads come in any size: 1500 bytes give two 640-byte frames and leave 220 for the next
        // read. The frame is removed before the emit, so a slot that calls stop empties the buffer
        // and ends the loop.
        const QByteArray frame = m_pending.left(kVoiceFrameBytes);
        m_pending.remove(0, kVoiceFrameBytes);
        emit frames(frame);
    }
}

QCoro::Task<> QtAudioCapture::stop()
{
    if (m_source)
        m_source->stop();
    m_device = nullptr;
    m_pending.clear();
    co_return;
}

QtAudioPlayback::QtAudioPlayback(QObject *parent) : AudioPlayback(parent) {}

QtAudioPlayback::~QtAudioPlayback()
{
    if (m_sink)
        m_sink->stop();
}

QCoro::Task<> QtAudioPlayback::start()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw std::runtime_error("no speaker available");
    if (!m_sink)
        m_sink = new QAudioSink(device, voiceFormat(), this);
    m_device = m_sink->start();
    if (!m_device)
        throw std::runtime_error("speaker did not start");
    co_return;
}

QCoro::Task<> QtAudioPlayback::stop()
{
    if (m_sink)
        m_sink->stop();
    m_device = nullptr;
    co_return;
}

QCoro::Task<> QtAudioPlayback::push(QByteArray bytes)
{
    // Before start and after stop there is no device, and the bytes are dropped.
    if (m_device)
        m_device->write(bytes);
    co_return;
}

MeshVoiceAudioEngine::MeshVoiceAudioEngine(std::unique_ptr<AudioCapture> capture,
                                           std::unique_ptr<AudioPlayback> playback, Clock &clock,
                                           QObject *parent)
    : MeshVoiceEngine(parent), m_capture(std::move(capture)), m_playback(std::move(playback)),
      m_clock(clock), m_encoder(std::make_unique<opus::OpusEncoder>()),
      m_decoder(std::make_unique<opus::OpusDecoder>())
{
}

// Defined here because the header only forward-declares the codecs, and unique_ptr needs their
// full types to delete them.
MeshVoiceAudioEngine::~MeshVoiceAudioEngine() = default;

QCoro::Task<> MeshVoiceAudioEngine::start()
{
    // The engine may be deleted while a device start is awaited; after each wait this pointer
    // tells whether members may still be touched.
    QPointer<MeshVoiceAudioEngine> self(this);
    co_await m_capture->start();
    if (!self)
        co_return;
    co_await m_playback->start();
    if (!self)
        co_return;
    m_captureConnection = connect(m_capture.get(), &AudioCapture::frames, this,
                                  &MeshVoiceAudioEngine::onCaptured);
    m_timer = new ClockTimer(m_clock, this);
    // 320 * 1000 / 16000 = 20 ms. Multiplying first matters, as 320 / 16000 is 0 in integers.
    m_timer->setInterval(kVoiceFrameSamples * 1000 / kVoiceSampleRate);
    connect(m_timer, &ClockTimer::timeout, this, &MeshVoiceAudioEngine::tick);
    m_timer->start();
}

void MeshVoiceAudioEngine::onCaptured(const QByteArray &bytes)
{
    if (m_muted || m_outboundClosed)
        return;
    const Samples samples = samplesFromBytes(bytes);
    // A frame that fails to encode is logged and skipped, so the exception does not escape into
    // signal delivery.
    try {
        const QByteArray packet = m_encoder->encode(samples);
        emit outbound(packet);
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoiceAudio).noquote()
            << "[MeshVoiceAudioEngine] encode error: " + QString::fromUtf8(e.what())
                   + " (pcm.len=" + QString::number(samples.size()) + ")";
    }
}

void MeshVoiceAudioEngine::receive(quint64 sequence, QByteArray payload)
{
    m_jitter.push(sequence, std::move(payload));
}

void MeshVoiceAudioEngine::tick()
{
    const std::optional<JitterFrame> frame = m_jitter.pull();
    if (!frame)
        return;
    try {
        // A missing frame goes in as an empty array, and the decoder is asked for 320 samples
        // either way, which keeps playback in step.
        const Samples samples = m_decoder->decode(
            frame->kind == JitterFrameKind::payload ? frame->bytes : QByteArray(),
            kVoiceFrameSamples);
        runDetached(m_playback->push(bytesFromSamples(samples)),
                    QStringLiteral("[MeshVoiceAudioEngine] decode/push error"));
    } catch (const std::exception &e) {
        qCWarning(lcMeshVoiceAudio).noquote()
            << "[MeshVoiceAudioEngine] decode/push error: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> MeshVoiceAudioEngine::stop()
{
    // Every step runs even when an earlier one fails, so the codecs are always released and
    // `outbound` always closed; the first failure is reported.
    std::exception_ptr first;
    // Stopped before the first wait so that no tick reaches the decoder during shutdown. The null
    // check lets stop run without a start or a second time.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    disconnect(m_captureConnection);
    QPointer<MeshVoiceAudioEngine> self(this);
    try {
        co_await m_capture->stop();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    // Once the engine is gone its members are off limits, so the remaining steps are skipped and a
    // caught error is not reported.
    if (!self)
        co_return;
    try {
        co_await m_playback->stop();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (!self)
        co_return;
    m_encoder->dispose();
    m_decoder->dispose();
    if (!m_outboundClosed) {
        // Set before the emit, so slots see the closed state and a repeated stop does not signal
        // again.
        m_outboundClosed = true;
        emit outboundClosed();
    }
    if (first)
        std::rethrow_exception(first);
}

std::unique_ptr<MeshVoiceEngine> defaultMeshVoiceAudioEngine(Clock &clock)
{
    // The devices get no QObject parent because the engine's unique pointers own them.
    return std::make_unique<MeshVoiceAudioEngine>(std::make_unique<QtAudioCapture>(),
                                                  std::make_unique<QtAudioPlayback>(), clock);
}

} // namespace orvel::mesh

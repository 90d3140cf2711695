#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

namespace orvel::opus {

// Opus refused an operation, or the codec was used after dispose().
class OpusStateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The seven libopus functions we call, declared here with plain C types (the library's own
// header is not used). Loaded once per process and never unloaded.
struct OpusBindings
{
    using EncoderCreate = void *(*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t *);
    using Encode = std::int32_t (*)(void *, const std::int16_t *, std::int32_t, unsigned char *,
                                    std::int32_t);
    using EncoderDestroy = void (*)(void *);
    using DecoderCreate = void *(*)(std::int32_t, std::int32_t, std::int32_t *);
    using Decode = std::int32_t (*)(void *, const unsigned char *, std::int32_t, std::int16_t *,
                                    std::int32_t, std::int32_t);
    using DecoderDestroy = void (*)(void *);
    using EncoderCtl = std::int32_t (*)(void *, std::int32_t, ...);

    EncoderCreate opus_encoder_create = nullptr;
    Encode opus_encode = nullptr;
    EncoderDestroy opus_encoder_destroy = nullptr;
    DecoderCreate opus_decoder_create = nullptr;
    Decode opus_decode = nullptr;
    DecoderDestroy opus_decoder_destroy = nullptr;
    EncoderCtl opus_encoder_ctl = nullptr;

    // The process-wide bindings, opened on first use ("libopus.so.0", then "libopus.so").
    // Throws OpusStateError naming the library when it cannot be opened or lacks a function;
    // a later call tries again.
    static const OpusBindings &load();
    // How many times the library was opened successfully (1 once loaded).
    static int loadCount();
    // Opens the first of `names` that loads and resolves the seven functions, without
    // keeping it process-wide; the same errors as load().
    static OpusBindings open(const QStringList &names);
};

inline constexpr int kOpusSampleRate = 16000;
inline constexpr int kOpusChannels = 1;
inline constexpr int kOpusApplicationVoip = 2048;
inline constexpr int kOpusSetBitrateRequest = 4002;
inline constexpr int kOpusBitrate = 24000;
inline constexpr int kOpusMaxPacketBytes = 4000;

// A 16 kHz mono speech encoder at 24 kbit/s.
class OpusEncoder
{
public:
    OpusEncoder();
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder &) = delete;
    OpusEncoder &operator=(const OpusEncoder &) = delete;

    // One frame; its size is the number of samples given.
    QByteArray encode(const QList<std::int16_t> &samples);
    void dispose();
    bool isDisposed() const { return m_state == nullptr; }

private:
    const OpusBindings &m_bindings;
    void *m_state = nullptr;
};

// A 16 kHz mono decoder.
class OpusDecoder
{
public:
    OpusDecoder();
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder &) = delete;
    OpusDecoder &operator=(const OpusDecoder &) = delete;

    // At most `frameSize` samples; an empty packet conceals one lost frame.
    QList<std::int16_t> decode(const QByteArray &packet, int frameSize);
    void dispose();
    bool isDisposed() const { return m_state == nullptr; }

private:
    const OpusBindings &m_bindings;
    void *m_state = nullptr;
};

} // namespace orvel::opus

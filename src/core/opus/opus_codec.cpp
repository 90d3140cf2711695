#include "opus_codec.h"

#include <QLibrary>
#include <QMutex>
#include <memory>
#include <vector>

namespace orvel::opus {

namespace {

QMutex g_loadMutex;
std::unique_ptr<OpusBindings> g_bindings;
int g_loadCount = 0;
template<typename F>
void resolve(QLibrary &library, F &slot, const char *name)
{
    slot = reinterpret_cast<F>(library.resolve(name));
    if (!slot)
        throw OpusStateError(std::string("Opus library lacks ") + name);
}

} // namespace

OpusBindings OpusBindings::open(const QStringList &names)
{
    QString errors;
    for (const QString &name : names) {
        // Never unloaded: codecs hold function pointers into it for the process's life.
        auto *library = new QLibrary(name);
        if (!library->load()) {
            errors += (errors.isEmpty() ? QString() : QStringLiteral("; ")) + library->errorString();
            delete library;
            continue;
        }
        OpusBindings bindings;
        resolve(*library, bindings.opus_encoder_create, "opus_encoder_create");
        resolve(*library, bindings.opus_encode, "opus_encode");
        resolve(*library, bindings.opus_encoder_destroy, "opus_encoder_destroy");
        resolve(*library, bindings.opus_decoder_create, "opus_decoder_create");
        resolve(*library, bindings.opus_decode, "opus_decode");
        resolve(*library, bindings.opus_decoder_destroy, "opus_decoder_destroy");
        resolve(*library, bindings.opus_encoder_ctl, "opus_encoder_ctl");
        return bindings;
    }
    throw OpusStateError("Opus library not found: " + errors.toStdString());
}

const OpusBindings &OpusBindings::load()
{
    QMutexLocker lock(&g_loadMutex);
    if (!g_bindings) {
        // The runtime package ships only the versioned name; the bare one needs the -dev
        // package.
        g_bindings = std::make_unique<OpusBindings>(
            open({QStringLiteral("libopus.so.0"), QStringLiteral("libopus.so")}));
        ++g_loadCount;
    }
    return *g_bindings;
}

int OpusBindings::loadCount()
{
    QMutexLocker lock(&g_loadMutex);
    return g_loadCount;
}

OpusEncoder::OpusEncoder() : m_bindings(OpusBindings::load())
{
    std::int32_t error = 0;
    void *state = m_bindings.opus_encoder_create(kOpusSampleRate, kOpusChannels,
                                                 kOpusApplicationVoip, &error);
    if (error != 0 || !state) {
        if (state)
            m_bindings.opus_encoder_destroy(state);
        throw OpusStateError("opus_encoder_create failed: " + std::to_string(error));
    }
    const std::int32_t result = m_bindings.opus_encoder_ctl(state, kOpusSetBitrateRequest,
                                                            std::int32_t(kOpusBitrate));
    if (result != 0) {
        m_bindings.opus_encoder_destroy(state);
        throw OpusStateError("opus_encoder_ctl(set_bitrate) failed: " + std::to_string(result));
    }
    m_state = state;
}

OpusEncoder::~OpusEncoder()
{
    dispose();
}

QByteArray OpusEncoder::encode(const QList<std::int16_t> &samples)
{
    if (!m_state)
        throw OpusStateError("OpusEncoder is disposed");
    std::vector<unsigned char> output(kOpusMaxPacketBytes, 0);
    const std::int32_t result = m_bindings.opus_encode(
        m_state, samples.constData(), std::int32_t(samples.size()), output.data(),
        kOpusMaxPacketBytes);
    if (result < 0)
        throw OpusStateError("opus_encode failed: " + std::to_string(result));
    return QByteArray(reinterpret_cast<const char *>(output.data()), result);
}

void OpusEncoder::dispose()
{
    if (m_state) {
        m_bindings.opus_encoder_destroy(m_state);
        m_state = nullptr;
    }
}

OpusDecoder::OpusDecoder() : m_bindings(OpusBindings::load())
{
    std::int32_t error = 0;
    void *state = m_bindings.opus_decoder_create(kOpusSampleRate, kOpusChannels, &error);
    if (error != 0 || !state) {
        if (state)
            m_bindings.opus_decoder_destroy(state);
        throw OpusStateError("opus_decoder_create failed: " + std::to_string(error));
    }
    m_state = state;
}

OpusDecoder::~OpusDecoder()
{
    dispose();
}

QList<std::int16_t> OpusDecoder::decode(const QByteArray &packet, int frameSize)
{
    if (!m_state)
        throw OpusStateError("OpusDecoder is disposed");
    QList<std::int16_t> output(qMax(frameSize, 0), 0);
    const auto *input = packet.isEmpty() ? nullptr
                                         : reinterpret_cast<const unsigned char *>(packet.constData());
    const std::int32_t result = m_bindings.opus_decode(m_state, input, std::int32_t(packet.size()),
                                                       output.data(), frameSize, 0);
    if (result < 0)
        throw OpusStateError("opus_decode failed: " + std::to_string(result));
    output.resize(result);
    return output;
}

void OpusDecoder::dispose()
{
    if (m_state) {
        m_bindings.opus_decoder_destroy(m_state);
        m_state = nullptr;
    }
}

} // namespace orvel::opus

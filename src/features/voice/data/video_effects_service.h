#pragma once

#include "core/utils/alive_token.h"
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

// The native camera-effect channel "orvel_id/video_effects": method calls by name.
class VideoEffectsChannel
{
public:
    virtual ~VideoEffectsChannel() = default;
    // Throws when the call fails.
    virtual QCoro::Task<> invoke(QString method) = 0;
};

// No native side (the desktop): every call fails.
class NoNativeVideoEffectsChannel final : public VideoEffectsChannel
{
public:
    QCoro::Task<> invoke(QString method) override;
};

enum class VideoEffect { none };

// The camera effect of calls; the native side applies it, the client only stops or
// re-attaches it when the camera changes. Every channel failure is ignored.
class VideoEffectsService
{
public:
    explicit VideoEffectsService(std::unique_ptr<VideoEffectsChannel> channel =
                                     std::make_unique<NoNativeVideoEffectsChannel>());

    VideoEffect currentEffect() const { return m_effect; }
    // For a native side that started an effect.
    void setCurrentEffect(VideoEffect effect) { m_effect = effect; }

    QCoro::Task<> stopEffect();
    QCoro::Task<> reattach();

private:
    std::unique_ptr<VideoEffectsChannel> m_channel;
    VideoEffect m_effect = VideoEffect::none;
    AliveToken m_alive;
};

} // namespace orvel

/*
 * Stops or re-attaches a camera effect through a channel and swallows the channel's errors.
 */
#include "features/voice/data/video_effects_service.h"

#include <stdexcept>

namespace orvel {

QCoro::Task<> NoNativeVideoEffectsChannel::invoke(QString method)
{
    throw std::runtime_error("no native video effects channel for " + method.toStdString());
    // Never reached, but it makes this function a coroutine, so the error arrives when the task is
    // awaited.
    co_return;
}

VideoEffectsService::VideoEffectsService(std::unique_ptr<VideoEffectsChannel> channel)
    : m_channel(std::move(channel))
{
}

QCoro::Task<> VideoEffectsService::stopEffect()
{
    const AliveGuard alive = m_alive.guard();
    try {
        co_await m_channel->invoke(QStringLiteral("stopProcessing"));
    } catch (const std::exception &) {
    }
    // Cleared even after a failed call, but not if the service died during the wait.
    if (alive)
        m_effect = VideoEffect::none;
}

QCoro::Task<> VideoEffectsService::reattach()
{
    if (m_effect == VideoEffect::none)
        co_return;
    try {
        co_await m_channel->invoke(QStringLiteral("reattach"));
    } catch (const std::exception &) {
    }
}

} // namespace orvel

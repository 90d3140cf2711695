/*
 * Maps each call-audio operation to one named invoke, which a subclass carries out. The name
 * strings are the contract with those subclasses, so a name must change on both sides. Operations
 * without a result drop the reply, the getters convert it, and an exception from invoke passes
 * through co_await to the caller.
 */
#include "call_audio_channel.h"

#include "core/media/media_room.h"

namespace orvel {

QCoro::Task<> CallAudioChannel::requestAudioFocus()
{
    co_await invoke(QStringLiteral("requestAudioFocus"), QVariant());
}

QCoro::Task<> CallAudioChannel::abandonAudioFocus()
{
    co_await invoke(QStringLiteral("abandonAudioFocus"), QVariant());
}

QCoro::Task<> CallAudioChannel::deactivateAudioSession()
{
    co_await invoke(QStringLiteral("deactivateAudioSession"), QVariant());
}

QCoro::Task<> CallAudioChannel::enableCallAudioMix()
{
    co_await invoke(QStringLiteral("enableCallAudioMix"), QVariant());
}

QCoro::Task<> CallAudioChannel::disableCallAudioMix()
{
    co_await invoke(QStringLiteral("disableCallAudioMix"), QVariant());
}

QCoro::Task<> CallAudioChannel::setAudioOutput(QString outputId)
{
    co_await invoke(QStringLiteral("setAudioOutput"), QVariant(outputId));
}

QCoro::Task<QString> CallAudioChannel::getCurrentAudioRoute()
{
    const QVariant v = co_await invoke(QStringLiteral("getCurrentAudioRoute"), QVariant());
    co_return v.toString();
}

QCoro::Task<QList<QVariantMap>> CallAudioChannel::getAudioOutputs()
{
    const QVariant v = co_await invoke(QStringLiteral("getAudioOutputs"), QVariant());
    QList<QVariantMap> out;
    // An item that is not a map becomes an empty map; a reply that does not convert to a list
    // gives an empty result.
    for (const QVariant &item : v.toList())
        out << item.toMap();
    co_return out;
}

QCoro::Task<> CallAudioChannel::setSpeaker(bool on)
{
    co_await invoke(QStringLiteral("setSpeaker"), QVariant(on));
}

QCoro::Task<QVariant> NoNativeCallAudioChannel::invoke(QString method, QVariant)
{
    throw MediaError(QStringLiteral("no native audio channel for ") + method);
    // Not reached, but co_return makes this function a coroutine, so the exception surfaces when
    // the task is awaited.
    co_return {};
}

} // namespace orvel

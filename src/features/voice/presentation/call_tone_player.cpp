#include "call_tone_player.h"

#include <QSoundEffect>

namespace orvel {

SoundEffectTonePlayer::SoundEffectTonePlayer(QUrl source)
    : m_effect(std::make_unique<QSoundEffect>())
{
    m_effect->setSource(source);
    m_effect->setLoopCount(1);
}

SoundEffectTonePlayer::~SoundEffectTonePlayer() = default;

void SoundEffectTonePlayer::play(double volume)
{
    // A machine without an output device leaves the effect in its error state: silence.
    m_effect->stop();
    m_effect->setVolume(float(qBound(0.0, volume, 1.0)));
    m_effect->play();
}

void SoundEffectTonePlayer::stop()
{
    m_effect->stop();
}

} // namespace orvel

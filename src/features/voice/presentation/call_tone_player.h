#pragma once

#include "features/voice/presentation/voice_call_ports.h"

#include <QUrl>
#include <memory>

class QSoundEffect;

namespace orvel {

// The ringback asset through QSoundEffect: loaded once, played from its start each time.
class SoundEffectTonePlayer final : public CallTonePlayer
{
public:
    explicit SoundEffectTonePlayer(QUrl source = QUrl(QStringLiteral("qrc:/audio/ringback.wav")));
    ~SoundEffectTonePlayer() override;
    void play(double volume) override;
    void stop() override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace orvel

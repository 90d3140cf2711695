#pragma once

#include "features/shared_media/domain/audio_message_player.h"

#include <QStringList>

namespace orvel::test {

// A player that records what it was asked and reports what a test tells it to.
class FakeAudioPlayer final : public AudioMessagePlayer
{
    Q_OBJECT
public:
    QStringList calls;

    void play(const QString &url) override { calls << QStringLiteral("play ") + url; }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void seek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void stop() override { calls << QStringLiteral("stop"); }

    void reportPlaying(bool on) { emit playingChanged(on); }
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportDuration(qint64 ms) { emit durationChanged(ms); }
    void reportCompleted() { emit completed(); }
    void reportError(const QString &text) { emit failed(text); }
};

} // namespace orvel::test

#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvel {

// Plays one recording or voice message from an address, with position, length, completion and
// errors reported as signals. The client uses QtMultimedia; tests use a fake.
class AudioMessagePlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts `url` from the beginning.
    virtual void play(const QString &url) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual void stop() = 0;
    // The speed of playback (1 is normal); a player that cannot change it plays at 1.
    virtual void setPlaybackRate(qreal rate) { Q_UNUSED(rate); }

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    // Played to the end.
    void completed();
    void failed(const QString &message);
};

using AudioMessagePlayerFactory = std::function<std::unique_ptr<AudioMessagePlayer>()>;

// The player's place and length, as it reports them, land in `position` and `duration`, fields
// of `owner` (which holds the connections); `changed` follows each.
void followProgress(AudioMessagePlayer *player, QObject *owner, qint64 &position,
                    qint64 &duration, std::function<void()> changed);

// A place or length as "mm:ss", minutes counted modulo 60 (hours are not shown).
QString formatPlayTime(qint64 ms);

// The QtMultimedia player.
std::unique_ptr<AudioMessagePlayer> makeMediaAudioMessagePlayer();

} // namespace orvel

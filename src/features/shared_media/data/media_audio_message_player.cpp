/*
 * Adapts QMediaPlayer to the AudioMessagePlayer interface. The constructor forwards the player's
 * signals once, and play() then picks the output device, sets the source and starts it; the
 * remaining controls pass straight through.
 */
#include "features/shared_media/domain/audio_message_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace orvel {

namespace {

class MediaAudioMessagePlayer final : public AudioMessagePlayer
{
public:
    MediaAudioMessagePlayer()
    {
        m_player.setAudioOutput(&m_output);
        connect(&m_player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState s) {
                    // Paused and stopped both report false; only the playing state is true.
                    emit playingChanged(s == QMediaPlayer::PlayingState);
                });
        connect(&m_player, &QMediaPlayer::positionChanged, this,
                &AudioMessagePlayer::positionChanged);
        connect(&m_player, &QMediaPlayer::durationChanged, this,
                &AudioMessagePlayer::durationChanged);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this,
                [this](QMediaPlayer::MediaStatus s) {
                    // Reaching the end of the media is what reports completion, so a stop() midway
                    // does not.
                    if (s == QMediaPlayer::EndOfMedia)
                        emit completed();
                });
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &text) { emit failed(text); });
    }

    void play(const QString &url) override
    {
        // Without a sound output the player would run on in silence.
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            // Queued so that failed() arrives after play() has returned and never inside the
            // caller's own call; with `this` as context, the call is dropped if the player is
            // destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { emit failed(QStringLiteral("no sound output")); },
                Qt::QueuedConnection);
            return;
        }
        // The default device is read again at each play(), so a change of output takes effect with
        // the next recording.
        m_output.setDevice(QMediaDevices::defaultAudioOutput());
        m_player.setSource(QUrl(url));
        m_player.play();
    }
    void pause() override { m_player.pause(); }
    void resume() override { m_player.play(); }
    void seek(qint64 ms) override { m_player.setPosition(ms); }
    void stop() override { m_player.stop(); }
    void setPlaybackRate(qreal rate) override { m_player.setPlaybackRate(rate); }

private:
    // Declared before m_player so that it is destroyed after it: the player holds a pointer to
    // this output.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

} // namespace

std::unique_ptr<AudioMessagePlayer> makeMediaAudioMessagePlayer()
{
    return std::make_unique<MediaAudioMessagePlayer>();
}

} // namespace orvel

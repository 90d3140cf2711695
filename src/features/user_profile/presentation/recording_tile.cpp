/*
 * Plays one call recording through a player that is built on first use. A toggle starts, pauses or
 * resumes it, and the player's signals come back to update the playing flag, position and error
 * that the row shows. Completion and failure both return the position to 0, which makes the next
 * toggle play from the beginning instead of resuming.
 */
#include "features/user_profile/presentation/recording_tile.h"

#include <cmath>

namespace orvel {

RecordingTile::RecordingTile(QString url, QString dateLabel, AudioMessagePlayerFactory makePlayer,
                             QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_makePlayer(std::move(makePlayer)),
      m_dateLabel(std::move(dateLabel))
{
}

AudioMessagePlayer *RecordingTile::player()
{
    // A missing factory, or one that returns null, leaves m_player null: toggle then does nothing,
    // and the next tap tries again.
    if (m_player || !m_makePlayer)
        return m_player.get();
    m_player = m_makePlayer();
    if (!m_player)
        return nullptr;
    connect(m_player.get(), &AudioMessagePlayer::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        emit changed();
    });
    followProgress(m_player.get(), this, m_position, m_duration, [this] { emit changed(); });
    connect(m_player.get(), &AudioMessagePlayer::completed, this, [this] {
        m_playing = false;
        m_position = 0;
        emit changed();
    });
    connect(m_player.get(), &AudioMessagePlayer::failed, this, [this](const QString &message) {
        m_playing = false;
        m_position = 0;
        m_error = message.isEmpty() ? QStringLiteral("Playback failed") : message;
        m_player->stop();
        emit changed();
    });
    return m_player.get();
}

RecordingTile::~RecordingTile()
{
    if (m_player)
        m_player->stop();
}

double RecordingTile::sliderValue() const
{
    if (m_duration < 1)
        return 0.0;
    // 30000 ms of 120000 ms gives 0.25; the clamp holds a position past the reported length at 1.
    return std::clamp(double(m_position) / double(m_duration), 0.0, 1.0);
}

void RecordingTile::toggle()
{
    if (!player())
        return;
    if (m_playing) {
        m_player->pause();
        return;
    }
    if (!m_error.isEmpty()) {
        m_error.clear();
        emit changed();
    }
    if (m_position == 0)
        m_player->play(m_url);
    else
        m_player->resume();
}

void RecordingTile::seekTo(double fraction)
{
    if (!m_player || m_duration < 1)
        return;
    m_player->seek(qint64(std::floor(std::clamp(fraction, 0.0, 1.0) * double(m_duration))));
}

} // namespace orvel

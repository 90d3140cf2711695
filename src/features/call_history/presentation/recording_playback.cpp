/*
 * Drives one audio player on behalf of many recordings, keyed by id. Calls to toggle, seek and
 * cycleSpeed go down to the player, and its signals come back to update the state, position and
 * length that the cards read. Without a player, playback requests do nothing and only the speed
 * still changes.
 */
#include "recording_playback.h"

#include "features/call_history/domain/call_formatters.h"
#include "features/call_history/domain/meeting_media.h"

#include <algorithm>

namespace orvel {

RecordingPlayback::RecordingPlayback(std::unique_ptr<AudioMessagePlayer> player, QObject *parent)
    : QObject(parent), m_player(std::move(player))
{
    if (!m_player)
        return;
    connect(m_player.get(), &AudioMessagePlayer::playingChanged, this, [this](bool on) {
        if (on)
            m_state = State::Playing;
        else if (m_state == State::Playing)
            m_state = State::Stopped; // a pause asked for here already set Paused
        emit changed();
    });
    followProgress(m_player.get(), this, m_position, m_duration, [this] { emit changed(); });
    connect(m_player.get(), &AudioMessagePlayer::completed, this, [this] {
        m_state = State::Stopped;
        m_currentId.clear();
        m_position = 0;
        emit changed();
    });
    // Silence would look like a recording without sound: the user is told instead.
    connect(m_player.get(), &AudioMessagePlayer::failed, this, [this](const QString &) {
        m_player->stop();
        m_state = State::Stopped;
        m_currentId.clear();
        m_position = 0;
        emit changed();
        emit failed();
    });
}

RecordingPlayback::~RecordingPlayback()
{
    if (m_player) {
        // Disconnected before stopping, so signals raised by stop() cannot run the handlers on an
        // object being destroyed.
        m_player->disconnect(this);
        m_player->stop();
    }
}

void RecordingPlayback::toggle(const QString &id, const QString &url)
{
    if (!m_player || url.isEmpty())
        return;
    if (isCurrent(id) && m_state == State::Playing) {
        m_player->pause();
        // Set after pause(), so Paused wins whether playingChanged(false) arrives during the call
        // or later.
        m_state = State::Paused;
        emit changed();
        return;
    }
    if (isCurrent(id) && m_state == State::Paused) {
        // The state is left alone here; it turns to Playing when the player reports it.
        m_player->resume();
        return;
    }
    m_player->stop();
    m_state = State::Stopped;
    // Another recording's length would scale this one's slider until the player reports.
    if (id != m_loadedId)
        m_duration = 0;
    m_currentId = id;
    // Unlike m_currentId this survives completion, so replaying the same recording keeps its known
    // length.
    m_loadedId = id;
    m_position = 0;
    emit changed();
    m_player->play(url);
    m_player->setPlaybackRate(m_speed);
}

void RecordingPlayback::seek(const QString &id, double fraction)
{
    if (!m_player || !seekable(id))
        return;
    // With a length of 60000, a fraction of 0.25 seeks to 15000, and 1.2 is clamped to the end.
    m_player->seek(qRound64(std::clamp(fraction, 0.0, 1.0) * double(m_duration)));
}

void RecordingPlayback::cycleSpeed()
{
    m_speed = nextPlaybackSpeed(m_speed);
    emit changed();
    if (m_player)
        m_player->setPlaybackRate(m_speed);
}

double RecordingPlayback::fraction(const QString &id) const
{
    if (!seekable(id))
        return 0;
    // seekable() guarantees a length of at least 1, so the division is defined.
    return std::clamp(double(m_position) / double(m_duration), 0.0, 1.0);
}

QString RecordingPlayback::positionText(const QString &id) const
{
    return formatPlayTime(isCurrent(id) ? m_position : 0);
}

QString RecordingPlayback::lengthText(const QString &id) const
{
    return isCurrent(id) && m_duration > 0 ? formatPlayTime(m_duration) : QString();
}

QString RecordingPlayback::speedText() const
{
    return playbackSpeedLabel(m_speed);
}

} // namespace orvel

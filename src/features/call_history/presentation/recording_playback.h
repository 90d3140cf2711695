#pragma once

#include "features/shared_media/domain/audio_message_player.h"

#include <QObject>
#include <QString>
#include <memory>

namespace orvel {

// One audio player shared by every recording of a page: which recording is loaded, what the
// player last reported and the speed, which is kept across recordings.
class RecordingPlayback : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };

    explicit RecordingPlayback(std::unique_ptr<AudioMessagePlayer> player,
                               QObject *parent = nullptr);
    ~RecordingPlayback() override;

    // Pauses or resumes the loaded recording `id`; any other starts `url` from the beginning.
    void toggle(const QString &id, const QString &url);
    // Seeks the loaded recording to a fraction of its length.
    void seek(const QString &id, double fraction);
    void cycleSpeed();

    // The recording in the player; empty after playback completed.
    QString currentId() const { return m_currentId; }
    bool isCurrent(const QString &id) const { return !id.isEmpty() && id == m_currentId; }
    State state() const { return m_state; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    double speed() const { return m_speed; }

    // What a card of `id` shows.
    bool playing(const QString &id) const { return isCurrent(id) && m_state == State::Playing; }
    bool seekable(const QString &id) const { return isCurrent(id) && m_duration >= 1; }
    double fraction(const QString &id) const;
    QString positionText(const QString &id) const;
    QString lengthText(const QString &id) const;
    QString speedText() const;

signals:
    void changed();
    // The loaded recording cannot be played (no sound output, a format without a decoder, an
    // address that does not answer); the player has stopped.
    void failed();

private:
    std::unique_ptr<AudioMessagePlayer> m_player;
    QString m_currentId;
    QString m_loadedId;
    State m_state = State::Stopped;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    double m_speed = 1.0;
};

} // namespace orvel

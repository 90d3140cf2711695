#pragma once

#include "features/shared_media/domain/audio_message_player.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace orvel {

// One call recording row: its own player (made at the first tap, so rows that are never played
// hold no media pipeline), playing flag, position and length. A player error stops the row
// (play icon, position 0) and shows the error line until the next tap.
class RecordingTile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the inline media")
    Q_PROPERTY(QString dateLabel READ dateLabel CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    RecordingTile(QString url, QString dateLabel, AudioMessagePlayerFactory makePlayer,
                  QObject *parent = nullptr);
    ~RecordingTile() override;

    QString dateLabel() const { return m_dateLabel; }
    bool playing() const { return m_playing; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    // Position over length; 0 while the length is under 1 ms.
    double sliderValue() const;
    QString positionText() const { return formatPlayTime(m_position); }
    QString durationText() const { return formatPlayTime(m_duration); }
    QString error() const { return m_error; }

    // Pause while playing; else play from the start at position 0, or resume.
    Q_INVOKABLE void toggle();
    // Dragging the slider: to that share of the length, in whole milliseconds.
    Q_INVOKABLE void seekTo(double fraction);

signals:
    void changed();

private:
    AudioMessagePlayer *player();

    QString m_url;
    AudioMessagePlayerFactory m_makePlayer;
    QString m_dateLabel;
    std::unique_ptr<AudioMessagePlayer> m_player;
    bool m_playing = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    QString m_error;
};

} // namespace orvel

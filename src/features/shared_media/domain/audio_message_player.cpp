/*
 * Copies a player's progress signals into its owner's fields and turns milliseconds into clock
 * text.
 */
#include "audio_message_player.h"

#include <algorithm>

namespace orvel {

void followProgress(AudioMessagePlayer *player, QObject *owner, qint64 &position,
                    qint64 &duration, std::function<void()> changed)
{
    // `position` and `duration` are captured by reference and must live as long as `owner`, whose
    // destruction ends both connections.
    QObject::connect(player, &AudioMessagePlayer::positionChanged, owner,
                     [&position, changed](qint64 ms) {
                         position = ms;
                         changed();
                     });
    QObject::connect(player, &AudioMessagePlayer::durationChanged, owner,
                     [&duration, changed](qint64 ms) {
                         duration = ms;
                         changed();
                     });
}

QString formatPlayTime(qint64 ms)
{
    // Negative input counts as 0 and part seconds are dropped: 65999 ms gives 65 s, "01:05";
    // 3725000 ms gives 62 min 5 s, shown as "02:05".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace orvel

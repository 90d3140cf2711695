#pragma once

#include "core/media/call_audio_channel.h"

namespace orvel {

// The desktop side of the call audio channel: focus, session and mixing need nothing here;
// the outputs are the machine's sound outputs, and choosing one moves call playback there.
// The desktop reports no route and sends no native or route events.
class DesktopCallAudioChannel final : public CallAudioChannel
{
    Q_OBJECT
public:
    using CallAudioChannel::CallAudioChannel;

protected:
    QCoro::Task<QVariant> invoke(QString method, QVariant argument) override;
};

} // namespace orvel

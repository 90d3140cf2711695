#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace orvel {

// The microphone for voice notes: AAC-LC, 128 kbit/s, 44.1 kHz, two channels, MPEG-4, no
// automatic gain, echo cancellation or noise suppression. The client uses QtMultimedia; tests
// use a fake (CI machines have no microphone).
class VoiceRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<bool> hasPermission() = 0;
    // Whether the machine has a microphone to record from.
    virtual bool hasInput() const = 0;
    // Starts recording into `path`; false when it could not start.
    virtual QCoro::Task<bool> start(QString path) = 0;
    // Stops; the recorded file, or none when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // The loudest level since the last call, in dBFS; none while nothing was heard yet.
    virtual std::optional<double> takeLevelDbfs() = 0;
};

// The QtMultimedia recorder on the default input (nothing is recorded without one).
std::unique_ptr<VoiceRecorder> makeMediaVoiceRecorder(QObject *parent = nullptr);

// A room's recorder, owned by `parent`: the QtMultimedia one unless a test set a factory.
using VoiceRecorderFactory = std::function<VoiceRecorder *(QObject *parent)>;
VoiceRecorder *makeVoiceRecorder(QObject *parent);
// An empty factory restores the QtMultimedia recorder.
void setVoiceRecorderFactory(VoiceRecorderFactory factory);

} // namespace orvel

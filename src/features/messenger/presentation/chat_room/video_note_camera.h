#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

// The camera for video notes: the one facing the user when there is one, else the first,
// near 640x480, with sound. The client uses QtMultimedia; tests use a fake (CI machines have
// no camera).
class VideoNoteCamera : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the camera; false when the machine has none. Throws when it fails to start.
    virtual QCoro::Task<bool> open() = 0;
    // Starts recording into a file of the camera's own under `folder`; false when it could not.
    virtual QCoro::Task<bool> startRecording(QString folder) = 0;
    // Ends the recording: the camera's file, or none when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;
    // Drops a recording in progress and its file at once (the overlay went away).
    virtual void discard() = 0;
    // Shows the preview in a QML VideoOutput.
    virtual void setPreview(QObject *videoOutput) = 0;
    // The preview's size in pixels; empty before the camera reports one.
    virtual QSize previewSize() const = 0;

signals:
    void previewSizeChanged();
};

// The QtMultimedia camera (nothing is recorded without one).
std::unique_ptr<VideoNoteCamera> makeMediaVideoNoteCamera(QObject *parent = nullptr);

// A room's camera, owned by `parent`: the QtMultimedia one unless a test set a factory.
using VideoNoteCameraFactory = std::function<VideoNoteCamera *(QObject *parent)>;
VideoNoteCamera *makeVideoNoteCamera(QObject *parent);
// An empty factory restores the QtMultimedia camera.
void setVideoNoteCameraFactory(VideoNoteCameraFactory factory);

} // namespace orvel

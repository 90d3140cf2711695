#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace orvel {

// The system's file dialogs: open several files, save one.
class FileDialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Local paths of the chosen files; empty when cancelled. Filters as "Images (*.png *.jpg)".
    virtual QCoro::Task<QStringList> openFiles(QString title, QStringList nameFilters) = 0;
    // The chosen local path; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) = 0;

    static FileDialogs &instance();
    // A test's stand-in; nullptr restores the Qt Quick dialogs.
    static void setInstance(FileDialogs *dialogs);

    // Empty when `engine` can show Qt Quick's file dialog, else why not. Where the desktop
    // offers no dialog of its own, Qt falls back to one written in QML, and opening that one
    // without its modules brings the whole process down, so every opener asks first.
    static QString unavailableReason(QQmlEngine *engine);
    // The QML modules that dialog imports, which unavailableReason looks for. A test names a
    // module that is not installed to see every opener cope with a dialog that cannot load;
    // an empty list restores the real ones.
    static void setDialogModules(QStringList modules);
};

// Where the file dialogs open: the user's home (the pictures folder for pictures) until a
// file of that kind was picked, then the folder of the last pick.
class FileDialogFolders
{
public:
    enum class Kind { Files, Pictures };
    // Pictures when every filter names only picture types ("Images (*.png *.jpg)").
    static Kind kindOf(const QStringList &nameFilters);
    static QUrl folderFor(Kind kind);
    // `chosen` is a picked file (or a folder); its folder is the next start for `kind`.
    static void remember(Kind kind, const QUrl &chosen);
    // Back to the first start (tests).
    static void forget();
};

// Thrown by QuickFileDialogs when no dialog can be shown; the text is for the log.
class FileDialogUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file dialog of QtQuick.Dialogs, shown over the application's window.
class QuickFileDialogs final : public FileDialogs
{
    Q_OBJECT
public:
    using FileDialogs::FileDialogs;
    QCoro::Task<QStringList> openFiles(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override;
};

// The default camera opened for still photos: its live picture for a preview, then stills.
// The client uses QtMultimedia; tests use a fake (CI machines have no camera).
class CameraPhotoCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the camera; false when the machine has none. Throws when it fails to start. A
    // camera that hangs may never answer: callers bound the wait.
    virtual QCoro::Task<bool> open() = 0;
    // Shows the live picture in a QML VideoOutput.
    virtual void setPreview(QObject *videoOutput) = 0;
    // One still; throws when the camera fails.
    virtual QCoro::Task<QImage> capture() = 0;
    virtual void close() = 0;

signals:
    // The running camera reported an error.
    void failed(const QString &error);
};

// A page's camera, owned by `parent`: the QtMultimedia one unless a test set a factory.
using CameraPhotoCaptureFactory = std::function<CameraPhotoCapture *(QObject *parent)>;
CameraPhotoCapture *makeCameraPhotoCapture(QObject *parent);
// An empty factory restores the QtMultimedia camera.
void setCameraPhotoCaptureFactory(CameraPhotoCaptureFactory factory);

// `image` as a JPEG of `quality` (0..100) in the client's private temp folder; none when it
// cannot be written.
std::optional<QString> writePrivateJpeg(const QImage &image, int quality);

} // namespace orvel

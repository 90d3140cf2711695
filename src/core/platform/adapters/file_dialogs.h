#pragma once

#include <QObject>
#include <QStringList>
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

// One photo from the default camera.
class CameraPhotoCapture : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The JPEG (quality 85) in the client's private temp folder; none without a camera or when
    // the capture page was closed.
    virtual QCoro::Task<std::optional<QString>> capturePhoto() = 0;

    static CameraPhotoCapture &instance();
    static void setInstance(CameraPhotoCapture *capture);
};

} // namespace orvel

#pragma once

#include <QObject>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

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

#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// Tells QML pages whether a file dialog can be shown here (see FileDialogs::unavailableReason),
// so AppFileDialog reports an error in the page instead of opening a dialog that cannot load.
class FileDialogSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Empty when a dialog can be shown; otherwise why not (logged once per call).
    Q_INVOKABLE QString unavailableReason() const;
    // Where a dialog with these filters opens, and the pick that moves it (FileDialogFolders).
    Q_INVOKABLE QUrl folderFor(const QStringList &nameFilters) const;
    Q_INVOKABLE void remember(const QStringList &nameFilters, const QUrl &chosen);
    // The file `name` in `folder`, whatever characters the name holds (a "#" stays a name).
    Q_INVOKABLE QUrl fileIn(const QUrl &folder, const QString &name) const;
    // The folder that holds `folder` (itself at the top).
    Q_INVOKABLE QUrl parentFolder(const QUrl &folder) const;
    // The name of the file that saving to `file` would replace; empty when there is none (a
    // folder is not replaced: Qt's dialog opens it).
    Q_INVOKABLE QString replacedName(const QUrl &file) const;
    // A row's size (files only) and time of change in the interface language
    // ("1,5 МБ · 17.12.2026 16:30").
    Q_INVOKABLE QString rowDetails(double bytes, const QDateTime &modified, bool folder) const;
};

} // namespace orvel

/*
 * Helps the QML side of the file dialogs with folders, paths and row texts. The object keeps no
 * state of its own: remembered folders sit behind FileDialogFolders, keyed by the kind worked out
 * from the name filters. So remember() affects a later folderFor() only when both calls' filters
 * give the same kind.
 */
#include "file_dialog_support.h"

#include "core/platform/adapters/file_dialogs.h"
#include "l10n/localization.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>

namespace orvel {

QString FileDialogSupport::unavailableReason() const
{
    const QString reason = FileDialogs::unavailableReason(qmlEngine(this));
    if (!reason.isEmpty())
        qWarning().noquote() << "[FileDialog] cannot be shown:" << reason;
    return reason;
}

QUrl FileDialogSupport::folderFor(const QStringList &nameFilters) const
{
    return FileDialogFolders::folderFor(FileDialogFolders::kindOf(nameFilters));
}

void FileDialogSupport::remember(const QStringList &nameFilters, const QUrl &chosen)
{
    FileDialogFolders::remember(FileDialogFolders::kindOf(nameFilters), chosen);
}

QUrl FileDialogSupport::fileIn(const QUrl &folder, const QString &name) const
{
    // An absolute `name` wins over `folder`: QDir::filePath returns it unchanged.
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

QUrl FileDialogSupport::parentFolder(const QUrl &folder) const
{
    // cleanPath drops a trailing slash, which would otherwise make the folder its own parent:
    // "/home/u/docs/" gives "/home/u".
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(folder.toLocalFile())).absolutePath());
}

QString FileDialogSupport::replacedName(const QUrl &file) const
{
    const QFileInfo info(file.toLocalFile());
    return file.isLocalFile() && info.isFile() ? info.fileName() : QString();
}

QString FileDialogSupport::rowDetails(double bytes, const QDateTime &modified, bool folder) const
{
    // Numbers and dates follow the locale of the texts, not the system's, so they match the words
    // around them.
    const AppLocalizations &texts = Localization::instance().current();
    const QLocale locale(texts.localeName());
    const QString when = locale.toString(modified, QLocale::ShortFormat);
    if (folder)
        return when;
    constexpr double kStep = 1024;
    QString size;
    // 1572864 bytes is past kStep * kStep (1048576), so it shows as 1.5 in megabytes.
    if (bytes < kStep)
        size = texts.fileDialogBytes(locale.toString(qint64(bytes)));
    else if (bytes < kStep * kStep)
        size = texts.fileDialogKilobytes(locale.toString(bytes / kStep, 'f', 1));
    else if (bytes < kStep * kStep * kStep)
        size = texts.fileDialogMegabytes(locale.toString(bytes / (kStep * kStep), 'f', 1));
    else
        size = texts.fileDialogGigabytes(locale.toString(bytes / (kStep * kStep * kStep), 'f', 1));
    return size + QStringLiteral(" · ") + when;
}

} // namespace orvel

#include "file_dialog_support.h"

#include "core/platform/adapters/file_dialogs.h"

#include <QDebug>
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

} // namespace orvel

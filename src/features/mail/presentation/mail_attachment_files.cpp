/*
 * Decides under which name and where an attachment is stored, and whether it counts as a program.
 * saveMailAttachment() makes the folders, reduces the given name through mailAttachmentFileName(),
 * checks the resulting path against the message's folder and then writes. isExecutableAttachment()
 * only answers a question: saving does not consult it, so a caller that cares must ask before
 * opening the file.
 */
#include "features/mail/presentation/mail_attachment_files.h"

#include "core/storage/whole_file.h"
#include "core/utils/file_names.h"
#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvel {

QString mailAttachmentFileName(const QString &filename)
{
    // Only the name: a path in it must not lead out of the attachment's folder.
    QString name = withoutBidiControls(filename);
    // Without a separator lastIndexOf() gives -1 and mid(0) keeps the whole name. "a/b\c.txt"
    // becomes "b\c.txt" here and "c.txt" on the next line.
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name = name.mid(name.lastIndexOf(u'\\') + 1);
    if (name == u"..")
        return QStringLiteral("_");
    return fileSystemName(name, QStringLiteral("_attachment"));
}

bool isExecutableAttachment(const QString &fileName, const QString &contentType)
{
    static const QStringList kExtensions{
        QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("com"), QStringLiteral("scr"),
        QStringLiteral("ps1"), QStringLiteral("vbs"), QStringLiteral("js"),
        QStringLiteral("jar"), QStringLiteral("lnk"), QStringLiteral("hta"),
        QStringLiteral("reg"), QStringLiteral("sh"),  QStringLiteral("desktop"),
        QStringLiteral("appimage")};
    // Only the part after the last dot counts, in lower case: "report.pdf.EXE" gives "exe". A
    // match by extension or by type alone is enough.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot >= 0 && kExtensions.contains(fileName.mid(dot + 1).toLower()))
        return true;
    const QString type = contentType.trimmed().toLower();
    static const QStringList kTypes{
        QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-msdos-program"),
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-sh"),         QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-ms-installer"), QStringLiteral("application/x-msi"),
        QStringLiteral("application/java-archive"), QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),          QStringLiteral("application/x-desktop"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-appimage")};
    // Parameters are cut off before the comparison: "text/javascript; charset=utf-8" is looked up
    // as "text/javascript".
    return kTypes.contains(type.section(u';', 0, 0).trimmed());
}

QString privateTempRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp");
}

std::optional<QString> saveMailAttachment(const QString &root, qint64 uid, const QString &name,
                                          const QByteArray &bytes)
{
    const QString mailDir = root + QStringLiteral("/mail");
    const QString dir = mailDir + u'/' + QString::number(uid);
    // Parents come before children, and the chain stops at the first folder that cannot be had, so
    // nothing is created below it.
    if (!ensurePrivateDir(root) || !ensurePrivateDir(mailDir) || !ensurePrivateDir(dir))
        return std::nullopt;
    const QString safe = mailAttachmentFileName(name);
    const QString target = dir + u'/' + safe;
    // A name that still resolves elsewhere (a link planted in the directory) is not written.
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist. The target's parent must be
    // the message's folder itself, which also refuses a name that still holds a separator.
    if (canonicalDir.isEmpty() || QFileInfo(target).isSymLink()
        || QFileInfo(target).absolutePath() != QFileInfo(dir).absoluteFilePath())
        return std::nullopt;
    writeWholeFile(target, bytes);
    return target;
}

} // namespace orvel

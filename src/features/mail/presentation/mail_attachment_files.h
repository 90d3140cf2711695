#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvel {

// A file name from an attachment's name that cannot leave its directory or surprise the
// system: the last part after "/" and "\", ".." as "_", the rest as fileSystemName() writes
// it (letters of every script kept), "_attachment" when nothing is left.
QString mailAttachmentFileName(const QString &filename);

// Types that would run as a program when handed to the default application.
bool isExecutableAttachment(const QString &fileName, const QString &contentType);

// The client's private temporary folder (0700, in the user's own cache).
QString privateTempRoot();

// Writes `bytes` to "<root>/mail/<uid>/<name>" (directories 0700, the file 0600), whole or
// not at all (WholeFile). The saved path, or nullopt when it cannot be written inside that
// directory; throws FileNotKeptError when the disk refused it.
std::optional<QString> saveMailAttachment(const QString &root, qint64 uid, const QString &name,
                                          const QByteArray &bytes);

} // namespace orvel

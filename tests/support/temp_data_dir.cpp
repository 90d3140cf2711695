/*
 * Resolves artifact file names to paths inside a folder created on demand.
 */
#include "temp_data_dir.h"

#include <QDir>

namespace orvel::test {

QString artifactPath(const QString &fileName)
{
    QString dir = QString::fromLocal8Bit(qgetenv("ORVEL_TEST_ARTIFACTS"));
    // An unset variable also reads as empty.
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/orvel-test-artifacts");
    QDir().mkpath(dir);
    return QDir(dir).filePath(fileName);
}

} // namespace orvel::test

#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orvel::test {

// A fresh data directory per test, removed afterwards.
class TempDataDir
{
public:
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Where tests put screenshots and other things to look at.
QString artifactPath(const QString &fileName);

} // namespace orvel::test

#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace orvel {

// One screen a feature brings: its name in the route table and the view that shows it.
struct ScreenEntry
{
    QString screen;
    QUrl component;
};

// Every feature library exports its screens as one table; start-up walks the tables to find
// the view of a route's screen.
using ScreenTable = std::vector<ScreenEntry>;

// The entries of `names`, each shown by "<qmlDir><name>.qml" (qmlDir like
// "qrc:/OrvelId/Sessions/").
inline ScreenTable screenTable(const QString &qmlDir, std::initializer_list<const char *> names)
{
    ScreenTable table;
    for (const char *name : names) {
        const QString screen = QString::fromLatin1(name);
        table.push_back({screen, QUrl(qmlDir + screen + QStringLiteral(".qml"))});
    }
    return table;
}

} // namespace orvel

#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

class Box;
class BoxStore;

// Opens a box; when it cannot be opened (a table SQLite refuses, a value that does not
// decode), deletes it from disk and opens it anew, empty. A second failure is thrown.
Box &openBoxRecreating(BoxStore &store, const QString &name);

// The same for boxes that belong together: when any of them fails, all are deleted and
// opened anew.
void openBoxesRecreating(BoxStore &store, const QStringList &names);

} // namespace orvel

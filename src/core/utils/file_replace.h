#pragma once

#include <QString>

namespace orvel {

// Copies `source` to `target`, a place the user chose, whole or not at all (WholeFileWriter): a
// failed copy leaves a file already there as it was. The copy gets the mode a file there gets
// (a replaced file's own). Returns the error text, empty on success.
QString copyFileReplacing(const QString &source, const QString &target);

} // namespace orvel

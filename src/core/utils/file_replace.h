#pragma once

#include <QString>

namespace orvel {

// Copies `source` to `target` through a temporary file beside the target that is renamed over
// it only once complete, so a failed copy leaves a file already there as it was. Returns the
// error text, empty on success.
QString copyFileReplacing(const QString &source, const QString &target);

} // namespace orvel

#pragma once

#include "l10n/localization.h"

#include <QString>

namespace orvel {

// Leaving an editor page (back, close, Escape): an unchanged entry lets the page go; a changed
// one is saved first and the page stays, and without a title it stays and says why. Nothing
// while a save runs. `Editor` has the signal `message(text, error)` and `save()`.
template <class Editor>
bool leaveEditor(Editor &editor, bool saving, bool edited, const QString &title)
{
    if (saving)
        return false;
    if (!edited)
        return true;
    if (title.trimmed().isEmpty()) {
        emit editor.message(Localization::instance().current().groupEnterName(), true);
        return false;
    }
    editor.save();
    return false;
}

} // namespace orvel

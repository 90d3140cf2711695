#pragma once

#include "l10n/localization.h"

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

namespace orvel {

// Leaving an editor page (back, close, Escape): an unchanged entry lets the page go; a changed
// one is saved first and the page closes when that succeeds, while a save that fails, or one
// that cannot be made (no title), asks whether to stay or leave without saving: an editor can
// always be left. Nothing while a save runs. `Editor` has the signal `leaveFailed(text)` and
// `saveToLeave()`.
template <class Editor>
bool leaveEditor(Editor &editor, bool saving, bool edited, const QString &title)
{
    if (saving)
        return false;
    if (!edited)
        return true;
    if (title.trimmed().isEmpty()) {
        emit editor.leaveFailed(Localization::instance().current().editorNeedsTitle());
        return false;
    }
    editor.saveToLeave();
    return false;
}

// What an editor says when a change could not be stored (the question on leaving, the notice
// for a page already gone).
QString changesNotSavedText(const std::exception &e);

// Keeps the change of an editor page taken away without being left (a section switch, the
// window closing): `save` runs on without the page, and a failure is said in the window.
void keepOnLeave(QCoro::Task<> save, const QString &tag);

} // namespace orvel

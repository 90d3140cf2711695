/*
 * Builds, once, the table of the notes' two QML screens and imports the static QML plugin for
 * them.
 */
#include "notes_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_NotesPlugin)

namespace orvel {

const ScreenTable &notesScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/Notes/"),
                                                 {"NotesScreen", "NoteEditScreen"});
    return table;
}

} // namespace orvel

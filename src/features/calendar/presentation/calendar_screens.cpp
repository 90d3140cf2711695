#include "calendar_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_CalendarPlugin)

namespace orvel {

const ScreenTable &calendarScreens()
{
    static const ScreenTable table = screenTable(QStringLiteral("qrc:/OrvelId/Calendar/"),
                                                 {"CalendarScreen", "EventEditScreen"});
    return table;
}

} // namespace orvel

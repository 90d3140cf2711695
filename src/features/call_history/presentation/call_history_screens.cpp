/*
 * Links in the QML plugin of the calls section and returns the table of its screens, built once on
 * the first call and shared afterwards.
 */
#include "features/call_history/presentation/call_history_screens.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvelId_CallHistoryPlugin)

namespace orvel {

const ScreenTable &callHistoryScreens()
{
    static const ScreenTable table =
        screenTable(QStringLiteral("qrc:/OrvelId/CallHistory/"), {"CallHistoryScreen", "CallDetailScreen", "MeetingRecordingsScreen",
                     "MeetingSummariesScreen", "MeetingSummaryDetailScreen"});
    return table;
}

} // namespace orvel

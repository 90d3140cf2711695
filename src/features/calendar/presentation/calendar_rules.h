#pragma once

#include "core/utils/json.h"
#include "features/calendar/domain/calendar_event_entity.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

namespace orvel {

struct NoteEntity;

// The shape of one month in a Monday-first grid.
struct MonthGrid
{
    int leadingBlanks = 0; // cells before day 1
    int days = 0;
    int rows = 0;
    // The day number of a cell (row and column from 0), or 0 for a blank.
    int dayAt(int row, int column) const;
};
MonthGrid monthGrid(int year, int month);

// Rows of `events` by the local day of their start; multi-day and repeating entries sit on
// their start day only. Built once per list.
QHash<QDate, QList<int>> eventsByLocalDay(const QList<CalendarEventEntity> &events);

// Links to meeting rooms of the service: "https://<service host>/room/<code>", the code made
// of ASCII letters, digits, "_" and "-". The hosts are the identity, web and primary API hosts.
namespace RoomLink {
// Sets the accepted hosts (tests; the built-in list otherwise).
void setHosts(QStringList hosts);
QStringList hosts();
// The first room link inside `text`, if any.
std::optional<QString> firstIn(const QString &text);
// Whether the (trimmed) text starts with a room link.
bool startsWithLink(const QString &text);
// The text without any room link and the one line break right before each, trimmed.
QString stripAll(const QString &text);
// The code after the first "/room/" in the text (any host), if any.
std::optional<QString> codeIn(const QString &text);
// The code of a link built by the editor from a code alone.
QString linkForCode(const QString &apiBase, const QString &code);
} // namespace RoomLink

// The stored description of an event: the user's text, then the room link (with its password
// line when the password belongs to it) or a location line.
QString buildEventDescription(bool isRoomLink, const QString &location,
                              const std::function<QString(const QString &)> &locationLine,
                              const std::optional<QString> &link,
                              const std::optional<QString> &password,
                              const QString &passwordLabel, const QString &description);
std::optional<QString> roomCodeFromLink(const QString &text);
bool passwordAppliesToLocation(const QString &location, const std::optional<QString> &link,
                               const std::optional<QString> &password);

// The card's preview: the description without room links and location prefixes ("Место: "
// and the current language's `locationPrefix`), trimmed.
QString cardPreview(const QString &description, const QString &locationPrefix);
// The conflict dialog's text of one version: its local start in full, then the description.
QString eventPreviewText(const IsoDateTime &start, const std::optional<QString> &description);

// The editor's first values for an event map (none for a new entry).
struct EditorStart
{
    QString title;
    QString type = QStringLiteral("CALL");
    QString description;
    QString location;
    std::optional<QString> link;
    QDate date;
    QTime startTime;
    QTime endTime;
    int reminderMinutes = -1;
    QString frequency = QStringLiteral("none");
    QStringList participants;
    QHash<QString, QString> inviteStatuses;
};
EditorStart editorStart(const std::optional<Json> &eventMap, const QDateTime &initialDay,
                        const QDateTime &now);

// The event's two versions as notes for the conflict dialog; a service copy whose "startAt"
// cannot be read shows without a time.
NoteEntity conflictNote(const CalendarEventEntity &event, const QDateTime &now);

// The event as the editor reads it ("id", "userId", ... "updatedAt").
Json calendarEventMap(const CalendarEventEntity &event);

} // namespace orvel

#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

enum class CalendarEventType { call, event, task, reminder };

QString calendarEventTypeWireName(CalendarEventType type); // "CALL", "EVENT", ...
// The value of an exact wire name, or nullopt.
std::optional<CalendarEventType> calendarEventTypeFromWire(const QString &name);

// One calendar entry as this client keeps it: the service's fields plus the local pending
// mark and the service's copy after a conflicting edit.
struct CalendarEventEntity
{
    QString id;
    std::optional<QString> userId;
    QString title;
    std::optional<QString> description;
    CalendarEventType type = CalendarEventType::event;
    IsoDateTime startAt;
    std::optional<IsoDateTime> endAt;
    bool allDay = false;
    std::optional<IsoDateTime> reminderAt;
    bool reminderSent = false;
    std::optional<QString> displayTime;
    std::optional<Json> recurrence; // an object: "frequency", "interval"
    QStringList contactIds;
    QString createdBy = QStringLiteral("MANUAL");
    IsoDateTime createdAt;
    IsoDateTime updatedAt;
    bool localPending = false;
    std::optional<Json> conflictedWith; // an object

    // The local form: strict (an unknown "type" makes the record unreadable). Throws
    // JsonFormatError naming the field.
    static CalendarEventEntity fromJson(const Json &json);
    // All 18 keys, null where empty.
    Json toJson() const;
    // The compact text of toJson(), written without building it (what the store keeps).
    std::string toJsonText() const;
    // The service's form: forgiving about "type", "title", "recurrence" and the owner (taken
    // from "user"."id" when "userId" is missing); never pending or conflicted.
    static CalendarEventEntity fromServerJson(const Json &json);

    // Maps compare deeply (key order ignored).
    bool operator==(const CalendarEventEntity &other) const;
};

// The body the service takes for a new event (no local-only fields).
Json calendarEventServerJson(const CalendarEventEntity &event);
// A time as the service reads it: UTC with milliseconds and "Z".
QString calendarUtcText(const IsoDateTime &time);

} // namespace orvel

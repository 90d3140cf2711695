/*
 * Exposes month cells, event cards and invitations to Qt views by role, and holds helpers that
 * build an invitation row from JSON and recognise task entries by id. Each model pairs roleNames,
 * whose strings views bind to, with roleData, which supplies the value; a new role needs an entry
 * in both. An unhandled role yields an invalid QVariant.
 */
#include "calendar_models.h"

namespace orvel {

QHash<int, QByteArray> MonthCellModel::roleNames() const
{
    return {{DayRole, "day"},
            {DayTextRole, "dayText"},
            {SelectedRole, "selected"},
            {TodayRole, "today"},
            {HasEventsRole, "hasEvents"}};
}

QVariant MonthCellModel::roleData(const MonthCell &c, int role) const
{
    switch (role) {
    case DayRole:
        return c.day;
    case DayTextRole:
        // Day 0 stands for a cell without a number, so its text is empty instead of "0".
        return c.day ? QString::number(c.day) : QString();
    case SelectedRole:
        return c.selected;
    case TodayRole:
        return c.today;
    case HasEventsRole:
        return c.hasEvents;
    }
    return {};
}

QHash<int, QByteArray> CalendarEventListModel::roleNames() const
{
    return {{EventIdRole, "eventId"},   {TitleRole, "title"},     {TimeTextRole, "timeText"},
            {KindRole, "kind"},         {SyncMarkRole, "syncMark"}, {RepeatsRole, "repeats"},
            {PreviewRole, "preview"},   {HasRoomRole, "hasRoom"}, {IsTaskItemRole, "isTaskItem"}};
}

QVariant CalendarEventListModel::roleData(const EventCard &c, int role) const
{
    const CalendarEventEntity &e = c.event;
    switch (role) {
    case EventIdRole:
        return e.id;
    case TitleRole:
        return e.title;
    case TimeTextRole:
        return c.timeText;
    case KindRole:
        // Translates to the model's own kind constants, so the views don't depend on the numeric
        // order of CalendarEventType.
        switch (e.type) {
        case CalendarEventType::call:
            return CallKind;
        case CalendarEventType::task:
            return TaskKind;
        case CalendarEventType::reminder:
            return ReminderKind;
        case CalendarEventType::event:
            return EventKind;
        }
        return EventKind;
    case SyncMarkRole:
        // A conflict outranks a pending change: an entry with both shows ConflictMark.
        return e.conflictedWith ? ConflictMark : e.localPending ? PendingMark : NoMark;
    case RepeatsRole:
        return e.recurrence.has_value();
    case PreviewRole:
        return c.preview;
    case HasRoomRole:
        // Views learn only whether a room code exists, not the code itself.
        return !c.roomCode.isEmpty();
    case IsTaskItemRole:
        return isTaskItem(e);
    }
    return {};
}

QHash<int, QByteArray> InvitationListModel::roleNames() const
{
    return {{InviteIdRole, "inviteId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}

QVariant InvitationListModel::roleData(const InvitationRow &r, int role) const
{
    switch (role) {
    case InviteIdRole:
        return r.id;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    }
    return {};
}

InvitationRow invitationRow(const Json &invite)
{
    InvitationRow row;
    row.id = stringAt(invite, "id").value_or(QString());
    // The contains check must come first, since operator[] on a const object requires the key to
    // exist. Anything but an object becomes an empty object, so the lookups below simply find
    // nothing.
    const Json event = invite.contains("event") && invite["event"].is_object() ? invite["event"]
                                                                                : Json::object();
    row.title = stringAt(event, "title").value_or(QString());
    QStringList names;
    if (event.contains("user") && event["user"].is_object() && event["user"].contains("profile")
        && event["user"]["profile"].is_object()) {
        const Json &profile = event["user"]["profile"];
        // Empty parts are skipped so that the join adds no stray space: a first name alone gives
        // just that name.
        for (const char *key : {"firstName", "lastName"}) {
            const auto name = stringAt(profile, key);
            if (name && !name->isEmpty())
                names << *name;
        }
    }
    QString start;
    // An absent or unparsable start leaves the text empty. Otherwise it is shown in the device's
    // time zone: 1 March 09:05 UTC reads "01.03 11:05" at UTC+2.
    if (const auto text = stringAt(event, "startAt"))
        if (const auto at = IsoDateTime::parse(*text))
            start = at->toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM HH:mm"));
    row.subtitle = names.join(u' ') + QStringLiteral(" · ") + start;
    return row;
}

bool isTaskItem(const CalendarEventEntity &event)
{
    // Tasks of the task service reach the calendar as TASK entries whose id names the task.
    return event.type == CalendarEventType::task && event.id.startsWith(QStringLiteral("task:"));
}

// Splits "task:ab:c:2030-03-01" into "ab:c" and "2030-03-01". This is stricter than isTaskItem:
// "task:7" passes there but gives nullopt here, so callers must handle the empty result.
std::optional<std::pair<QString, QString>> parseTaskId(const QString &id)
{
    if (!id.startsWith(QStringLiteral("task:")))
        return std::nullopt;
    const QString rest = id.mid(5);
    // The occurrence holds no colon; the task id may.
    const qsizetype colon = rest.lastIndexOf(u':');
    // Rejects an id without a second colon (-1), an empty task id (0) and an empty occurrence
    // (colon at the end).
    if (colon <= 0 || colon == rest.size() - 1)
        return std::nullopt;
    return std::pair(rest.left(colon), rest.mid(colon + 1));
}

} // namespace orvel

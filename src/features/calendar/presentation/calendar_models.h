#pragma once

#include "core/models/keyed_list_model.h"
#include "core/utils/json.h"
#include "features/calendar/domain/calendar_event_entity.h"

#include <QDate>
#include <optional>
#include <utility>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// One cell of the month grid.
struct MonthCell
{
    QString key; // the cell's position
    int day = 0; // 0: blank
    bool selected = false;
    bool today = false;
    bool hasEvents = false;
};

class MonthCellModel : public KeyedListModel<MonthCell>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the calendar screen's view-model")
public:
    enum Role {
        DayRole = Qt::UserRole + 1, // day number, 0 for a blank cell
        DayTextRole,                // the number as text, empty for a blank
        SelectedRole,               // the selected day
        TodayRole,                  // today's date
        HasEventsRole,              // at least one entry starts that day
    };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const MonthCell &c) const override { return c.key; }
    QVariant roleData(const MonthCell &c, int role) const override;
};

// One card of the day list, with its shown texts.
struct EventCard
{
    CalendarEventEntity event;
    QString timeText;
    QString preview;
    QString roomCode; // empty: no room row
};

class CalendarEventListModel : public KeyedListModel<EventCard>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the calendar screen's view-model")
public:
    enum Kind { EventKind, CallKind, TaskKind, ReminderKind };
    Q_ENUM(Kind)
    enum SyncMark { NoMark, PendingMark, ConflictMark };
    Q_ENUM(SyncMark)
    enum Role {
        EventIdRole = Qt::UserRole + 1, // the event's id
        TitleRole,                      // title
        TimeTextRole,                   // "HH:mm" or "HH:mm – HH:mm"
        KindRole,                       // Kind
        SyncMarkRole,                   // SyncMark
        RepeatsRole,                    // has a repeat rule
        PreviewRole,                    // description without links, may be empty
        HasRoomRole,                    // shows the room row
        IsTaskItemRole,                 // a task item: done and delete act on the task
    };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const EventCard &c) const override { return c.event.id; }
    QVariant roleData(const EventCard &c, int role) const override;
};

// One open invitation.
struct InvitationRow
{
    QString id;
    QString title;
    QString subtitle; // organiser · start
};

class InvitationListModel : public KeyedListModel<InvitationRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the calendar screen's view-model")
public:
    enum Role {
        InviteIdRole = Qt::UserRole + 1, // the invitation's id
        TitleRole,                       // the event's title
        SubtitleRole,                    // organiser's name, " · ", local start
    };
    Q_ENUM(Role)
    using KeyedListModel::KeyedListModel;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString recordId(const InvitationRow &r) const override { return r.id; }
    QVariant roleData(const InvitationRow &r, int role) const override;
};

// The invitation row of a service map ("id", "event" with "title", "startAt", "user").
InvitationRow invitationRow(const Json &invite);
// Whether an entry is a task of the task service shown on the calendar.
bool isTaskItem(const CalendarEventEntity &event);
// "task:<task id>:<occurrence>" split at its last colon: (task id, occurrence), or none when
// either part would be empty or the prefix is missing.
std::optional<std::pair<QString, QString>> parseTaskId(const QString &id);

} // namespace orvel

#pragma once

#include "core/storage/box_watcher.h"
#include "features/calendar/presentation/calendar_models.h"
#include "features/calendar/presentation/calendar_voice_assistant.h"
#include "core/storage/conflict_resolution.h"
#include "features/calendar/domain/calendar_event_entity.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class AppLocalizations;
class Clock;
class ICalendarRepository;

enum class InviteAnswer { accept, maybe, decline };

// The calendar screen: the month, the selected day's entries, open invitations, conflicts
// and the voice assistant's flags.
class CalendarViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the calendar route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
    Q_PROPERTY(bool gridExpanded READ gridExpanded NOTIFY changed)
    Q_PROPERTY(int conflictCount READ conflictCount NOTIFY changed)
    Q_PROPERTY(QString conflictText READ conflictText NOTIFY changed)
    Q_PROPERTY(QString invitationsHeading READ invitationsHeading NOTIFY changed)
    Q_PROPERTY(bool hasDayEvents READ hasDayEvents NOTIFY changed)
    Q_PROPERTY(orvel::MonthCellModel *cells READ cells CONSTANT)
    Q_PROPERTY(orvel::CalendarEventListModel *dayEvents READ dayEvents CONSTANT)
    Q_PROPERTY(orvel::InvitationListModel *invitations READ invitations CONSTANT)
    Q_PROPERTY(orvel::CalendarVoiceAssistant *voice READ voice CONSTANT)
public:
    struct Deps
    {
        ICalendarRepository *repository = nullptr;
        Clock *clock = nullptr;
        // GET "/calendar/invites".
        std::function<QCoro::Task<QList<Json>>()> loadInvites;
        std::function<QCoro::Task<>(QString inviteId, InviteAnswer answer)> answerInvite;
        // Shows the editor for the map (none: a new entry); true when it saved.
        std::function<QCoro::Task<bool>(std::optional<Json> eventMap, QDateTime initialDay)>
            openEditor;
        std::function<void(QString location)> pushLocation;
        std::function<void()> refreshBadges;
        // Task items: done and delete go to the task service (may be empty).
        std::function<QCoro::Task<>(QString taskId, std::optional<QString> occurrenceDate)>
            completeTask;
        std::function<QCoro::Task<>(QString taskId)> deleteTask;
        // Owned by the view-model; an unavailable one when null.
        std::unique_ptr<CalendarVoiceAssistant> voice;
        // The route's "eventId".
        QString eventId;
    };

    explicit CalendarViewModel(Deps deps, QObject *parent = nullptr);
    ~CalendarViewModel() override;

    bool loading() const { return m_loading; }
    QString monthTitle() const;
    bool gridExpanded() const { return m_gridExpanded; }
    int conflictCount() const { return m_conflictCount; }
    QString conflictText() const;
    QString invitationsHeading() const;
    bool hasDayEvents() const;
    MonthCellModel *cells() const { return m_cells; }
    CalendarEventListModel *dayEvents() const { return m_dayEvents; }
    InvitationListModel *invitations() const { return m_invitations; }
    CalendarVoiceAssistant *voice() const { return m_voice.get(); }

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    Q_INVOKABLE void toggleGrid();
    Q_INVOKABLE void selectDay(int day);
    Q_INVOKABLE void newEvent();
    Q_INVOKABLE void openCard(const QString &id);
    Q_INVOKABLE void enterRoom(const QString &id);
    // The delete button (after the view's confirmation) and the swipe: both go through the
    // repository, or the task service for a task item. `done(ok)` tells the swipe.
    Q_INVOKABLE void deleteCard(const QString &id);
    // A task item's mark-done (card button or sheet): the occurrence of a repeating task, else
    // the whole task.
    Q_INVOKABLE void completeTask(const QString &id);
    // The task delete button, after the view's confirmation: the whole task.
    Q_INVOKABLE void deleteTask(const QString &id);
    Q_INVOKABLE void answerInvite(const QString &inviteId, int answer); // 0 accept, 1 maybe, 2 decline
    // Opens the conflict dialog of the event when its two versions can be shown.
    Q_INVOKABLE void showConflict(const QString &id);
    Q_INVOKABLE void resolveConflict(const QString &id, bool keepMine);
    Q_INVOKABLE void startVoice();
    Q_INVOKABLE void stopVoice();

    const QList<CalendarEventEntity> &events() const { return m_events; }
    // A new list from the store: the grid's marks and the day's cards follow it.
    void applyEvents(QList<CalendarEventEntity> events);
    QDate selectedDay() const { return m_selected; }
    QDate shownMonth() const { return m_shownMonth; }

signals:
    void changed();
    void message(const QString &text, bool error);
    void deleteFinished(const QString &id, bool ok);
    // A task item was tapped: the sheet's content. `startText` is "dd.MM.yyyy HH:mm".
    void taskSheetRequested(const QString &id, const QString &title, const QString &startText,
                            bool repeats, const QString &description);
    // The conflict dialog's content: both versions' title and text.
    void conflictRequested(const QString &id, const QString &mineTitle, const QString &mineText,
                           const QString &theirsTitle, const QString &theirsText);

private:
    void rebuild();
    QCoro::Task<> loadInvites();
    QCoro::Task<> firstRefresh();
    QCoro::Task<> openEditorFor(std::optional<CalendarEventEntity> event);
    QCoro::Task<> runDelete(CalendarEventEntity event);
    // Sends a change of a task; once it went through the calendar is read again and `done` is
    // said, a failure is said as it is.
    QCoro::Task<> runTaskChange(std::function<QCoro::Task<>()> change,
                                QString (AppLocalizations::*done)() const);
    QCoro::Task<> runAnswer(QString inviteId, InviteAnswer answer);
    QCoro::Task<> runResolve(QString id, ConflictResolution resolution);
    std::optional<CalendarEventEntity> find(const QString &id) const;
    QDateTime now() const;
    void startRefresh();

    Deps m_deps;
    std::unique_ptr<CalendarVoiceAssistant> m_voice;
    std::unique_ptr<ListWatcher<CalendarEventEntity>> m_eventsWatch;
    std::unique_ptr<SnapshotWatcher<int>> m_conflictsWatch;
    MonthCellModel *m_cells;
    CalendarEventListModel *m_dayEvents;
    InvitationListModel *m_invitations;
    QList<CalendarEventEntity> m_events;
    bool m_loading = true;
    bool m_gridExpanded = true;
    int m_conflictCount = 0;
    int m_invitationCount = 0;
    QDate m_selected;
    QDate m_shownMonth;
    QString m_pendingEventId;
    bool m_firstRefreshDone = false;
};

} // namespace orvel

#include "calendar_view_model.h"

#include "calendar_models.h"
#include "calendar_rules.h"
#include "calendar_voice_assistant.h"
#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/calendar/data/calendar_repository.h"
#include "features/notes/domain/note_entity.h"
#include "l10n/localization.h"

#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace orvel {

namespace {

QString timeText(const CalendarEventEntity &e)
{
    const auto hm = [](const IsoDateTime &t) {
        return t.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
    };
    return e.endAt ? hm(e.startAt) + QStringLiteral(" – ") + hm(*e.endAt) : hm(e.startAt);
}

} // namespace

CalendarViewModel::CalendarViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_cells(new MonthCellModel(this)),
      m_dayEvents(new CalendarEventListModel(this)), m_invitations(new InvitationListModel(this))
{
    m_voice = std::move(m_deps.voice);
    if (!m_voice)
        m_voice = std::make_unique<UnavailableCalendarVoiceAssistant>();
    connect(m_voice.get(), &CalendarVoiceAssistant::failed, this, [this](const QString &error) {
        emit message(Localization::instance().current().errorWithMessage(error), true);
    });
    const QDate today = now().toLocalTime().date();
    m_selected = today;
    m_shownMonth = QDate(today.year(), today.month(), 1);
    m_pendingEventId = m_deps.eventId;
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        rebuild();
        emit changed();
    });

    if (m_deps.repository) {
        m_eventsWatch = m_deps.repository->watchAll();
        connect(m_eventsWatch.get(), &BoxWatcher::updated, this,
                [this] { applyEvents(m_eventsWatch->value()); });
        m_conflictsWatch = m_deps.repository->watchConflictCount();
        connect(m_conflictsWatch.get(), &BoxWatcher::updated, this, [this] {
            m_conflictCount = m_conflictsWatch->value();
            emit changed();
        });
        runDetached(firstRefresh(), QStringLiteral("[calendar] refresh"));
    }
    runDetached(loadInvites(), QStringLiteral("[calendar] invites"));
    rebuild();
}

CalendarViewModel::~CalendarViewModel()
{
    if (m_voice)
        m_voice->voiceCleanup();
}

QDateTime CalendarViewModel::now() const
{
    return m_deps.clock ? m_deps.clock->nowUtc() : QDateTime::currentDateTimeUtc();
}

void CalendarViewModel::startRefresh()
{
    if (m_deps.repository)
        runDetached(m_deps.repository->refresh(), QStringLiteral("[calendar] refresh"));
}

QCoro::Task<> CalendarViewModel::firstRefresh()
{
    QPointer<CalendarViewModel> self(this);
    co_await m_deps.repository->refresh();
    if (self)
        m_firstRefreshDone = true;
}

QString CalendarViewModel::monthTitle() const
{
    const QLocale locale(Localization::instance().current().localeName());
    return locale.toString(m_shownMonth, QStringLiteral("MMMM yyyy"));
}

QString CalendarViewModel::conflictText() const
{
    return Localization::instance().current().calendarConflictBanner(m_conflictCount);
}

QString CalendarViewModel::invitationsHeading() const
{
    return Localization::instance().current().calendarInvitations(m_invitationCount);
}

bool CalendarViewModel::hasDayEvents() const
{
    return m_dayEvents->rowCount() > 0;
}

void CalendarViewModel::applyEvents(QList<CalendarEventEntity> events)
{
    m_events = std::move(events);
    m_loading = false;
    if (!m_pendingEventId.isEmpty() && !m_events.isEmpty()) {
        // The local list can come before the service's copy: the id is dropped only when the
        // list after the first refresh lacks it too.
        if (const auto event = find(m_pendingEventId)) {
            m_pendingEventId.clear();
            QTimer::singleShot(0, this, [this, event] {
                runDetached(openEditorFor(*event), QStringLiteral("[calendar] editor"));
            });
        } else if (m_firstRefreshDone) {
            m_pendingEventId.clear();
        }
    }
    rebuild();
    emit changed();
}

void CalendarViewModel::rebuild()
{
    const QDateTime nowAt = now().toLocalTime();
    const QDate today = nowAt.date();
    const QHash<QDate, QList<int>> byDay = eventsByLocalDay(m_events);

    const MonthGrid grid = monthGrid(m_shownMonth.year(), m_shownMonth.month());
    std::vector<MonthCell> cells;
    cells.reserve(size_t(grid.rows * 7));
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < 7; ++c) {
            MonthCell cell;
            cell.key = QString::number(r * 7 + c);
            cell.day = grid.dayAt(r, c);
            if (cell.day) {
                const QDate date(m_shownMonth.year(), m_shownMonth.month(), cell.day);
                cell.selected = date == m_selected;
                cell.today = date == today;
                cell.hasEvents = byDay.contains(date);
            }
            cells.push_back(cell);
        }
    }
    m_cells->setRecords(std::move(cells));

    const QString prefix = Localization::instance().current().calendarLocationPrefix(QString());
    std::vector<EventCard> cards;
    QList<int> rows = byDay.value(m_selected);
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        return m_events[a].startAt.isBefore(m_events[b].startAt);
    });
    for (int i : rows) {
        const CalendarEventEntity &e = m_events[i];
        EventCard card;
        card.event = e;
        card.timeText = timeText(e);
        card.preview = cardPreview(e.description.value_or(QString()), prefix);
        if (e.description) {
            if (const auto link = RoomLink::firstIn(*e.description))
                card.roomCode = link->mid(link->lastIndexOf(QStringLiteral("/room/")) + 6);
        }
        cards.push_back(std::move(card));
    }
    m_dayEvents->setRecords(std::move(cards));
}

std::optional<CalendarEventEntity> CalendarViewModel::find(const QString &id) const
{
    for (const CalendarEventEntity &e : m_events)
        if (e.id == id)
            return e;
    return std::nullopt;
}

void CalendarViewModel::previousMonth()
{
    m_shownMonth = m_shownMonth.addMonths(-1);
    rebuild();
    emit changed();
    startRefresh();
}

void CalendarViewModel::nextMonth()
{
    m_shownMonth = m_shownMonth.addMonths(1);
    rebuild();
    emit changed();
    startRefresh();
}

void CalendarViewModel::toggleGrid()
{
    m_gridExpanded = !m_gridExpanded;
    emit changed();
}

void CalendarViewModel::selectDay(int day)
{
    const QDate date(m_shownMonth.year(), m_shownMonth.month(), day);
    if (!date.isValid())
        return;
    m_selected = date;
    rebuild();
    emit changed();
}

void CalendarViewModel::newEvent()
{
    runDetached(openEditorFor(std::nullopt), QStringLiteral("[calendar] editor"));
}

void CalendarViewModel::openCard(const QString &id)
{
    const auto event = find(id);
    if (!event)
        return;
    if (isTaskItem(*event)) {
        if (!parseTaskId(event->id))
            return;
        emit taskSheetRequested(event->id, event->title,
                                event->startAt.toQDateTime().toLocalTime().toString(
                                    QStringLiteral("dd.MM.yyyy HH:mm")),
                                event->recurrence.has_value(),
                                event->description.value_or(QString()).trimmed());
        return;
    }
    runDetached(openEditorFor(event), QStringLiteral("[calendar] editor"));
}

QCoro::Task<> CalendarViewModel::openEditorFor(std::optional<CalendarEventEntity> event)
{
    if (!m_deps.openEditor)
        co_return;
    QPointer<CalendarViewModel> self(this);
    const QDateTime nowAt = now();
    QDateTime initial = QDateTime(m_selected, nowAt.toLocalTime().time());
    if (!event && initial.secsTo(nowAt) > 86'400)
        initial = nowAt.toLocalTime();
    std::optional<Json> map;
    if (event)
        map = calendarEventMap(*event);
    const bool saved = co_await m_deps.openEditor(map, initial);
    if (!self)
        co_return;
    if (saved)
        startRefresh();
}

void CalendarViewModel::enterRoom(const QString &id)
{
    const auto event = find(id);
    if (!event || !event->description || !m_deps.pushLocation)
        return;
    const auto link = RoomLink::firstIn(*event->description);
    if (!link)
        return;
    const QString code = link->mid(link->lastIndexOf(QStringLiteral("/room/")) + 6);
    m_deps.pushLocation(QStringLiteral("/dashboard/voice?publicCode=")
                        + QString::fromUtf8(QUrl::toPercentEncoding(code)));
}

void CalendarViewModel::deleteCard(const QString &id)
{
    const auto event = find(id);
    if (!event)
        return;
    runDetached(runDelete(*event), QStringLiteral("[calendar] delete"));
}

QCoro::Task<> CalendarViewModel::runDelete(CalendarEventEntity event)
{
    QPointer<CalendarViewModel> self(this);
    try {
        if (isTaskItem(event)) {
            // A swipe over an id that names no task is refused: the card comes back.
            const auto task = parseTaskId(event.id);
            if (!task || !m_deps.deleteTask) {
                emit deleteFinished(event.id, false);
                co_return;
            }
            const auto remove = m_deps.deleteTask;
            co_await remove(task->first);
            if (self)
                startRefresh();
        } else {
            co_await m_deps.repository->remove(event.id);
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        emit message(Localization::instance().current().calendarDeleteError(failureText(e)), true);
        emit deleteFinished(event.id, false);
        co_return;
    }
    if (self)
        emit deleteFinished(event.id, true);
}

void CalendarViewModel::completeTask(const QString &id)
{
    const auto event = find(id);
    const auto task = event ? parseTaskId(event->id) : std::nullopt;
    if (!task || !isTaskItem(*event))
        return;
    std::optional<QString> occurrence;
    if (event->recurrence)
        occurrence = task->second;
    if (!m_deps.completeTask)
        return;
    // The request holds its own copy of the dependency, which may outlive this view-model.
    runDetached(runTaskChange([complete = m_deps.completeTask, id = task->first,
                               occurrence] { return complete(id, occurrence); },
                              &AppLocalizations::calendarTaskDoneMsg),
                QStringLiteral("[calendar] task done"));
}

void CalendarViewModel::deleteTask(const QString &id)
{
    const auto event = find(id);
    const auto task = event ? parseTaskId(event->id) : std::nullopt;
    if (!task || !isTaskItem(*event))
        return;
    if (!m_deps.deleteTask)
        return;
    // The occurrence is not sent: the whole task goes.
    runDetached(runTaskChange([remove = m_deps.deleteTask, id = task->first] { return remove(id); },
                              &AppLocalizations::calendarTaskDeletedMsg),
                QStringLiteral("[calendar] task delete"));
}

QCoro::Task<> CalendarViewModel::runTaskChange(std::function<QCoro::Task<>()> change,
                                               QString (AppLocalizations::*done)() const)
{
    QPointer<CalendarViewModel> self(this);
    try {
        co_await change();
    } catch (const std::exception &e) {
        if (self)
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
        co_return;
    }
    if (!self)
        co_return;
    startRefresh();
    emit message((Localization::instance().current().*done)(), false);
}

void CalendarViewModel::answerInvite(const QString &inviteId, int answer)
{
    const InviteAnswer a = answer == 0 ? InviteAnswer::accept
                           : answer == 1 ? InviteAnswer::maybe
                                         : InviteAnswer::decline;
    runDetached(runAnswer(inviteId, a), QStringLiteral("[calendar] invite answer"));
}

QCoro::Task<> CalendarViewModel::runAnswer(QString inviteId, InviteAnswer answer)
{
    if (!m_deps.answerInvite)
        co_return;
    QPointer<CalendarViewModel> self(this);
    try {
        co_await m_deps.answerInvite(inviteId, answer);
    } catch (const std::exception &) {
        co_return; // the invitation stays; nothing is shown
    }
    if (!self)
        co_return;
    startRefresh();
    co_await loadInvites();
    if (self && m_deps.refreshBadges)
        m_deps.refreshBadges();
}

QCoro::Task<> CalendarViewModel::loadInvites()
{
    if (!m_deps.loadInvites)
        co_return;
    QPointer<CalendarViewModel> self(this);
    QList<Json> invites;
    try {
        invites = co_await m_deps.loadInvites();
    } catch (const std::exception &) {
        co_return; // the list keeps what it had
    }
    if (!self)
        co_return;
    std::vector<InvitationRow> rows;
    for (const Json &invite : invites)
        rows.push_back(invitationRow(invite));
    m_invitationCount = int(rows.size());
    m_invitations->setRecords(std::move(rows));
    emit changed();
}

void CalendarViewModel::showConflict(const QString &id)
{
    const auto event = find(id);
    if (!event)
        return;
    const NoteEntity note = conflictNote(*event, now());
    emit conflictRequested(id, note.title, note.content,
                           stringAt(*note.conflictedWith, "title").value_or(QString()),
                           stringAt(*note.conflictedWith, "content").value_or(QString()));
}

void CalendarViewModel::resolveConflict(const QString &id, bool keepMine)
{
    runDetached(runResolve(id, keepMine ? ConflictResolution::keepMine
                                        : ConflictResolution::acceptServer),
                QStringLiteral("[calendar] resolve"));
}

QCoro::Task<> CalendarViewModel::runResolve(QString id, ConflictResolution resolution)
{
    QPointer<CalendarViewModel> self(this);
    try {
        co_await m_deps.repository->resolveConflict(id, resolution);
    } catch (const std::exception &e) {
        if (self)
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void CalendarViewModel::startVoice()
{
    m_voice->startVoice();
}

void CalendarViewModel::stopVoice()
{
    m_voice->stopVoice();
}

} // namespace orvel

/*
 * Holds the state of the calendar's event editor and turns it into one write: a new task, a new
 * event or the changes of an existing event. The constructor fills the fields from the event's map
 * or with a blank entry's values and remembers them, so that leaving can tell whether anything was
 * edited. The setters change fields and signal it, entryWrite copies them out and write sends that
 * copy. m_saving marks a running save or delete, and m_done, set by finish, keeps the destructor
 * from saving again. Coroutines that use members after a wait check a QPointer first.
 */
#include "event_editor_view_model.h"

#include "calendar_rules.h"
#include "core/api/api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/calendar/data/calendar_repository.h"
#include "l10n/localization.h"
#include "qml/editor_leave.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace orvel {

namespace {

const QStringList kTypes{QStringLiteral("EVENT"), QStringLiteral("CALL"), QStringLiteral("REMINDER")};
const QStringList kFrequencies{QStringLiteral("none"), QStringLiteral("daily"),
                               QStringLiteral("weekly"), QStringLiteral("monthly"),
                               QStringLiteral("yearly")};
// Minutes before the start; -1 is no reminder, as entryWrite sets one only from 1 up. An event
// with 45 minutes shows as the first choice but keeps its 45 until a choice is picked.
const QList<int> kReminders{-1, 15, 30, 60};

CalendarEventType parseType(const QString &text)
{
    return calendarEventTypeFromWire(text.toUpper()).value_or(CalendarEventType::event);
}

// A JSON null counts as no value. contains has to come first, since reading a missing key of a
// const Json is undefined.
bool hasValue(const Json &map, const char *key)
{
    return map.contains(key) && !map[key].is_null();
}

// Where `value` stands among a picker's choices; the first when it is none of them.
template <typename T> int choiceIndex(const QList<T> &choices, const T &value)
{
    const int i = int(choices.indexOf(value));
    return i < 0 ? 0 : i;
}

// Takes the choice at `index` into `value`; false when there is none there or it is the value
// already.
template <typename T> bool takeChoice(const QList<T> &choices, int index, T &value)
{
    if (index < 0 || index >= choices.size() || choices[index] == value)
        return false;
    value = choices[index];
    return true;
}

} // namespace

EventEditorViewModel::EventEditorViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    m_map = m_deps.eventMap && m_deps.eventMap->is_object() ? *m_deps.eventMap : Json::object();
    m_eventId = m_deps.eventMap ? stringAt(m_map, "id") : std::nullopt;
    const QDateTime now = m_deps.clock ? m_deps.clock->nowUtc() : QDateTime::currentDateTimeUtc();
    const QDateTime initial = m_deps.initialDay.isValid() ? m_deps.initialDay : now;
    const EditorStart s = editorStart(m_deps.eventMap, initial, now);
    m_title = s.title;
    m_type = s.type;
    m_description = s.description;
    m_location = s.location;
    m_link = s.link;
    m_date = s.date;
    m_start = s.startTime;
    m_end = s.endTime;
    m_reminderMinutes = s.reminderMinutes;
    m_frequency = s.frequency;
    m_participants = s.participants;
    m_statuses = s.inviteStatuses;
    // The picker also reaches back to an event's own past day.
    m_minimumDate = std::min(now.toLocalTime().date(), m_date);

    // Owners edit; so does anyone for a new entry or an event without owner. Without a
    // known user the event is read-only.
    const auto owner = stringAt(m_map, "userId");
    const std::optional<QString> me = m_deps.currentUserId ? m_deps.currentUserId() : std::nullopt;
    m_canEdit = isNew() || !owner || (me && *me == *owner);

    if (hasValue(m_map, "user") && m_map["user"].is_object()) {
        const Json &user = m_map["user"];
        QStringList names;
        if (user.contains("profile") && user["profile"].is_object())
            for (const char *key : {"firstName", "lastName"}) {
                const auto n = stringAt(user["profile"], key);
                if (n && !n->isEmpty())
                    names << *n;
            }
        // Empty name parts were left out, so a first name alone has no trailing space; with
        // neither part the username stands in, then a question mark.
        m_organizer = names.join(u' ');
        if (m_organizer.isEmpty())
            m_organizer = stringAt(user, "username").value_or(QStringLiteral("?"));
    }
    // Only someone other than the owner answers an invite, so for a new entry, the user's own
    // event or an unknown user none is looked up.
    if (!isNew() && me && (!owner || *me != *owner) && m_map.contains("invites")
        && m_map["invites"].is_array()) {
        for (const Json &invite : m_map["invites"]) {
            if (!invite.is_object() || !invite.contains("user") || !invite["user"].is_object())
                continue;
            if (stringAt(invite["user"], "id") != me)
                continue;
            m_answerInviteId = stringAt(invite, "id").value_or(QString());
            const QString status = stringAt(invite, "status").value_or(QStringLiteral("PENDING"));
            // The numbers are those answer takes: 0 accept, 1 maybe, 2 decline; -1 is no answer
            // yet, also for a status not known here.
            m_myAnswer = status == u"ACCEPTED" ? 0 : status == u"MAYBE" ? 1 : status == u"DECLINED" ? 2 : -1;
            break;
        }
    }

    // Taken once the fields are set, as the state later edits are measured against; taken earlier,
    // the loaded values would look like edits.
    m_opened = values();

    runDetached(loadContacts(), QStringLiteral("[calendar] contacts"));
    if (isNew() && isCall()) {
        // Put off to the event loop, because generateMeetingLink may emit passwordRequested and
        // nobody can be connected to it while the constructor runs. With this as context the call
        // is dropped if the editor goes first.
        QTimer::singleShot(0, this, [this] { generateMeetingLink(); });
    }
}

// Only a new entry can switch between event and task; for an existing one the call is ignored.
void EventEditorViewModel::setKindTask(bool task)
{
    if (!isNew() || task == m_kindTask)
        return;
    m_kindTask = task;
    emit changed();
}

void EventEditorViewModel::setTitle(const QString &t)
{
    if (t != m_title) {
        m_title = t;
        emit changed();
    }
}

void EventEditorViewModel::setDescription(const QString &d)
{
    if (d != m_description) {
        m_description = d;
        emit changed();
    }
}

void EventEditorViewModel::setLocation(const QString &l)
{
    if (l != m_location) {
        m_location = l;
        emit changed();
    }
}

int EventEditorViewModel::typeIndex() const
{
    return choiceIndex(kTypes, m_type.toUpper());
}

void EventEditorViewModel::setTypeIndex(int index)
{
    if (!takeChoice(kTypes, index, m_type))
        return;
    emit changed();
    // The test of m_link keeps a type switched from CALL to EVENT and back from asking for a
    // second room.
    if (isCall() && !m_link && isNew())
        generateMeetingLink();
}

// Judged by the location text and not by m_link, so a link typed or pasted in counts as well.
bool EventEditorViewModel::hasMeetingLink() const
{
    return RoomLink::startsWithLink(m_location.trimmed());
}

bool EventEditorViewModel::showPassword() const
{
    return passwordAppliesToLocation(m_location.trimmed(), m_link, m_password);
}

int EventEditorViewModel::reminderIndex() const
{
    return choiceIndex(kReminders, m_reminderMinutes);
}

void EventEditorViewModel::setReminderIndex(int index)
{
    if (takeChoice(kReminders, index, m_reminderMinutes))
        emit changed();
}

int EventEditorViewModel::frequencyIndex() const
{
    return choiceIndex(kFrequencies, m_frequency);
}

void EventEditorViewModel::setFrequencyIndex(int index)
{
    if (takeChoice(kFrequencies, index, m_frequency))
        emit changed();
}

void EventEditorViewModel::setDate(QDate date)
{
    if (date.isValid() && date != m_date) {
        m_date = date;
        emit changed();
    }
}

// Moves the end to an hour after the start when the new start is at or past it: with an end of
// 11:00, a start moved to 14:00 gives an end of 15:00. With a start of 23:30 the hour wraps and
// the end is 00:30, which entryWrite puts on the next day.
void EventEditorViewModel::setStartTime(int hour, int minute)
{
    m_start = QTime(hour, minute);
    if (m_start.msecsSinceStartOfDay() >= m_end.msecsSinceStartOfDay())
        m_end = QTime((hour + 1) % 24, minute);
    emit changed();
}

void EventEditorViewModel::setEndTime(int hour, int minute)
{
    m_end = QTime(hour, minute);
    emit changed();
}

// Follows the order of m_participants. An id without a loaded contact gets no row, so the list is
// empty until the contacts arrive, yet the id stays in m_participants and is saved.
QVariantList EventEditorViewModel::participants() const
{
    const AppLocalizations &texts = Localization::instance().current();
    QVariantList out;
    for (const QString &id : m_participants) {
        for (const QVariantMap &c : m_contacts) {
            if (c.value(QStringLiteral("userId")).toString() != id)
                continue;
            QVariantMap row = c;
            const QString status = m_statuses.value(id);
            // Tells an invited person who has not answered from one just added, as both get
            // statusKind 3.
            row.insert(QStringLiteral("hasStatus"), m_statuses.contains(id));
            row.insert(QStringLiteral("statusKind"), status == u"ACCEPTED" ? 0
                                                     : status == u"DECLINED" ? 2
                                                     : status == u"MAYBE"    ? 1
                                                                             : 3);
            row.insert(QStringLiteral("statusText"),
                       status == u"ACCEPTED"   ? texts.calendarStatusAccepted()
                       : status == u"DECLINED" ? texts.calendarStatusDeclined()
                       : status == u"MAYBE"    ? texts.calendarStatusMaybe()
                                               : texts.calendarStatusPending());
            out << row;
            break;
        }
    }
    return out;
}

void EventEditorViewModel::setContactSearch(const QString &search)
{
    if (search == m_contactSearch)
        return;
    m_contactSearch = search;
    emit pickerChanged();
}

// Leaves out those already chosen. The search ignores case and outer spaces and matches anywhere
// in the name, so "an" finds "Joanna"; an empty one lists everybody else.
QVariantList EventEditorViewModel::candidates() const
{
    const QString needle = m_contactSearch.trimmed().toLower();
    QVariantList out;
    for (const QVariantMap &c : m_contacts) {
        const QString id = c.value(QStringLiteral("userId")).toString();
        if (m_participants.contains(id))
            continue;
        if (!needle.isEmpty() && !c.value(QStringLiteral("name")).toString().toLower().contains(needle))
            continue;
        out << c;
    }
    return out;
}

void EventEditorViewModel::addParticipant(const QString &userId)
{
    if (!userId.isEmpty() && !m_participants.contains(userId)) {
        m_participants << userId;
        emit changed();
        emit pickerChanged();
    }
}

void EventEditorViewModel::removeParticipant(const QString &userId)
{
    if (m_participants.removeAll(userId) > 0) {
        emit changed();
        emit pickerChanged();
    }
}

// Collects into a local list first, so m_contacts is replaced only after the whole answer was
// read; an exception on the way leaves it as it was.
QCoro::Task<> EventEditorViewModel::loadContacts()
{
    if (!m_deps.loadConversations)
        co_return;
    QPointer<EventEditorViewModel> self(this);
    try {
        const Json answer = co_await m_deps.loadConversations();
        if (!self)
            co_return;
        QList<QVariantMap> contacts;
        if (answer.is_array()) {
            for (const Json &c : answer) {
                if (!c.is_object())
                    continue;
                if (stringAt(c, "type").value_or(QString()).toUpper() != u"DIRECT")
                    continue;
                const auto id = stringAt(c, "id");
                if (!id)
                    throw JsonFormatError("conversation without id");
                const QString name = stringAt(c, "otherUserName").value_or(QString());
                QVariantMap m;
                m.insert(QStringLiteral("userId"), stringAt(c, "otherUserId").value_or(QString()));
                m.insert(QStringLiteral("name"), name);
                m.insert(QStringLiteral("letter"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
                m.insert(QStringLiteral("avatar"), stringAt(c, "otherUserAvatar").value_or(QString()));
                m.insert(QStringLiteral("conversationId"), *id);
                contacts << m;
            }
        }
        m_contacts = contacts;
        emit changed();
        emit pickerChanged();
    } catch (const std::exception &) {
        // The picker stays empty.
    }
}

// Gets the password in one of two ways. With promptRoomPassword a coroutine asks and goes on by
// itself; without it passwordRequested is emitted and the answer has to come back through
// createRoom.
void EventEditorViewModel::generateMeetingLink()
{
    if (!m_deps.promptRoomPassword) {
        emit passwordRequested();
        return;
    }
    runDetached(runGenerate(), QStringLiteral("[calendar] meeting link"));
}

void EventEditorViewModel::createRoom(const QString &password)
{
    runDetached(runCreateRoom(password), QStringLiteral("[calendar] meeting link"));
}

QCoro::Task<> EventEditorViewModel::runGenerate()
{
    QPointer<EventEditorViewModel> self(this);
    const std::optional<QString> answer = co_await m_deps.promptRoomPassword();
    // No answer makes no room, while an empty one goes on and makes a room without a password.
    if (!self || !answer)
        co_return;
    co_await runCreateRoom(*answer);
}

QCoro::Task<> EventEditorViewModel::runCreateRoom(QString answer)
{
    if (!m_deps.createPublicRoom)
        co_return;
    QPointer<EventEditorViewModel> self(this);
    const QString password = answer.trimmed();
    Json body = Json::object();
    const QString title = m_title.trimmed();
    body["title"] = toStd(title.isEmpty() ? Localization::instance().current().calendarMeeting() : title);
    if (!password.isEmpty())
        body["password"] = toStd(password);
    try {
        const Json room = co_await m_deps.createPublicRoom(body);
        if (!self)
            co_return;
        // A ready link in the answer wins over one built from the code. The code is
        // percent-encoded, so "a b" becomes "a%20b"; with neither link nor code the fields stay as
        // they are.
        QString link = stringAt(room, "link").value_or(QString());
        const QString code = stringAt(room, "code").value_or(QString());
        if (link.isEmpty() && !code.isEmpty())
            link = RoomLink::linkForCode(m_deps.primaryApiBase, QString::fromUtf8(QUrl::toPercentEncoding(code)));
        if (link.isEmpty())
            co_return;
        m_link = link;
        m_password = password.isEmpty() ? std::nullopt : std::optional<QString>(password);
        m_location = link;
        // The link a new entry asks for as it opens is no change of the user's.
        if (isNew())
            m_opened.location = link;
        emit changed();
    } catch (const std::exception &e) {
        if (self)
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

void EventEditorViewModel::copyMeetingLink()
{
    const QString text = m_location.trimmed();
    if (text.isEmpty() || !m_deps.copyText)
        return;
    m_deps.copyText(text);
    emit message(Localization::instance().current().callLinkCopied(), false);
}

// A location without a room code does nothing. The code is encoded because it goes into a query,
// where a character such as & would end the value.
void EventEditorViewModel::joinMeeting()
{
    const auto code = roomCodeFromLink(m_location.trimmed());
    if (code && m_deps.pushLocation)
        m_deps.pushLocation(QStringLiteral("/dashboard/voice?publicCode=")
                            + QString::fromUtf8(QUrl::toPercentEncoding(*code)));
}

// Saves what was edited when the editor goes away without an explicit end. It does nothing when
// finish has run, a save or delete is still under way, nothing was edited, the title is blank, or
// the target for the chosen kind is missing.
EventEditorViewModel::~EventEditorViewModel()
{
    if (m_done || m_saving || !edited() || m_title.trimmed().isEmpty()
        || (m_kindTask ? !m_deps.createTask : !m_deps.repository))
        return;
    // The repository and the task source outlive the page.
    keepOnLeave(write(entryWrite(), m_deps.repository, m_deps.createTask),
                QStringLiteral("[calendar] save on leave"));
}

// Lists what counts as an edit; a field missing here can change without being noticed. The order
// must follow the members of Values, as they are filled by position.
EventEditorViewModel::Values EventEditorViewModel::values() const
{
    return {m_kindTask, m_title, m_description, m_location, m_type, m_date, m_start, m_end,
            m_reminderMinutes, m_frequency, m_participants};
}

bool EventEditorViewModel::leave()
{
    // An event the user may not change has nothing to save.
    return leaveEditor(*this, m_saving, edited(), m_title);
}

// Differs from save in how a failure is told: runSave then emits leaveFailed instead of message.
void EventEditorViewModel::saveToLeave()
{
    runDetached(runSave(true), QStringLiteral("[calendar] save"));
}

// Ignored during a save, whose write is already on its way. m_done is set so that the destructor
// does not save what was just thrown away.
void EventEditorViewModel::discard()
{
    if (m_saving)
        return;
    m_done = true;
    finish(false);
}

void EventEditorViewModel::save()
{
    if (m_title.trimmed().isEmpty() || m_saving || !m_canEdit)
        return;
    runDetached(runSave(false), QStringLiteral("[calendar] save"));
}

// Copies out what the write needs, so it can go on without the editor. It sets taskBody for a
// task, created for a new event, or changes with updatedId for an existing one, and write chooses
// by which of them is there.
EventEditorViewModel::EntryWrite EventEditorViewModel::entryWrite() const
{
    EntryWrite out;
    const QString title = m_title.trimmed();
    const QString userDescription = m_description.trimmed();
    const QDateTime start(m_date, m_start);
    const std::optional<Json> recurrence =
        m_frequency == u"none" ? std::nullopt
                               : std::optional<Json>(Json{{"frequency", toStd(m_frequency)}, {"interval", 1}});
    if (m_kindTask) {
        Json body = Json::object();
        body["title"] = toStd(title);
        // A task takes the start as its due time; end, reminder, location and participants are not
        // sent with it.
        body["due"] = toStd(calendarUtcText(IsoDateTime::fromQDateTime(start)));
        if (!userDescription.isEmpty())
            body["note"] = toStd(userDescription);
        if (recurrence)
            body["recurrence"] = *recurrence;
        out.taskBody = std::move(body);
        return out;
    }
    const QString location = m_location.trimmed();
    const bool roomLink = !location.isEmpty() && RoomLink::startsWithLink(location);
    const AppLocalizations &texts = Localization::instance().current();
    const QString description = buildEventDescription(
        roomLink, location, [&texts](const QString &l) { return texts.calendarLocationPrefix(l); },
        m_link, m_password, texts.calendarPasswordLabel(), userDescription);
    QDateTime end(m_date, m_end);
    if (end < start)
        end = end.addDays(1); // an end before the start is on the next day
    std::optional<IsoDateTime> reminder;
    // -1 gives no reminder. With 30 minutes and a start of 00:10 it falls at 23:40 of the day
    // before.
    if (m_reminderMinutes >= 1)
        reminder = IsoDateTime::fromQDateTime(start.addSecs(-60LL * m_reminderMinutes)).toUtc();
    const QString displayTime = start.toString(QStringLiteral("dd.MM HH:mm"));
    const IsoDateTime startUtc = IsoDateTime::fromQDateTime(start).toUtc();
    const IsoDateTime endUtc = IsoDateTime::fromQDateTime(end).toUtc();
    if (isNew()) {
        CalendarEventEntity e;
        e.title = title;
        if (!description.isEmpty())
            e.description = description;
        e.type = parseType(m_type);
        e.startAt = startUtc;
        e.endAt = endUtc;
        e.reminderAt = reminder;
        e.displayTime = displayTime;
        e.createdBy = QStringLiteral("MANUAL");
        e.recurrence = recurrence;
        e.contactIds = m_participants;
        out.created = std::move(e);
        return out;
    }
    CalendarEventChanges &c = out.changes;
    c.title = title;
    c.type = parseType(m_type);
    c.startAt = startUtc;
    c.endAt = endUtc;
    c.displayTime = displayTime;
    // Emptied values of an event that had them are cleared explicitly.
    if (!description.isEmpty())
        c.description = description;
    else if (hasValue(m_map, "description"))
        c.description = QString();
    // An unset field means no change and a set but empty one means cleared, so the empty value is
    // assigned only if the event had a reminder.
    if (reminder)
        c.reminderAt = reminder;
    else if (hasValue(m_map, "reminderAt"))
        c.reminderAt = std::optional<IsoDateTime>();
    if (recurrence)
        c.recurrence = recurrence;
    else if (hasValue(m_map, "recurrence"))
        c.recurrence = std::optional<Json>();
    if (!m_participants.isEmpty())
        c.contactIds = m_participants;
    else if (m_map.contains("contactIds") && m_map["contactIds"].is_array()
             && !m_map["contactIds"].empty())
        c.contactIds = QStringList();
    out.updatedId = m_eventId;
    return out;
}

// Works on its arguments alone, because it may run on after the editor is gone, as when the
// destructor starts it; using a member here would break that. As this is a coroutine, the throw
// reaches the caller at its co_await, and runSave shows it like any other failure.
QCoro::Task<> EventEditorViewModel::write(EntryWrite entry, ICalendarRepository *repository,
                                          std::function<QCoro::Task<Json>(Json body)> createTask)
{
    if (entry.taskBody ? !createTask : !repository)
        throw std::logic_error("the event editor has nowhere to save");
    if (entry.taskBody) {
        co_await createTask(*entry.taskBody);
    } else if (entry.created) {
        co_await repository->create(*entry.created);
    } else if (entry.updatedId) {
        co_await repository->update(*entry.updatedId, entry.changes);
    }
}

// m_saving goes up before the first wait, so save, deleteEvent and discard are refused meanwhile.
// It comes down only on failure, to let the user try again; on success finish closes the editor.
QCoro::Task<> EventEditorViewModel::runSave(bool leaving)
{
    QPointer<EventEditorViewModel> self(this);
    m_saving = true;
    emit changed();
    try {
        auto task = write(entryWrite(), m_deps.repository, m_deps.createTask);
        co_await std::move(task);
        if (!self)
            co_return;
        finish(true);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_saving = false;
        emit changed();
        if (leaving)
            emit leaveFailed(changesNotSavedText(e));
        else
            emit message(Localization::instance().current().errorWithMessage(failureText(e)), true);
    }
}

QString EventEditorViewModel::deleteTitle() const
{
    const QString t = m_title.trimmed();
    return t.isEmpty() ? QStringLiteral("—") : t;
}

// Without an id there is nothing stored to delete, and runDelete relies on the id being there.
void EventEditorViewModel::deleteEvent()
{
    if (!m_eventId || m_saving || !m_canEdit)
        return;
    runDetached(runDelete(), QStringLiteral("[calendar] delete"));
}

QCoro::Task<> EventEditorViewModel::runDelete()
{
    QPointer<EventEditorViewModel> self(this);
    // Shares the flag with saving, so an editor closed during the delete does not write the entry
    // back from its destructor.
    m_saving = true;
    emit changed();
    try {
        co_await m_deps.repository->remove(*m_eventId);
        if (self)
            finish(true);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        m_saving = false;
        emit changed();
        emit message(Localization::instance().current().calendarDeleteError(failureText(e)), true);
    }
}

void EventEditorViewModel::answer(int answer)
{
    if (!m_answerInviteId)
        return;
    // 0 is accept, 1 maybe, and any other number declines.
    const InviteAnswer a = answer == 0 ? InviteAnswer::accept
                           : answer == 1 ? InviteAnswer::maybe
                                         : InviteAnswer::decline;
    runDetached(runAnswer(a), QStringLiteral("[calendar] answer"));
}

QCoro::Task<> EventEditorViewModel::runAnswer(InviteAnswer answer)
{
    if (!m_deps.answerInvite)
        co_return;
    QPointer<EventEditorViewModel> self(this);
    try {
        co_await m_deps.answerInvite(*m_answerInviteId, answer);
    } catch (const std::exception &) {
        co_return; // nothing shown; the editor stays
    }
    if (self)
        finish(true);
}

// m_done is set before close is called, because close may destroy the editor and its destructor
// would otherwise save again. For the same reason no member may be used after the call.
void EventEditorViewModel::finish(bool result)
{
    m_done = true;
    if (m_deps.close)
        m_deps.close(result);
}

} // namespace orvel

#pragma once

#include "core/utils/json.h"
#include "features/calendar/data/calendar_repository.h"
#include "features/calendar/presentation/calendar_view_model.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ICalendarRepository;

// The event editor: a new entry (event or task) or an existing event, its meeting room,
// participants and the user's own answer to an invitation.
class EventEditorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the calendar screen")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(bool canEdit READ canEdit CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool kindTask READ kindTask WRITE setKindTask NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed) // 0 event, 1 call, 2 reminder
    Q_PROPERTY(bool isCall READ isCall NOTIFY changed)
    Q_PROPERTY(bool hasMeetingLink READ hasMeetingLink NOTIFY changed)
    Q_PROPERTY(bool showPassword READ showPassword NOTIFY changed)
    Q_PROPERTY(QString roomPassword READ roomPassword NOTIFY changed)
    Q_PROPERTY(QDate date READ date NOTIFY changed)
    // The month (0-11) and year the date picker opens on, as numbers: a QDate reaches QML as
    // a Date at midnight UTC, which west of Greenwich reads as the day before.
    Q_PROPERTY(int pickerMonth READ pickerMonth NOTIFY changed)
    Q_PROPERTY(int pickerYear READ pickerYear NOTIFY changed)
    Q_PROPERTY(int pickerDay READ pickerDay NOTIFY changed)
    Q_PROPERTY(QDate minimumDate READ minimumDate CONSTANT)
    // The first day the picker offers (month 1-12), as numbers for the same reason.
    Q_PROPERTY(int minimumYear READ minimumYear CONSTANT)
    Q_PROPERTY(int minimumMonth READ minimumMonth CONSTANT)
    Q_PROPERTY(int minimumDay READ minimumDay CONSTANT)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY changed)
    Q_PROPERTY(QString endTimeText READ endTimeText NOTIFY changed)
    Q_PROPERTY(int reminderIndex READ reminderIndex WRITE setReminderIndex NOTIFY changed) // none, 15, 30, 60
    Q_PROPERTY(int frequencyIndex READ frequencyIndex WRITE setFrequencyIndex NOTIFY changed) // none, daily … yearly
    Q_PROPERTY(QVariantList participants READ participants NOTIFY changed)
    // The picker's search text, and the contacts it offers for it: {"userId", "name", "letter",
    // "avatar"}, none already invited; they follow the contacts as they load.
    Q_PROPERTY(QString contactSearch READ contactSearch WRITE setContactSearch NOTIFY pickerChanged)
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY pickerChanged)
    Q_PROPERTY(bool hasOrganizer READ hasOrganizer CONSTANT)
    Q_PROPERTY(QString organizerName READ organizerName CONSTANT)
    Q_PROPERTY(bool showAnswerBlock READ showAnswerBlock CONSTANT)
    Q_PROPERTY(int myAnswer READ myAnswer CONSTANT) // -1 none, 0 accepted, 1 maybe, 2 declined
public:
    struct Deps
    {
        ICalendarRepository *repository = nullptr;
        Clock *clock = nullptr;
        std::function<QCoro::Task<Json>(Json body)> createTask;
        std::function<QCoro::Task<Json>()> loadConversations;
        std::function<QCoro::Task<Json>(Json body)> createPublicRoom;
        std::function<QCoro::Task<>(QString inviteId, InviteAnswer answer)> answerInvite;
        // The room password dialog: none when cancelled. Unset: the view asks
        // (`passwordRequested`, answered by `createRoom`).
        std::function<QCoro::Task<std::optional<QString>>()> promptRoomPassword;
        // The signed-in user, when known.
        std::function<std::optional<QString>()> currentUserId;
        std::function<void(QString)> copyText;
        std::function<void(QString)> pushLocation;
        std::function<void(bool)> close;
        QString primaryApiBase; // where a link made from a room code alone points
        std::optional<Json> eventMap;
        QDateTime initialDay;
    };

    explicit EventEditorViewModel(Deps deps, QObject *parent = nullptr);
    // A page taken away with unsaved changes (a section switch, the window closing) still
    // keeps them.
    ~EventEditorViewModel() override;

    bool isNew() const { return !m_eventId; }
    bool canEdit() const { return m_canEdit; }
    bool saving() const { return m_saving; }
    bool kindTask() const { return m_kindTask; }
    void setKindTask(bool task);
    QString title() const { return m_title; }
    void setTitle(const QString &t);
    QString description() const { return m_description; }
    void setDescription(const QString &d);
    QString location() const { return m_location; }
    void setLocation(const QString &l);
    int typeIndex() const;
    void setTypeIndex(int index);
    bool isCall() const { return m_type == u"CALL"; }
    bool hasMeetingLink() const;
    bool showPassword() const;
    QString roomPassword() const { return m_password.value_or(QString()); }
    QDate date() const { return m_date; }
    int pickerMonth() const { return m_date.month() - 1; }
    int pickerYear() const { return m_date.year(); }
    int pickerDay() const { return m_date.day(); }
    int minimumYear() const { return m_minimumDate.year(); }
    int minimumMonth() const { return m_minimumDate.month(); }
    int minimumDay() const { return m_minimumDate.day(); }
    QDate minimumDate() const { return m_minimumDate; }
    QString dateText() const { return m_date.toString(QStringLiteral("dd.MM.yyyy")); }
    QString startTimeText() const { return m_start.toString(QStringLiteral("HH:mm")); }
    QString endTimeText() const { return m_end.toString(QStringLiteral("HH:mm")); }
    int reminderIndex() const;
    void setReminderIndex(int index);
    int frequencyIndex() const;
    void setFrequencyIndex(int index);
    QVariantList participants() const;
    bool hasOrganizer() const { return !m_organizer.isEmpty(); }
    QString organizerName() const { return m_organizer; }
    bool showAnswerBlock() const { return m_answerInviteId.has_value(); }
    int myAnswer() const { return m_myAnswer; }

    Q_INVOKABLE void setDate(QDate date);
    // The picker's day (month 1-12).
    Q_INVOKABLE void setDay(int year, int month, int day) { setDate(QDate(year, month, day)); }
    Q_INVOKABLE void setStartTime(int hour, int minute);
    Q_INVOKABLE void setEndTime(int hour, int minute);
    Q_INVOKABLE void generateMeetingLink();
    // The view's password dialog was confirmed with `password` (may be empty).
    Q_INVOKABLE void createRoom(const QString &password);
    Q_INVOKABLE void copyMeetingLink();
    Q_INVOKABLE void joinMeeting();
    QString contactSearch() const { return m_contactSearch; }
    void setContactSearch(const QString &search);
    QVariantList candidates() const;
    Q_INVOKABLE void addParticipant(const QString &userId);
    Q_INVOKABLE void removeParticipant(const QString &userId);
    Q_INVOKABLE void save();
    // Back or Escape: true when the page may close now; changes are saved as the save button
    // saves them (the page closes when that succeeds, and `leaveFailed` asks when it fails),
    // and a change that cannot be saved (no title) asks the same.
    Q_INVOKABLE bool leave();
    // The answer "leave without saving": the page closes and keeps nothing.
    Q_INVOKABLE void discard();
    // The save of a leave.
    void saveToLeave();
    // The delete dialog's text (the title, or "—").
    Q_INVOKABLE QString deleteTitle() const;
    Q_INVOKABLE void deleteEvent();
    Q_INVOKABLE void answer(int answer); // 0 accept, 1 maybe, 2 decline

    const QStringList &participantIds() const { return m_participants; }

signals:
    void changed();
    void pickerChanged();
    void message(const QString &text, bool error);
    void passwordRequested();
    // The save a leave started failed or cannot be made (`text` says why): stay, or leave
    // without saving.
    void leaveFailed(const QString &text);

private:
    // What the editor's values are; an entry whose values are those it opened with is unchanged.
    struct Values
    {
        bool kindTask = false;
        QString title;
        QString description;
        QString location;
        QString type;
        QDate date;
        QTime start;
        QTime end;
        int reminderMinutes = -1;
        QString frequency;
        QStringList participants;
        bool operator==(const Values &) const = default;
    };
    // The write a save makes, built from the editor's values; it needs nothing of the editor.
    struct EntryWrite
    {
        std::optional<Json> taskBody;
        std::optional<CalendarEventEntity> created;
        std::optional<QString> updatedId;
        CalendarEventChanges changes;
    };

    Values values() const;
    bool edited() const { return m_canEdit && values() != m_opened; }
    EntryWrite entryWrite() const;
    static QCoro::Task<> write(EntryWrite entry, ICalendarRepository *repository,
                               std::function<QCoro::Task<Json>(Json body)> createTask);
    QCoro::Task<> runSave(bool leaving);
    QCoro::Task<> runGenerate();
    QCoro::Task<> runCreateRoom(QString password);
    QCoro::Task<> runDelete();
    QCoro::Task<> runAnswer(InviteAnswer answer);
    QCoro::Task<> loadContacts();
    void finish(bool result);

    Deps m_deps;
    std::optional<QString> m_eventId;
    Json m_map;
    bool m_canEdit = true;
    bool m_saving = false;
    // Saved, deleted or answered (the page closes), or left without saving.
    bool m_done = false;
    Values m_opened;
    bool m_kindTask = false;
    QString m_title;
    QString m_description;
    QString m_location;
    QString m_type;
    std::optional<QString> m_link;
    std::optional<QString> m_password;
    QDate m_date;
    QDate m_minimumDate;
    QTime m_start;
    QTime m_end;
    int m_reminderMinutes = -1;
    QString m_frequency;
    QStringList m_participants;
    QString m_contactSearch;
    QHash<QString, QString> m_statuses;
    QList<QVariantMap> m_contacts;
    QString m_organizer;
    std::optional<QString> m_answerInviteId;
    int m_myAnswer = -1;
};

} // namespace orvel

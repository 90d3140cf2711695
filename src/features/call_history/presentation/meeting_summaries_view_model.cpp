/*
 * Loads the meeting list and the detail of one meeting through injected GET callbacks that return
 * JSON, and turns the answers into texts for QML. The list copies each answer into typed rows,
 * while the detail keeps the JSON object and reads a field from it whenever a property is asked
 * for. Both loads are coroutines started detached from the constructor, so the object may be
 * destroyed while an answer is awaited and has to be checked before its members are used again. A
 * list load that leaves a meeting processing schedules a timer, which reloads the list and so
 * keeps the cycle going until none is left.
 */
#include "meeting_summaries_view_model.h"

#include "core/url_scheme/share_service.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/call_history/domain/call_formatters.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/meeting_json.h"
#include "l10n/localization.h"

#include <QQuickItem>

namespace orvel {

using namespace meeting_json;

// An absent status compares unequal to each literal, so a meeting without a status, or with an
// unknown one, counts as ready.
MeetingCardState meetingCardState(const std::optional<QString> &status)
{
    if (status == u"processing")
        return MeetingCardState::processing;
    if (status == u"failed" || status == u"failed_no_audio")
        return MeetingCardState::failed;
    return MeetingCardState::ready;
}

QString toString(MeetingCardState state)
{
    switch (state) {
    case MeetingCardState::processing:
        return QStringLiteral("MeetingCardState.processing");
    case MeetingCardState::failed:
        return QStringLiteral("MeetingCardState.failed");
    case MeetingCardState::ready:
        break;
    }
    return QStringLiteral("MeetingCardState.ready");
}

QString summaryCardText(const QString &summary)
{
    // A text of exactly 120 characters stays whole; one of 121 becomes 120 plus the three dots,
    // 123 in all.
    return summary.size() > 120 ? summary.left(120) + QStringLiteral("...") : summary;
}

QString meetingShareText(const QString &title, const QString &summary, const QString &link)
{
    if (summary.isEmpty())
        return link;
    const QString cut = summary.size() > 200 ? summary.left(200) + QStringLiteral("...") : summary;
    return title + QStringLiteral(":\n") + cut + QStringLiteral("\n\n") + link;
}

// ---- The list -----------------------------------------------------------------------------

MeetingSummariesViewModel::MeetingSummariesViewModel(Deps deps, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(deps))
{
    reload();
}

MeetingSummariesViewModel::~MeetingSummariesViewModel()
{
    cancelPoll();
}

void MeetingSummariesViewModel::cancelPoll()
{
    // Zero stands for no timer, which is also what pollPending() tests, so calling this with
    // nothing scheduled does nothing.
    if (m_pollTimer)
        (m_deps.clock ? *m_deps.clock : Clock::instance()).cancel(m_pollTimer);
    m_pollTimer = 0;
}

int MeetingSummariesViewModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children: Qt expects zero rows under a valid parent.
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

QHash<int, QByteArray> MeetingSummariesViewModel::roleNames() const
{
    return {{IdRole, "meetingId"},     {TitleRole, "title"},     {ParticipantsRole, "participants"},
            {LengthRole, "lengthText"}, {TasksRole, "tasksText"}, {SummaryRole, "summaryText"},
            {ProcessingRole, "processing"}, {FailedRole, "failed"}};
}

QVariant MeetingSummariesViewModel::data(const QModelIndex &index, int role) const
{
    const Meeting *row = m_list.at(index.row());
    if (!row)
        return {};
    const Meeting &m = *row;
    const bool processing = m.state == MeetingCardState::processing;
    switch (role) {
    case IdRole:
        return m.id;
    case TitleRole:
        return Localization::instance().current().callHistoryMeetingTime(summaryCardDate(m.createdAt));
    case ParticipantsRole:
        return m.participants;
    case LengthRole:
        return m.durationSec ? formatMeetingMinutes(*m.durationSec) : QString();
    case TasksRole:
        // A count of zero, which load() also uses when the field is absent, gives an empty text
        // rather than "0".
        return !processing && m.actionItems > 0
                   ? QString::number(m.actionItems) + QStringLiteral(" задач")
                   : QString();
    case SummaryRole:
        return processing ? QString() : summaryCardText(m.summary);
    case ProcessingRole:
        return processing;
    case FailedRole:
        return m.state == MeetingCardState::failed;
    }
    return {};
}

QString MeetingSummariesViewModel::status() const
{
    return m_list.status();
}

void MeetingSummariesViewModel::reload()
{
    runDetached(load(), QStringLiteral("MeetingSummaries.load"));
}

QCoro::Task<> MeetingSummariesViewModel::load()
{
    QPointer<MeetingSummariesViewModel> self(this);
    // Each load takes the next number, and only the latest may deliver. If reload() runs twice,
    // the first answer holds 1, finds m_generation at 2 and is dropped, even when it arrives last.
    const quint64 generation = ++m_generation;
    // Taken before the await, so that reading the time afterwards needs no member of a view model
    // that may be gone. The clock itself has to outlive the request.
    Clock &clock = m_deps.clock ? *m_deps.clock : Clock::instance();
    beginResetModel();
    m_list.startLoad();
    endResetModel();
    emit loadChanged();
    std::optional<QList<Meeting>> rows;
    try {
        if (!m_deps.get)
            throw std::runtime_error("no HTTP client");
        const Json body = co_await m_deps.get(QStringLiteral("/voice/meetings"));
        const Json &objects = objectsOf(body, "meetings");
        const QDateTime now = clock.nowLocal();
        // Filled only once an answer has arrived; until then the empty optional means failure,
        // which differs from an answer with zero meetings.
        rows.emplace();
        for (const Json &o : objects) {
            Meeting m;
            m.id = textAt(o, "id");
            m.participants = textsAt(o, "participants").join(QStringLiteral(", "));
            m.summary = textAt(o, "summary");
            m.durationSec = intAt(o, "durationSec");
            m.actionItems = intAt(o, "actionItemsCount").value_or(0);
            m.createdAt = timeAt(o, "createdAt", now);
            m.state = meetingCardState(stringAt(o, "status"));
            *rows << m;
        }
    } catch (const std::exception &) {
        // An exception halfway through the rows would leave a partial list here; dropping it
        // reports the load as failed instead.
        rows.reset();
    }
    // The pointer is tested first because m_generation is itself a member. A superseded load
    // leaves here without touching the rows or the timer, which belong to the newer one.
    if (!self || generation != m_generation)
        co_return;
    // A manual reload may finish while an earlier timer is still pending; cancelling it keeps at
    // most one poll scheduled.
    cancelPoll();
    beginResetModel();
    m_list.finishLoad(std::move(rows));
    endResetModel();
    const bool processing =
        std::any_of(m_list.rows.cbegin(), m_list.rows.cend(), [](const Meeting &m) {
            return m.state == MeetingCardState::processing;
        });
    if (processing) {
        m_pollTimer = clock.schedule(kPollMs, [self] {
            if (!self)
                return;
            // The timer has already fired, so its id is forgotten before reload() and no later
            // cancelPoll() tries to cancel it.
            self->m_pollTimer = 0;
            self->reload();
        });
    }
    // Emitted after the timer is set, because pollPending is announced by this signal as well as
    // status.
    emit loadChanged();
}

void MeetingSummariesViewModel::open(int row)
{
    const Meeting *meeting = m_list.at(row);
    if (!meeting)
        return;
    const Meeting &m = *meeting;
    // A failed meeting can still be opened; only one being processed or lacking an id is ignored.
    if (m.state == MeetingCardState::processing || m.id.isEmpty() || !m_deps.openSummary)
        return;
    m_deps.openSummary(m.id);
}

// ---- One meeting ---------------------------------------------------------------------------

MeetingSummaryDetailViewModel::MeetingSummaryDetailViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    runDetached(load(), QStringLiteral("MeetingSummary.load"));
}

QCoro::Task<> MeetingSummaryDetailViewModel::load()
{
    QPointer<MeetingSummaryDetailViewModel> self(this);
    std::optional<Json> data;
    try {
        if (!m_deps.get)
            throw std::runtime_error("no HTTP client");
        Json answer = co_await m_deps.get(QStringLiteral("/voice/meetings/") +
                                          pathSegment(m_deps.meetingId));
        // The getters look fields up by key, so an answer of another shape is treated like a
        // failed request and data stays empty.
        if (!answer.is_object())
            throw JsonFormatError("meeting: not an object");
        data = std::move(answer);
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // Cleared after a failure too; otherwise status() would stay at "loading" and never reach
    // "failed".
    m_loading = false;
    m_data = data;
    emit loadChanged();
}

QString MeetingSummaryDetailViewModel::status() const
{
    // Tested first, since m_data is also empty before the first answer and would read as "failed".
    if (m_loading)
        return QStringLiteral("loading");
    return m_data ? QStringLiteral("ready") : QStringLiteral("failed");
}

QString MeetingSummaryDetailViewModel::participants() const
{
    return m_data ? textsAt(*m_data, "participants").join(QStringLiteral(", ")) : QString();
}

QString MeetingSummaryDetailViewModel::summary() const
{
    return m_data ? textAt(*m_data, "summary") : QString();
}

QStringList MeetingSummaryDetailViewModel::keyPoints() const
{
    return m_data ? textsAt(*m_data, "keyPoints") : QStringList();
}

// Accepts three shapes of item: an object with task and assignee, a plain string, or any other
// JSON value, shown as its serialized text. The number 5 thus becomes the task "5" with an empty
// assignee.
QVariantList MeetingSummaryDetailViewModel::tasks() const
{
    QVariantList out;
    if (!m_data)
        return out;
    const auto it = m_data->find("actionItems");
    if (it == m_data->end() || !it->is_array())
        return out;
    for (const Json &item : *it) {
        QString task;
        QString assignee;
        if (item.is_object()) {
            task = textAt(item, "task");
            assignee = textAt(item, "assignee");
        } else if (item.is_string()) {
            task = toQString(item.get<std::string>());
        } else {
            task = toQString(item.dump());
        }
        out << QVariantMap{{QStringLiteral("task"), task}, {QStringLiteral("assignee"), assignee}};
    }
    return out;
}

QStringList MeetingSummaryDetailViewModel::decisions() const
{
    return m_data ? textsAt(*m_data, "decisions") : QStringList();
}

QString MeetingSummaryDetailViewModel::transcript() const
{
    return m_data ? textAt(*m_data, "transcript") : QString();
}

QString MeetingSummaryDetailViewModel::shareText() const
{
    return meetingShareText(meetingSummaryTitle(),
                            summary(), meetingShareLink(m_deps.primaryHost, m_deps.meetingId));
}

void MeetingSummaryDetailViewModel::share(QQuickItem *anchor)
{
    // The qualifier is needed because the member shareText() hides the namespace function of the
    // same name.
    runDetached(orvel::shareText(anchor, shareText()), QStringLiteral("MeetingSummary.share"));
}

QString MeetingSummaryDetailViewModel::summaryTitle() const
{
    return meetingSummaryTitle();
}

} // namespace orvel

/*
 * Feeds the recordings page: it fetches the list from the service, parses it into rows and turns
 * each row, together with the playback and request state, into role values. Construction starts
 * the first load. Row actions look the row up by index and hand its id to playback or to a
 * detached coroutine, since a reload can replace the rows while a request is still running. The
 * sets of ids being downloaded and transcribed live outside the rows, so they survive a reload.
 * Results come back as model resets, dataChanged and short notices.
 */
#include "meeting_recordings_view_model.h"

#include "core/url_scheme/share_service.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "features/call_history/domain/call_formatters.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/meeting_json.h"
#include "features/call_history/presentation/recording_requests.h"
#include "l10n/localization.h"

#include <QQuickItem>

namespace orvel {

using namespace meeting_json;

// The player is moved out of m_deps, so m_deps must be declared before m_playback in the class,
// and m_deps.player must not be used afterwards.
MeetingRecordingsViewModel::MeetingRecordingsViewModel(Deps deps, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(deps)), m_playback(std::move(m_deps.player))
{
    // Starting one recording can change the row that was current before as well, so the whole list
    // is refreshed rather than one row.
    connect(&m_playback, &RecordingPlayback::changed, this, [this] {
        refreshAll();
        emit playerChanged();
    });
    connect(&m_playback, &RecordingPlayback::failed, this, [this] {
        emit notice(Localization::instance().current().recordingCannotPlay(), true);
    });
    // The coroutine runs up to its first suspension inside this call, so the list is already
    // marked as loading when the constructor returns.
    reload();
}

MeetingRecordingsViewModel::~MeetingRecordingsViewModel() = default;

int MeetingRecordingsViewModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

QHash<int, QByteArray> MeetingRecordingsViewModel::roleNames() const
{
    return {{IdRole, "recordingId"},          {TitleRole, "title"},
            {LengthRole, "lengthText"},       {ParticipantsRole, "participants"},
            {HasUrlRole, "hasUrl"},           {CurrentRole, "current"},
            {PlayingRole, "playing"},         {SliderValueRole, "sliderValue"},
            {SliderEnabledRole, "sliderEnabled"}, {PositionRole, "positionText"},
            {PlayerLengthRole, "playerLength"}, {DownloadingRole, "downloading"},
            {TranscriptReadyRole, "transcriptReady"}, {ProcessingRole, "processing"},
            {TranscribeButtonRole, "showTranscribe"}};
}

const MeetingRecordingsViewModel::Recording *MeetingRecordingsViewModel::at(int row) const
{
    return m_list.at(row);
}

// Uses the shared clock when none was injected. The line is worked out on each read, so its
// wording follows the current day.
QString MeetingRecordingsViewModel::dateLine(const Recording &r) const
{
    const Clock &clock = m_deps.clock ? *m_deps.clock : Clock::instance();
    return callDateLine(r.createdAt, clock.nowLocal());
}

QVariant MeetingRecordingsViewModel::data(const QModelIndex &index, int role) const
{
    const Recording *r = at(index.row());
    if (!r)
        return {};
    // Processing holds from the tap, through the local set, and also when the service reports it.
    // Either one hides the transcribe button below.
    const bool processing = m_transcribing.contains(r->id) || r->status == u"processing";
    switch (role) {
    case IdRole:
        return r->id;
    case TitleRole:
        return Localization::instance().current().callHistoryRecordingDate(dateLine(*r));
    case LengthRole:
        // This length comes from the service's answer, while PlayerLengthRole takes its text from
        // the playback.
        return r->durationSec ? formatRecordingLength(*r->durationSec) : QString();
    case ParticipantsRole:
        return r->participants;
    case HasUrlRole:
        return !r->url.isEmpty();
    case CurrentRole:
        return m_playback.isCurrent(r->id);
    case PlayingRole:
        return m_playback.playing(r->id);
    case SliderValueRole:
        return m_playback.fraction(r->id);
    case SliderEnabledRole:
        return m_playback.seekable(r->id);
    case PositionRole:
        return m_playback.positionText(r->id);
    case PlayerLengthRole:
        return m_playback.lengthText(r->id);
    case DownloadingRole:
        return m_downloading.contains(r->id);
    case TranscriptReadyRole:
        // A summary alone is enough to open the page, yet the transcribe button still shows then,
        // because it looks at the transcript alone.
        return r->hasTranscript || r->hasSummary;
    case ProcessingRole:
        return processing;
    case TranscribeButtonRole:
        return !processing && !r->hasTranscript;
    }
    return {};
}

// Names no roles, so views read all of them again. The check keeps an empty list from asking for
// index -1.
void MeetingRecordingsViewModel::refreshAll()
{
    if (!m_list.rows.isEmpty())
        emit dataChanged(index(0), index(int(m_list.rows.size()) - 1));
}

QString MeetingRecordingsViewModel::status() const
{
    return m_list.status();
}

void MeetingRecordingsViewModel::reload()
{
    runDetached(load(), QStringLiteral("MeetingRecordings.load"));
}

// Clears the rows, fetches and fills them again. Between the request and the check of self, the
// code uses locals and the clock but no members, because the model may be gone by then.
QCoro::Task<> MeetingRecordingsViewModel::load()
{
    QPointer<MeetingRecordingsViewModel> self(this);
    // Each load takes a new number. If load 2 starts while load 1 waits, the answer to 1 finds 1
    // != 2 and is dropped, so a late answer cannot overwrite a newer list.
    const quint64 generation = ++m_generation;
    const Clock &clock = m_deps.clock ? *m_deps.clock : Clock::instance();
    beginResetModel();
    m_list.startLoad();
    endResetModel();
    emit loadChanged();
    std::optional<QList<Recording>> rows;
    try {
        if (!m_deps.get)
            throw std::runtime_error("no HTTP client");
        const Json body = co_await m_deps.get(QStringLiteral("/voice/recordings"));
        // May refer into body, which therefore has to stay alive until the loop ends.
        const Json &objects = objectsOf(body, "recordings");
        // Read once, so all rows without a usable date get the same time.
        const QDateTime now = clock.nowLocal();
        rows.emplace();
        for (const Json &o : objects) {
            Recording r;
            r.id = textAt(o, "id");
            r.participants = textsAt(o, "participants").join(QStringLiteral(", "));
            r.durationSec = intAt(o, "durationSec");
            r.createdAt = timeAt(o, "createdAt", now);
            r.url = textAt(o, "recordingUrl");
            // A missing status counts as finished, so such a row does not show as processing.
            r.status = stringAt(o, "status").value_or(QStringLiteral("done"));
            r.hasTranscript = boolAt(o, "hasTranscript").value_or(false);
            r.hasSummary = boolAt(o, "hasSummary").value_or(false);
            *rows << r;
        }
    } catch (const std::exception &) {
        // One element that is not an object fails the whole load; rows are never shown in part.
        rows.reset();
    }
    // self is tested first, since m_generation belongs to the model.
    if (!self || generation != m_generation)
        co_return;
    beginResetModel();
    m_list.finishLoad(std::move(rows));
    endResetModel();
    emit loadChanged();
}

void MeetingRecordingsViewModel::togglePlay(int row)
{
    if (const Recording *r = at(row))
        m_playback.toggle(r->id, r->url);
}

void MeetingRecordingsViewModel::seek(int row, double fraction)
{
    if (const Recording *r = at(row))
        m_playback.seek(r->id, fraction);
}

void MeetingRecordingsViewModel::cycleSpeed()
{
    m_playback.cycleSpeed();
}

void MeetingRecordingsViewModel::downloadRecording(int row)
{
    if (const Recording *r = at(row))
        runDetached(download(r->id, r->url), QStringLiteral("MeetingRecordings.download"));
}

// Takes id and url by value, as the row they came from may be replaced during the wait. An id
// already in the set or an empty url ends it without a notice.
QCoro::Task<> MeetingRecordingsViewModel::download(QString id, QString url)
{
    if (m_downloading.contains(id) || url.isEmpty())
        co_return;
    QPointer<MeetingRecordingsViewModel> self(this);
    m_downloading.insert(id);
    refreshAll();
    const std::optional<RecordingNotice> said = co_await downloadAndSaveRecording(
        QPointer<QObject>(this), m_deps.download, m_deps.chooseSaveTarget, url);
    if (!self)
        co_return;
    if (said)
        emit notice(said->text, said->isError);
    // Runs after success and failure alike; an id left in the set would block later downloads of
    // that recording.
    m_downloading.remove(id);
    refreshAll();
}

QString MeetingRecordingsViewModel::shareText(int row) const
{
    const Recording *r = at(row);
    if (!r)
        return {};
    const AppLocalizations &texts = Localization::instance().current();
    return texts.callHistoryMeetingRecording() + u' ' + dateLine(*r) + u'\n' +
           texts.calendarParticipants() + QStringLiteral(": ") + r->participants +
           QStringLiteral("\n\n") + r->url;
}

void MeetingRecordingsViewModel::shareRecording(int row, QQuickItem *anchor)
{
    if (!at(row))
        return;
    // The lambda captures nothing: captures would die with the lambda object while the coroutine
    // is suspended, whereas parameters are kept in its frame.
    auto run = [](QPointer<MeetingRecordingsViewModel> self,
                  QCoro::Task<bool> sharing) -> QCoro::Task<> {
        const bool shared = co_await std::move(sharing);
        if (!shared && self)
            emit self->notice(Localization::instance().current().shareFailed(), true);
    };
    runDetached(run(QPointer<MeetingRecordingsViewModel>(this),
                    sharedText(anchor, shareText(row),
                               Localization::instance().current().callHistoryMeetingRecording())),
                QStringLiteral("MeetingRecordings.share"));
}

void MeetingRecordingsViewModel::transcribe(int row)
{
    if (const Recording *r = at(row))
        runDetached(requestTranscript(r->id), QStringLiteral("MeetingRecordings.transcribe"));
}

QCoro::Task<> MeetingRecordingsViewModel::requestTranscript(QString id)
{
    if (m_transcribing.contains(id))
        co_return;
    QPointer<MeetingRecordingsViewModel> self(this);
    m_transcribing.insert(id);
    refreshAll();
    // An empty result means the request was accepted; otherwise it holds the message to show.
    const std::optional<QString> failure = co_await requestRecordingTranscript(m_deps.post, id);
    if (!self)
        co_return;
    if (failure)
        emit notice(Localization::instance().current().errorWithMessage(*failure), true);
    m_transcribing.remove(id);
    refreshAll();
    if (!failure) {
        emit notice(Localization::instance().current().callHistoryTranscriptStarted(), false);
        // Fetches the list again so the row takes its status from the service, now that the local
        // mark is gone.
        reload();
    }
}

// Does nothing for a row without an id or when no page opener was supplied.
void MeetingRecordingsViewModel::openTranscript(int row)
{
    const Recording *r = at(row);
    if (r && !r->id.isEmpty() && m_deps.openSummary)
        m_deps.openSummary(r->id);
}

} // namespace orvel

/*
 * Loads one past call as JSON and answers the page's properties from it on demand, without keeping
 * parsed copies. Each load empties the entry, fetches it again and, while its summary is still
 * being processed, arms a timer that starts the next load. Downloads, sharing and transcription
 * run as detached coroutines that watch the view model through a QPointer, because the page can
 * close during a wait. A transcription request that succeeds starts a new load, which brings in
 * the changed state. Audio control goes to the playback member, whose changes are passed on as
 * playerChanged.
 */
#include "call_detail_view_model.h"

#include "core/url_scheme/share_service.h"
#include "core/utils/clock.h"
#include "core/utils/outside_text.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/call_history/domain/call_formatters.h"
#include "features/call_history/domain/meeting_media.h"
#include "features/call_history/presentation/meeting_json.h"
#include "features/call_history/presentation/recording_requests.h"
#include "l10n/localization.h"

#include <QColor>
#include <QQuickItem>

namespace orvel {

using namespace meeting_json;

namespace {

Clock &clockOf(Clock *clock)
{
    return clock ? *clock : Clock::instance();
}

} // namespace

// Takes the player out of m_deps, so m_deps.player is empty from here on. The first load starts
// before the constructor returns.
CallDetailViewModel::CallDetailViewModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_playback(std::move(m_deps.player))
{
    connect(&m_playback, &RecordingPlayback::changed, this, &CallDetailViewModel::playerChanged);
    connect(&m_playback, &RecordingPlayback::failed, this, [this] {
        emit notice(Localization::instance().current().recordingCannotPlay(), true);
    });
    retry();
}

CallDetailViewModel::~CallDetailViewModel()
{
    // The clock may outlive this object, so a reload still waiting there is withdrawn.
    cancelPoll();
}

void CallDetailViewModel::cancelPoll()
{
    if (m_pollTimer)
        clockOf(m_deps.clock).cancel(m_pollTimer);
    m_pollTimer = 0;
}

void CallDetailViewModel::retry()
{
    runDetached(load(), QStringLiteral("CallDetail.load"));
}

// Fetches the entry and publishes it. Any std::exception, including a missing HTTP function or an
// answer that is not an object, leaves the entry empty, which status() reports as "failed".
QCoro::Task<> CallDetailViewModel::load()
{
    QPointer<CallDetailViewModel> self(this);
    // Each load takes a new number. If load 2 starts while load 1 waits, load 1 finds m_generation
    // at 2 on its return and drops its answer.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_entry.reset();
    emit loadChanged();
    std::optional<Json> entry;
    try {
        if (!m_deps.get)
            throw std::runtime_error("no HTTP client");
        Json answer = co_await m_deps.get(QStringLiteral("/voice/call-history/") +
                                          pathSegment(m_deps.entryId));
        if (!answer.is_object())
            throw JsonFormatError("call entry: not an object");
        entry = std::move(answer);
    } catch (const std::exception &) {
    }
    if (!self || generation != m_generation)
        co_return;
    // A retry by hand may have run while a poll was still pending; without this, two reload timers
    // could be alive together.
    cancelPoll();
    m_loading = false;
    m_entry = entry;
    // processing() reads m_entry, so the new entry has to be stored first. A failed load has no
    // summary and therefore arms no timer, which ends the polling.
    if (processing()) {
        m_pollTimer = clockOf(m_deps.clock).schedule(kPollMs, [self] {
            if (!self)
                return;
            // The timer has fired, so its id is cleared before the reload; cancelPoll then has
            // nothing left to cancel.
            self->m_pollTimer = 0;
            self->retry();
        });
    }
    emit loadChanged();
}

// The result points into m_entry and dies with the next load, so it must not be held across a
// co_await. It is null without an entry or when "summary" is not an object.
const Json *CallDetailViewModel::summary() const
{
    if (!m_entry)
        return nullptr;
    const auto it = m_entry->find("summary");
    return it != m_entry->end() && it->is_object() ? &*it : nullptr;
}

QString CallDetailViewModel::status() const
{
    if (m_loading)
        return QStringLiteral("loading");
    return m_entry ? QStringLiteral("ready") : QStringLiteral("failed");
}

bool CallDetailViewModel::outgoing() const
{
    return m_entry ? boolAt(*m_entry, "isOutgoing").value_or(true) : true;
}

QString CallDetailViewModel::dateLine() const
{
    if (!m_entry)
        return {};
    const QDateTime now = clockOf(m_deps.clock).nowLocal();
    return detailDateLine(timeAt(*m_entry, "startedAt", now), now);
}

QString CallDetailViewModel::duration() const
{
    const auto seconds = m_entry ? intAt(*m_entry, "durationSec") : std::nullopt;
    return seconds && *seconds > 0
               ? Localization::instance().current().callHistoryDuration(formatCallDuration(*seconds))
               : QString();
}

bool CallDetailViewModel::withAi() const
{
    return m_entry && boolAt(*m_entry, "withAi").value_or(false);
}

// Builds one row for each participant that is an object. The name comes from the service, else
// from the chat, else it is the "unknown" text.
QVariantList CallDetailViewModel::participants() const
{
    QVariantList out;
    if (!m_entry)
        return out;
    const auto it = m_entry->find("participants");
    if (it == m_entry->end() || !it->is_array())
        return out;
    const AppLocalizations &texts = Localization::instance().current();
    const std::optional<QString> me = m_deps.currentUserId ? m_deps.currentUserId() : std::nullopt;
    for (const Json &p : *it) {
        if (!p.is_object())
            continue;
        const std::optional<QString> userId = stringAt(p, "userId");
        QString name = shownName(textAt(p, "displayName"));
        // A display name equal to the user id counts as no name. The id stays visible only if the
        // chat knows no name either.
        if ((name.isEmpty() || name == userId) && userId && m_deps.knownName) {
            if (const QString known = shownName(m_deps.knownName(*userId)); !known.isEmpty())
                name = known;
        }
        if (name.isEmpty())
            name = texts.callHistoryUnknown();
        const bool mine = userId && me && *userId == *me;
        // The suffix for the user's own row goes into "name" only; the initial and the colour key
        // come from the plain name. That row cannot be tapped.
        out << QVariantMap{{QStringLiteral("name"),
                            mine ? name + u' ' + texts.callDetailYouSuffix() : name},
                           {QStringLiteral("initial"), name.left(1).toUpper()},
                           {QStringLiteral("colorKey"), name},
                           {QStringLiteral("tappable"), userId.has_value() && !mine}};
    }
    return out;
}

bool CallDetailViewModel::showSummary() const
{
    const Json *s = summary();
    return s && textAt(*s, "status") != u"processing" && !textAt(*s, "summary").isEmpty();
}

QString CallDetailViewModel::summaryText() const
{
    const Json *s = summary();
    return s ? textAt(*s, "summary") : QString();
}

bool CallDetailViewModel::processing() const
{
    const Json *s = summary();
    return s && textAt(*s, "status") == u"processing";
}

QString CallDetailViewModel::recordingUrl() const
{
    const Json *s = summary();
    return s ? textAt(*s, "recordingUrl") : QString();
}

bool CallDetailViewModel::showTranscriptButton() const
{
    const Json *s = summary();
    // Offered only when there is a recording, no transcript yet and no processing under way.
    return s && !recordingUrl().isEmpty() && textAt(*s, "transcript").isEmpty() && !processing();
}

bool CallDetailViewModel::playing() const
{
    return m_playback.state() == RecordingPlayback::State::Playing;
}

double CallDetailViewModel::sliderValue() const
{
    // A duration below 1 gives 0, which avoids a division by zero. Position 30 of 120 gives 0.25,
    // and a position past the end is held at 1.
    return m_playback.duration() >= 1
               ? std::clamp(double(m_playback.position()) / double(m_playback.duration()), 0.0, 1.0)
               : 0.0;
}

bool CallDetailViewModel::sliderEnabled() const
{
    return m_playback.duration() >= 1;
}

QString CallDetailViewModel::positionText() const
{
    return formatPlayTime(m_playback.position());
}

QString CallDetailViewModel::lengthText() const
{
    return m_playback.duration() > 0 ? formatPlayTime(m_playback.duration()) : QString();
}

void CallDetailViewModel::openSummary()
{
    const Json *s = summary();
    const QString id = s ? textAt(*s, "id") : QString();
    if (!id.isEmpty() && m_deps.openSummary)
        m_deps.openSummary(id);
}

void CallDetailViewModel::openParticipant(int index)
{
    if (!m_entry || !m_deps.push)
        return;
    const QVariantList rows = participants();
    if (index < 0 || index >= rows.size() || !rows[index].toMap().value("tappable").toBool())
        return;
    const Json &p = (*m_entry)["participants"][size_t(index)];
    const QString userId = textAt(p, "userId");
    if (isSafePathSegment(userId))
        m_deps.push(QStringLiteral("/dashboard/user/") + pathSegment(userId));
}

void CallDetailViewModel::togglePlay()
{
    const QString url = recordingUrl();
    if (url.isEmpty())
        return;
    // seek() passes the same address, so both calls refer to the playback by recordingUrl().
    m_playback.toggle(url, url);
}

void CallDetailViewModel::seek(double fraction)
{
    m_playback.seek(recordingUrl(), fraction);
}

void CallDetailViewModel::cycleSpeed()
{
    m_playback.cycleSpeed();
}

void CallDetailViewModel::downloadRecording()
{
    runDetached(download(), QStringLiteral("CallDetail.download"));
}

// The flag is set before the first wait, so a second tap during a download returns at once.
QCoro::Task<> CallDetailViewModel::download()
{
    const QString url = recordingUrl();
    if (m_downloading || url.isEmpty())
        co_return;
    QPointer<CallDetailViewModel> self(this);
    m_downloading = true;
    emit busyChanged();
    const std::optional<RecordingNotice> said = co_await downloadAndSaveRecording(
        QPointer<QObject>(this), m_deps.download, m_deps.chooseSaveTarget, url);
    if (!self)
        co_return;
    // No value means there is nothing to tell the user.
    if (said)
        emit notice(said->text, said->isError);
    m_downloading = false;
    emit busyChanged();
}

void CallDetailViewModel::shareRecording(QQuickItem *anchor)
{
    const QString url = recordingUrl();
    if (url.isEmpty())
        return;
    // The lambda captures nothing: its parameters are copied into the coroutine frame, while
    // captures would vanish with the lambda when this method returns.
    auto run = [](QPointer<CallDetailViewModel> self, QCoro::Task<bool> sharing) -> QCoro::Task<> {
        const bool shared = co_await std::move(sharing);
        if (!shared && self)
            emit self->notice(Localization::instance().current().shareFailed(), true);
    };
    runDetached(run(QPointer<CallDetailViewModel>(this), sharedText(anchor, url)),
                QStringLiteral("CallDetail.share"));
}

void CallDetailViewModel::requestTranscription()
{
    runDetached(transcribe(), QStringLiteral("CallDetail.transcribe"));
}

QCoro::Task<> CallDetailViewModel::transcribe()
{
    const Json *s = summary();
    // The id is copied out of the summary before the wait, as a reload meanwhile would invalidate
    // the pointer.
    const QString id = s ? textAt(*s, "id") : QString();
    if (m_requestingTranscript || id.isEmpty())
        co_return;
    QPointer<CallDetailViewModel> self(this);
    m_requestingTranscript = true;
    emit busyChanged();
    const std::optional<QString> failure = co_await requestRecordingTranscript(m_deps.post, id);
    if (!self)
        co_return;
    if (failure)
        emit notice(Localization::instance().current().errorWithMessage(*failure), true);
    m_requestingTranscript = false;
    emit busyChanged();
    if (!failure) {
        emit notice(Localization::instance().current().callHistoryTranscriptStarted(), false);
        // The reload shows the new state and starts polling if the service now reports the summary
        // as processing.
        retry();
    }
}

QString CallDetailViewModel::summaryTitle() const
{
    return meetingSummaryTitle();
}

} // namespace orvel

/*
 * Supplies text and state to the mesh call screen and the incoming-call sheet. The screen model
 * receives each call state through apply, which drives two timers: one refreshes the elapsed time
 * of an active call, the other closes the screen a while after the end. The sheet model lets a
 * single answer through, whether it comes from the user or from the time limit.
 */
#include "mesh_voice_call_models.h"

#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

#include <QPointer>

namespace orvel::mesh {

namespace {

const AppLocalizations &texts()
{
    return Localization::instance().current();
}

QString endText(EndReason reason)
{
    // Without a default case, compilers can warn when a new reason is not handled here.
    switch (reason) {
    case EndReason::userHangup:
        return texts().meshCallEndedUserHangup();
    case EndReason::remoteHangup:
        return texts().meshCallEndedRemoteHangup();
    case EndReason::rejectedByCallee:
        return texts().meshCallEndedRejected();
    case EndReason::inviteTimeout:
        return texts().meshCallEndedNoAnswer();
    case EndReason::noKeepalive:
    case EndReason::peerLost:
        return texts().meshCallEndedConnectionLost();
    case EndReason::inviteFailed:
    case EndReason::error:
        return texts().meshCallEndedError();
    }
    return QString();
}

} // namespace

QString meshCallDisplayName(const std::optional<QString> &name, const PeerId &peer)
{
    // An empty name counts as missing; the fallback then shows the first eight characters of the
    // peer's hex id.
    if (name && !name->isEmpty())
        return *name;
    return texts().meshDeviceFallback(peer.toHex().left(8));
}

QString meshCallStatusText(const CallState &state, qint64 elapsedSec)
{
    if (std::holds_alternative<InvitingState>(state))
        return texts().meshCallStatusInviting();
    // 65 seconds give "1:05". Hours are not split off, so 3600 seconds give "60:00".
    if (std::holds_alternative<ActiveState>(state))
        return QStringLiteral("%1:%2").arg(elapsedSec / 60).arg(elapsedSec % 60, 2, 10, QLatin1Char('0'));
    if (const auto *ended = std::get_if<EndedState>(&state))
        return endText(ended->reason);
    return QString();
}

MeshVoiceCallScreenModel::MeshVoiceCallScreenModel(Inputs inputs, const Subscribe &subscribe,
                                                   Clock &clock, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(clock)
{
    m_ticker = new ClockTimer(clock, this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &ClockTimer::timeout, this, &MeshVoiceCallScreenModel::tick);
    m_closeTimer = new ClockTimer(clock, this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &ClockTimer::timeout, this, [this] {
        if (m_closed)
            return;
        // Set before the signals, so their handlers already see the model as closed.
        m_closed = true;
        emit changed();
        emit closeRequested();
    });
    // The timers are created above because apply uses them, and a subscription may deliver a state
    // at once.
    if (subscribe)
        subscribe(this, [this](const CallState &state) { apply(state); });
    apply(m_inputs.openedWith);
}

QString MeshVoiceCallScreenModel::displayName() const
{
    return meshCallDisplayName(m_inputs.peerName, m_inputs.peer);
}

QString MeshVoiceCallScreenModel::initial() const
{
    return displayName().left(1).toUpper();
}

void MeshVoiceCallScreenModel::apply(const CallState &state)
{
    // The end stays readable until the screen closes, even when the service is idle again.
    if (std::holds_alternative<EndedState>(m_shown) && std::holds_alternative<IdleState>(state))
        return;
    m_shown = state;
    if (const auto *active = std::get_if<ActiveState>(&state)) {
        // The first start time is kept, so a repeated active state does not restart the count.
        if (!m_activeSince)
            m_activeSince = active->since;
        if (!m_ticker->isActive())
            m_ticker->start();
    } else if (std::holds_alternative<EndedState>(state) && !m_closed) {
        m_ticker->stop();
        // A second end state leaves the running delay alone, so it cannot put off the closing.
        if (!m_closeTimer->isActive())
            m_closeTimer->start(kCloseDelayMs);
    }
    emit changed();
}

void MeshVoiceCallScreenModel::tick()
{
    if (!m_activeSince || m_closed)
        return;
    // Worked out from the start time rather than counted up, so a late or missed tick does no
    // harm. If the clock reads two seconds before the start, -2 becomes 0.
    m_elapsedSec = qMax<qint64>(0, m_activeSince->secsTo(m_clock.nowUtc()));
    emit changed();
}

void MeshVoiceCallScreenModel::toggleMute()
{
    if (!m_inputs.mute)
        return;
    // The lambda captures nothing and takes its data as parameters, because those are kept in the
    // coroutine while captures would vanish with the lambda when this method returns. The QPointer
    // shows whether the model was deleted during the wait.
    auto run = [](QPointer<MeshVoiceCallScreenModel> self,
                  std::function<QCoro::Task<>()> mute) -> QCoro::Task<> {
        co_await mute();
        if (self && !self->m_closed) {
            // Flipped only after mute() completes, so a failed call leaves the shown state as it
            // was.
            self->m_muted = !self->m_muted;
            emit self->changed();
        }
    };
    runDetached(run(this, m_inputs.mute), QStringLiteral("[mesh-call] mute"));
}

void MeshVoiceCallScreenModel::hangUp()
{
    if (m_inputs.hangUp)
        runDetached(m_inputs.hangUp(), QStringLiteral("[mesh-call] hang up"));
}

MeshIncomingCallSheetModel::MeshIncomingCallSheetModel(PeerId peer, std::optional<QString> name,
                                                       std::optional<QString> avatarUrl,
                                                       std::function<void()> accept,
                                                       std::function<void()> decline,
                                                       Clock &clock, QObject *parent)
    : QObject(parent), m_peer(std::move(peer)), m_name(std::move(name)),
      m_avatarUrl(std::move(avatarUrl)), m_accept(std::move(accept)),
      m_decline(std::move(decline))
{
    m_limit = new ClockTimer(clock, this);
    m_limit->setSingleShot(true);
    // Running out of time takes the same path as declining by hand.
    connect(m_limit, &ClockTimer::timeout, this, &MeshIncomingCallSheetModel::decline);
    m_limit->start(kLimitMs);
}

// Lets the first answer win: it returns true once and false afterwards, so accept and decline
// together run at most one callback. The flag is set before the signal, so a handler that answers
// again is turned away.
bool MeshIncomingCallSheetModel::take()
{
    if (m_handled)
        return false;
    m_handled = true;
    m_limit->stop();
    emit handledChanged();
    return true;
}

void MeshIncomingCallSheetModel::accept()
{
    // take() comes first, so the sheet counts as handled and its limit stops even without a
    // callback.
    if (take() && m_accept)
        m_accept();
}

void MeshIncomingCallSheetModel::decline()
{
    if (take() && m_decline)
        m_decline();
}

} // namespace orvel::mesh

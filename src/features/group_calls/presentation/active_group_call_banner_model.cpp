/*
 * Holds the list of the user's group calls behind the banner and derives its text and location
 * from the first entry. The constructor, the timer and a return to the resumed state all lead to
 * refresh, which starts load as a detached coroutine. load swaps in the new list and emits
 * changed, on which the QML properties are read again.
 */
#include "active_group_call_banner_model.h"

#include "core/platform/adapters/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"
#include "features/group_calls/domain/group_call_repository.h"
#include "l10n/localization.h"

namespace orvel {

ActiveGroupCallBannerModel::ActiveGroupCallBannerModel(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
    if (m_deps.lifecycle) {
        connect(m_deps.lifecycle, &LifecycleSource::stateChanged, this, [this] {
            if (m_deps.lifecycle->state() == AppLifecycleState::Resumed)
                refresh();
        });
    }
    // summary reads the current texts on every call, so after a language change the signal alone
    // is enough.
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &ActiveGroupCallBannerModel::changed);
    // Asks now, as the timer first fires after a full kRefreshMs.
    refresh();
    m_timer = new ClockTimer(m_deps.clock ? *m_deps.clock : Clock::instance(), this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &ClockTimer::timeout, this, &ActiveGroupCallBannerModel::refresh);
    m_timer->start();
}

ActiveGroupCallBannerModel::~ActiveGroupCallBannerModel() = default;

QString ActiveGroupCallBannerModel::summary() const
{
    if (m_calls.isEmpty())
        return {};
    const GroupCall &call = m_calls.first();
    const AppLocalizations &texts = Localization::instance().current();
    if (call.invites.isEmpty())
        return texts.groupCallBannerSummaryAlone(call.hostDisplayName);
    return texts.groupCallBannerSummary(call.hostDisplayName, int(call.invites.size()));
}

void ActiveGroupCallBannerModel::open()
{
    const QString id = callId();
    // The id becomes part of a location, so one that fails the segment check navigates nowhere.
    if (!isSafePathSegment(id) || !m_deps.go)
        return;
    m_deps.go(QStringLiteral("/group-call/") + pathSegment(id));
}

void ActiveGroupCallBannerModel::refresh()
{
    if (m_deps.repository)
        runDetached(load(), QStringLiteral("ActiveGroupCallBanner.refresh"));
}

// Refreshes are not serialised: the one that completes last sets the list.
QCoro::Task<> ActiveGroupCallBannerModel::load()
{
    // The model can be destroyed during the request; this guard lives in the coroutine's frame and
    // must be checked before a member is touched again.
    QPointer<ActiveGroupCallBannerModel> self(this);
    QList<GroupCall> calls;
    try {
        calls = co_await m_deps.repository->getActiveCallsForMe();
    } catch (const std::exception &) {
        co_return; // the next tick or return to the window tries again
    }
    if (!self)
        co_return;
    // An equal answer emits nothing, which spares the bindings a re-read on each tick.
    if (calls == m_calls)
        co_return;
    m_calls = std::move(calls);
    emit changed();
}

} // namespace orvel

// The state holder's badge counts: missed calls, open calendar invitations and contact
// requests.
#include "messenger_bloc.h"
#include "messenger_bloc_helpers.h"

#include "core/api/dio_client.h"
#include "core/services/secure_storage_service.h"

#include <QLoggingCategory>
#include <algorithm>

namespace orvel {

using namespace bloc_detail;

namespace {

// Turns two lists fetched from the service into badge numbers. The two count helpers throw on a
// missing client or a failed request, and the two handlers catch that. Loading subtracts the seen
// totals in secure storage from the fresh totals; an update that sets a badge to 0 stores the
// fresh total there, so a later load starts from it. Both handlers keep the generation from their
// start and stop after a wait once stale() reports that it no longer holds.
Q_LOGGING_CATEGORY(lcBlocBadges, "orvel.messenger.bloc")

} // namespace

// ---- Badge counts ---------------------------------------------------------------------------

QCoro::Task<qint64> MessengerBloc::missedCallCount()
{
    if (!m_deps.dio)
        throw std::runtime_error("no HTTP client");
    // Page 0 is the single page requested, so the count covers that one answer and no later pages.
    const QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                            {QStringLiteral("limit"), QString::number(kBadgePageLimit)}};
    const QString path = QStringLiteral("/voice/call-history");
    const Json body = co_await m_deps.dio->get(path, query);
    // An answer of another shape counts as no calls and not as a failure.
    if (!body.is_array())
        co_return 0;
    co_return std::count_if(body.cbegin(), body.cend(), [](const Json &entry) {
        return boolAt(entry, "isMissed").value_or(false);
    });
}

QCoro::Task<qint64> MessengerBloc::pendingInviteCount()
{
    if (!m_deps.dio)
        throw std::runtime_error("no HTTP client");
    const QString path = QStringLiteral("/calendar/invites");
    const QueryParams none;
    const Json body = co_await m_deps.dio->get(path, none);
    if (!body.is_array())
        co_return 0;
    co_return std::count_if(body.cbegin(), body.cend(), [](const Json &entry) {
        // The object check comes first, so isPendingRequest is not handed a bare number or text.
        return entry.is_object() && isPendingRequest(entry);
    });
}

QCoro::Task<> MessengerBloc::onLoadBadgeCounts()
{
    Self self(this);
    const quint64 generation = m_generation;
    // Each count falls back to 0 on its own.
    qint64 missed = 0;
    qint64 invites = 0;
    try {
        missed = co_await missedCallCount();
    } catch (const std::exception &) {
    }
    // A failed fetch falls through to this check too, so m_state is not published after a wait
    // without it.
    if (stale(self, generation))
        co_return;
    try {
        invites = co_await pendingInviteCount();
    } catch (const std::exception &) {
    }
    if (stale(self, generation))
        co_return;
    try {
        const qint64 seenMissed =
            m_deps.secureStorage ? m_deps.secureStorage->getSeenMissedCalls() : 0;
        const qint64 seenInvites =
            m_deps.secureStorage ? m_deps.secureStorage->getSeenCalendarInvites() : 0;
        // With 7 missed calls and 5 seen the badge shows 2; with 3 missed and 5 seen it shows 0,
        // not -2. Contact requests are counted from the state and need no request.
        publish(m_state.copyWith(
            {.missedCallsCount = missed > seenMissed ? missed - seenMissed : 0,
             .pendingCalendarInvites = invites > seenInvites ? invites - seenInvites : 0,
             .pendingContactRequests = pendingRequestCount(m_state.contactRequests)}));
    } catch (const std::exception &err) {
        qCDebug(lcBlocBadges).noquote()
            << "[MessengerBloc] LoadBadgeCounts failed: " + errorText(err);
    }
}

QCoro::Task<> MessengerBloc::onUpdateBadgeCounts(UpdateBadgeCounts e)
{
    Self self(this);
    const quint64 generation = m_generation;
    // A count of 0 marks the present list as seen: with 7 missed calls, 7 is stored, and an eighth
    // makes the next load show 1. Other values skip the fetch.
    if (e.missedCallsCount == 0) {
        try {
            const qint64 missed = co_await missedCallCount();
            if (stale(self, generation))
                co_return;
            if (m_deps.secureStorage)
                m_deps.secureStorage->setSeenMissedCalls(int(missed));
        } catch (const std::exception &) {
        }
        // Reached after a failed fetch as well: the stored total stays as it was, but the badge is
        // still set below.
        if (stale(self, generation))
            co_return;
    }
    if (e.pendingCalendarInvites == 0) {
        try {
            const qint64 invites = co_await pendingInviteCount();
            if (stale(self, generation))
                co_return;
            if (m_deps.secureStorage)
                m_deps.secureStorage->setSeenCalendarInvites(int(invites));
        } catch (const std::exception &) {
        }
        if (stale(self, generation))
            co_return;
    }
    publish(m_state.copyWith({.missedCallsCount = e.missedCallsCount,
                              .pendingCalendarInvites = e.pendingCalendarInvites}));
}

} // namespace orvel

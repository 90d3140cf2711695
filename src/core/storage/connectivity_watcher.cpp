/*
 * Turns the platform's network readings into one online flag for the outbox replay and drains the
 * outbox when the connection returns. A reading becomes a list of connection kinds, which the
 * watcher reduces to the flag. An empty list means offline, while an unknown reading produces no
 * report and leaves the last state standing.
 */
#include "connectivity_watcher.h"

#include "core/utils/logging.h"
#include "core/utils/run_detached.h"
#include "outbox_replay.h"

#include <QNetworkInformation>

namespace orvel {

void NetworkInformationSource::start()
{
    if (m_started)
        return;
    // Set before the backend is tried, so a failed load is neither retried nor logged again by
    // later calls.
    m_started = true;
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        qCDebug(lcConnectivity).noquote()
            << "[connectivity] no network information backend; changes will not be reported";
        return;
    }
    auto *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationSource::report);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &NetworkInformationSource::report);
    // The signals announce only later changes, so the current state is reported once here.
    report();
}

void NetworkInformationSource::report()
{
    const auto *info = QNetworkInformation::instance();
    if (const auto kinds = kindsFor(info->reachability(), info->transportMedium()))
        emit changed(*kinds);
}

std::optional<QList<ConnectionKind>>
NetworkInformationSource::kindsFor(QNetworkInformation::Reachability r,
                                   QNetworkInformation::TransportMedium m)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    if (r == R::Unknown)
        return std::nullopt;
    if (r == R::Disconnected)
        return QList<ConnectionKind>{};
    switch (m) {
    case M::WiFi:
        return QList<ConnectionKind>{ConnectionKind::wifi};
    case M::Cellular:
        return QList<ConnectionKind>{ConnectionKind::mobile};
    case M::Bluetooth:
        return QList<ConnectionKind>{ConnectionKind::bluetooth};
    case M::Ethernet:
    case M::Unknown:
        // Linux backends often know they are online but not over what.
        return QList<ConnectionKind>{ConnectionKind::ethernet};
    }
    return QList<ConnectionKind>{ConnectionKind::other};
}

ConnectivityWatcher::ConnectivityWatcher(OutboxReplayService &replay, ConnectivitySource &source,
                                         QObject *parent)
    : QObject(parent), m_replay(replay), m_source(source)
{
}

// One wifi, mobile or ethernet entry is enough; a list of just bluetooth, vpn or other counts as
// offline.
bool ConnectivityWatcher::isOnline(const QList<ConnectionKind> &kinds)
{
    for (ConnectionKind k : kinds)
        if (k == ConnectionKind::wifi || k == ConnectionKind::mobile || k == ConnectionKind::ethernet)
            return true;
    return false;
}

void ConnectivityWatcher::start()
{
    // Without this, a second start() would run onChanged twice per report.
    disconnect(m_subscription);
    m_subscription = connect(&m_source, &ConnectivitySource::changed, this,
                             &ConnectivityWatcher::onChanged);
    // Comes after the subscription because the source may report during this call.
    m_source.start();
}

void ConnectivityWatcher::onChanged(const QList<ConnectionKind> &kinds)
{
    const bool online = isOnline(kinds);
    m_replay.setOnline(online);
    // Only a step from offline to online drains: reports of wifi, none, wifi, ethernet start one
    // drain, at the second wifi, since m_wasOnline begins as true.
    if (online && !m_wasOnline) {
        qCDebug(lcConnectivity).noquote() << "[connectivity] online — triggering outbox drain";
        runDetached(m_replay.drain(), QStringLiteral("[outbox] drain"));
    }
    m_wasOnline = online;
}

} // namespace orvel

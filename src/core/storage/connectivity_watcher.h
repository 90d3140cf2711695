#pragma once

#include <QList>
#include <QMetaObject>
#include <QNetworkInformation>
#include <optional>
#include <QObject>

namespace orvel {

class OutboxReplayService;

enum class ConnectionKind { wifi, mobile, ethernet, vpn, bluetooth, other };

// The platform's connectivity changes: each report is the list of active connection kinds.
class ConnectivitySource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts reporting; a source that cannot (no backend) logs once and reports nothing.
    virtual void start() = 0;

signals:
    void changed(const QList<orvel::ConnectionKind> &kinds);
};

// Over QNetworkInformation's default backend.
class NetworkInformationSource final : public ConnectivitySource
{
    Q_OBJECT
public:
    using ConnectivitySource::ConnectivitySource;
    void start() override;

    // The report for a backend reading; nullopt when reachability is unknown (no report).
    static std::optional<QList<ConnectionKind>> kindsFor(QNetworkInformation::Reachability r,
                                                         QNetworkInformation::TransportMedium m);

private:
    void report();
    bool m_started = false;
};

// Starts a drain whenever the client comes back online.
class ConnectivityWatcher : public QObject
{
    Q_OBJECT
public:
    ConnectivityWatcher(OutboxReplayService &replay, ConnectivitySource &source,
                        QObject *parent = nullptr);

    // Cancels an earlier subscription, if any, and subscribes to the source.
    void start();
    static bool isOnline(const QList<ConnectionKind> &kinds);

private:
    void onChanged(const QList<ConnectionKind> &kinds);

    OutboxReplayService &m_replay;
    ConnectivitySource &m_source;
    QMetaObject::Connection m_subscription;
    bool m_wasOnline = true;
};

} // namespace orvel

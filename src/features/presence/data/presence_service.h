#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orvel {

class Clock;
class ClockTimer;
class HttpClient;
class LifecycleSource;

// Another user's online state as the service reports it.
struct PresenceEntity
{
    std::optional<bool> isOnline;
    std::optional<QDateTime> lastSeenAt; // UTC
    bool hidden = false;

    bool operator==(const PresenceEntity &) const = default;
    // Null and absent keys give the defaults; a key of the wrong type, or a "lastSeenAt"
    // that is not an ISO-8601 date-time, fails with JsonFormatError.
    static PresenceEntity fromJson(const Json &json);
};

// "/presence/" on the configured client itself, so failures keep their HTTP status
// (HttpError).
class PresenceRemoteDataSource
{
public:
    explicit PresenceRemoteDataSource(HttpClient &client) : m_client(client) {}

    // POST "/presence/ping"; the answer is ignored.
    QCoro::Task<> ping();
    // GET "/presence/<user id>"; an empty id fails before any request.
    QCoro::Task<PresenceEntity> getPresence(QString userId);

private:
    HttpClient &m_client;
};

class IPresenceRepository
{
public:
    virtual ~IPresenceRepository() = default;
    virtual QCoro::Task<> ping() = 0;
    virtual QCoro::Task<PresenceEntity> getPresence(QString userId) = 0;
};

class PresenceRepositoryImpl final : public IPresenceRepository
{
public:
    explicit PresenceRepositoryImpl(PresenceRemoteDataSource &remote) : m_remote(remote) {}
    QCoro::Task<> ping() override;
    QCoro::Task<PresenceEntity> getPresence(QString userId) override;

private:
    PresenceRemoteDataSource &m_remote;
};

// Keeps the user shown as online: a ping at once and every 30 s while signed in and in the
// foreground. A 401 stops it until the next sign-in; other failures are ignored.
class PresenceHeartbeatService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kIntervalMs = 30000;

    PresenceHeartbeatService(IPresenceRepository &repository, LifecycleSource &lifecycle,
                             Clock *clock = nullptr);
    ~PresenceHeartbeatService() override;

    void setLoggedIn(bool loggedIn);
    // Cancels the timer; the flags stay.
    void stop();
    bool isLoggedIn() const { return m_loggedIn; }
    bool isForeground() const { return m_foreground; }
    bool isRunning() const;

private:
    void reevaluate();
    QCoro::Task<> ping(quint64 run);

    IPresenceRepository &m_repository;
    ClockTimer *m_timer;
    bool m_loggedIn = false;
    bool m_foreground = true;
    // Raised by every start, so a 401 of an earlier run cannot stop a later one.
    quint64 m_run = 0;
};

// The model of a presence line for another user (PresenceLabel.qml): fetched when shown and
// every 30 s while it lives; empty until the first answer; failures keep the last answer.
class PresenceLabelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool hasPresence READ hasPresence NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    static constexpr qint64 kIntervalMs = 30000;
    // How labels made by QML reach the registry's repository (none: they stay empty).
    static void setRepositoryProvider(std::function<IPresenceRepository *()> provider);

    explicit PresenceLabelModel(QObject *parent = nullptr);
    PresenceLabelModel(IPresenceRepository &repository, Clock &clock, QObject *parent = nullptr);
    ~PresenceLabelModel() override;

    QString userId() const { return m_userId; }
    void setUserId(const QString &userId);
    bool isActive() const { return m_active; }
    // Shown: fetch now and every 30 s; hidden: the timer stops.
    void setActive(bool active);
    bool hasPresence() const { return m_presence.has_value(); }
    const std::optional<PresenceEntity> &presence() const { return m_presence; }
    QString text() const;

signals:
    void userIdChanged();
    void activeChanged();
    void textChanged();

private:
    IPresenceRepository *repository() const;
    QCoro::Task<> fetch();

    IPresenceRepository *m_repository = nullptr;
    Clock &m_clock;
    ClockTimer *m_timer;
    QString m_userId;
    bool m_active = false;
    std::optional<PresenceEntity> m_presence;
};

} // namespace orvel

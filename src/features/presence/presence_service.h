#pragma once

#include <QObject>

namespace orvel {

class HttpClient;
class LifecycleSource;

// "/presence/": on the configured client itself, so failures keep their HTTP status.
class PresenceRemoteDataSource
{
public:
    explicit PresenceRemoteDataSource(HttpClient &client) : m_client(client) {}

private:
    HttpClient &m_client;
};

class IPresenceRepository
{
public:
    virtual ~IPresenceRepository() = default;
};

class PresenceRepositoryImpl final : public IPresenceRepository
{
public:
    explicit PresenceRepositoryImpl(PresenceRemoteDataSource &remote) : m_remote(remote) {}

private:
    PresenceRemoteDataSource &m_remote;
};

// Keeps the user shown as online while signed in and in the foreground. It follows the
// signed-in flag and the application's lifecycle; the pings themselves come with presence.
class PresenceHeartbeatService : public QObject
{
    Q_OBJECT
public:
    PresenceHeartbeatService(IPresenceRepository &repository, LifecycleSource &lifecycle);

    void setLoggedIn(bool loggedIn);
    bool isLoggedIn() const { return m_loggedIn; }
    bool isForeground() const { return m_foreground; }

private:
    IPresenceRepository &m_repository;
    bool m_loggedIn = false;
    bool m_foreground = true;
};

} // namespace orvel

#pragma once

#include "features/sessions/domain/session_entity.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

namespace orvel {

class DioClient;

// "/auth/sessions": the account's sessions and ending one of them.
class SessionsRemoteDataSource
{
public:
    explicit SessionsRemoteDataSource(DioClient &dio) : m_dio(dio) {}
    virtual ~SessionsRemoteDataSource() = default;

    // The answer's elements; throws JsonFormatError when it is not an array of objects.
    virtual QCoro::Task<std::vector<Json>> getSessions();
    // The id travels as one encoded path segment; an empty id, "." or ".." is refused with
    // std::invalid_argument before any request.
    virtual QCoro::Task<> deleteSession(QString id);

private:
    DioClient &m_dio;
};

class ISessionRepository
{
public:
    virtual ~ISessionRepository() = default;
    virtual QCoro::Task<std::vector<SessionEntity>> getSessions() = 0;
    virtual QCoro::Task<> deleteSession(QString id) = 0;
};

class SessionsRepositoryImpl final : public ISessionRepository
{
public:
    explicit SessionsRepositoryImpl(SessionsRemoteDataSource &remote) : m_remote(remote) {}

    QCoro::Task<std::vector<SessionEntity>> getSessions() override;
    QCoro::Task<> deleteSession(QString id) override;

private:
    SessionsRemoteDataSource &m_remote;
};

struct SessionsLoadRequested
{
};
struct SessionDeleteRequested
{
    QString id;
};
using SessionsEvent = std::variant<SessionsLoadRequested, SessionDeleteRequested>;

struct SessionsInitial
{
    bool operator==(const SessionsInitial &) const = default;
};
struct SessionsLoading
{
    bool operator==(const SessionsLoading &) const = default;
};
struct SessionsLoaded
{
    std::vector<SessionEntity> sessions;
    bool operator==(const SessionsLoaded &) const = default;
};
struct SessionsError
{
    QString message; // the service's text or an error key
    bool operator==(const SessionsError &) const = default;
};
using SessionsState = std::variant<SessionsInitial, SessionsLoading, SessionsLoaded, SessionsError>;

// The session list of the signed-in account. Deletions run side by side; each success is
// applied to the list shown when it completes. After a failed deletion, or a batch ended with
// endSessions(), the list is reloaded once no deletion is in flight, so what is shown is what
// the service holds.
class SessionsBloc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the registry")
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
public:
    static inline const QString kFailedToLoad = QStringLiteral("error.failedToLoadSessions");
    static inline const QString kFailedToDelete = QStringLiteral("error.failedToDeleteSession");

    explicit SessionsBloc(ISessionRepository &repository, QObject *parent = nullptr);
    ~SessionsBloc() override;

    void add(SessionsEvent event);
    const SessionsState &state() const { return m_state; }
    QString stateName() const;
    QString message() const;
    // The shown list, empty unless loaded.
    const std::vector<SessionEntity> &sessions() const;

    Q_INVOKABLE void load() { add(SessionsLoadRequested{}); }
    Q_INVOKABLE void deleteSession(const QString &id) { add(SessionDeleteRequested{id}); }
    // Ends every listed session at once and reloads after the last answer.
    Q_INVOKABLE void endSessions(const QStringList &ids);

    // Back to SessionsInitial; answers still on their way are dropped. For sign-out.
    void reset();
    // Resets every live instance (the next account must not see the previous list).
    static void resetAll();

signals:
    void stateChanged();

private:
    QCoro::Task<> runLoad(quint64 generation);
    QCoro::Task<> runDelete(QString id, quint64 generation);
    void emitState(SessionsState state);
    void deletionFinished();

    ISessionRepository &m_repository;
    SessionsState m_state = SessionsInitial{};
    quint64 m_generation = 0; // moved on by reset()
    quint64 m_loadSerial = 0; // only the latest load applies
    int m_deletesInFlight = 0;
    bool m_reloadWhenIdle = false;
};

} // namespace orvel

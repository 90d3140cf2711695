/*
 * Lists and ends the user's sign-in sessions, from the REST calls up to the state shown. The bloc
 * runs each event as a detached coroutine and publishes its outcome through emitState. A
 * generation number lets reset() disown coroutines still running, and a load serial lets only the
 * newest load publish. Deletions are counted, so that a batch is followed by one reload after its
 * last member instead of one for each.
 */
#include "sessions_repository.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/utils/live_instances.h"
#include "core/utils/run_detached.h"
#include "core/utils/url_path.h"

#include <QList>
#include <stdexcept>

namespace orvel {

QCoro::Task<std::vector<Json>> SessionsRemoteDataSource::getSessions()
{
    const Json body = co_await m_dio.get(QStringLiteral("/auth/sessions"));
    // One element of the wrong kind fails the whole load, so a partial list is never returned.
    if (!body.is_array())
        throw JsonFormatError("sessions: the answer is not an array");
    std::vector<Json> out;
    out.reserve(body.size());
    for (const Json &element : body) {
        if (!element.is_object())
            throw JsonFormatError("sessions: an element is not an object");
        out.push_back(element);
    }
    co_return out;
}

QCoro::Task<> SessionsRemoteDataSource::deleteSession(QString id)
{
    // These ids would address something other than a session: an empty one leaves the collection's
    // own path, and dot segments are resolved away, turning "/auth/sessions/.." into "/auth/".
    if (id.isEmpty() || id == u"." || id == u"..")
        throw std::invalid_argument("not a session id");
    const QString path = QStringLiteral("/auth/sessions/") + pathSegment(id);
    co_await m_dio.del(path);
}

QCoro::Task<std::vector<SessionEntity>> SessionsRepositoryImpl::getSessions()
{
    const std::vector<Json> maps = co_await m_remote.getSessions();
    std::vector<SessionEntity> out;
    out.reserve(maps.size());
    for (const Json &m : maps)
        out.push_back(SessionEntity::fromJson(m));
    co_return out;
}

QCoro::Task<> SessionsRepositoryImpl::deleteSession(QString id)
{
    co_await m_remote.deleteSession(std::move(id));
}

// ---------------------------------------------------------------------------------------------

SessionsBloc::SessionsBloc(ISessionRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
    // Joined so that the static resetAll() reaches this instance; the destructor leaves again.
    LiveInstances<SessionsBloc>::join(this);
}

SessionsBloc::~SessionsBloc()
{
    LiveInstances<SessionsBloc>::leave(this);
}

void SessionsBloc::resetAll()
{
    LiveInstances<SessionsBloc>::resetAll();
}

QString SessionsBloc::stateName() const
{
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, SessionsInitial>)
                return QStringLiteral("SessionsInitial");
            else if constexpr (std::is_same_v<S, SessionsLoading>)
                return QStringLiteral("SessionsLoading");
            else if constexpr (std::is_same_v<S, SessionsLoaded>)
                return QStringLiteral("SessionsLoaded");
            else
                return QStringLiteral("SessionsError");
        },
        m_state);
}

QString SessionsBloc::message() const
{
    const auto *e = std::get_if<SessionsError>(&m_state);
    return e ? e->message : QString();
}

const std::vector<SessionEntity> &SessionsBloc::sessions() const
{
    // Gives the returned reference something lasting to point to when no list is loaded.
    static const std::vector<SessionEntity> none;
    const auto *loaded = std::get_if<SessionsLoaded>(&m_state);
    return loaded ? loaded->sessions : none;
}

void SessionsBloc::add(SessionsEvent event)
{
    if (std::holds_alternative<SessionsLoadRequested>(event)) {
        runDetached(runLoad(m_generation), QStringLiteral("[Sessions] load"));
        return;
    }
    // Counted before the coroutine starts, because deletionFinished() takes it off again, possibly
    // before runDetached returns.
    ++m_deletesInFlight;
    runDetached(runDelete(std::get<SessionDeleteRequested>(event).id, m_generation),
                QStringLiteral("[Sessions] delete"));
}

void SessionsBloc::endSessions(const QStringList &ids)
{
    if (ids.isEmpty())
        return;
    // Asks for a reload even if every deletion succeeds. With three ids pending the count falls
    // from 3 to 0, and only the last one starts the load.
    m_reloadWhenIdle = true;
    for (const QString &id : ids)
        add(SessionDeleteRequested{id});
}

void SessionsBloc::reset()
{
    // Coroutines begun earlier carry the old number and return without touching the state or the
    // count, which is why the count can be set to zero here.
    ++m_generation;
    m_deletesInFlight = 0;
    m_reloadWhenIdle = false;
    emitState(SessionsInitial{});
}

void SessionsBloc::emitState(SessionsState state)
{
    // An equal state is not announced again.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> SessionsBloc::runLoad(quint64 generation)
{
    QPointer<SessionsBloc> self(this);
    // With two loads running, the first holds serial 1 and the second 2; the result of the first
    // is dropped whichever ends first.
    const quint64 serial = ++m_loadSerial;
    emitState(SessionsLoading{});
    SessionsState result;
    try {
        std::vector<SessionEntity> list = co_await m_repository.getSessions();
        result = SessionsLoaded{std::move(list)};
    } catch (const ApiException &e) {
        // The service's own message is shown; other failures get a fixed text.
        result = SessionsError{e.message()};
    } catch (const std::exception &) {
        result = SessionsError{kFailedToLoad};
    }
    if (!self || generation != m_generation || serial != m_loadSerial)
        co_return;
    emitState(std::move(result));
}

QCoro::Task<> SessionsBloc::runDelete(QString id, quint64 generation)
{
    QPointer<SessionsBloc> self(this);
    std::optional<QString> failure;
    try {
        co_await m_repository.deleteSession(id);
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (const std::exception &) {
        failure = kFailedToDelete;
    }
    // After a reset the count no longer includes this deletion, so deletionFinished() must not run
    // for it.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        // The list shown may no longer match the service: reload once the batch is done.
        m_reloadWhenIdle = true;
        emitState(SessionsError{*failure});
    } else if (const auto *loaded = std::get_if<SessionsLoaded>(&m_state)) {
        // Filters the list as it stands now, not as it was when the deletion began, so deletions
        // that finished meanwhile stay removed.
        std::vector<SessionEntity> rest;
        for (const SessionEntity &s : loaded->sessions) {
            if (s.id != id)
                rest.push_back(s);
        }
        emitState(SessionsLoaded{std::move(rest)});
    } else {
        // No list shown: a list from before the deletion would bring ended sessions back.
        m_reloadWhenIdle = true;
    }
    deletionFinished();
}

void SessionsBloc::deletionFinished()
{
    // Waits for the last deletion in flight, then clears the request before loading, so one batch
    // leads to one reload.
    if (--m_deletesInFlight > 0 || !m_reloadWhenIdle)
        return;
    m_reloadWhenIdle = false;
    add(SessionsLoadRequested{});
}

} // namespace orvel

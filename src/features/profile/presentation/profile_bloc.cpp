/*
 * Runs profile loads and updates as detached coroutines and turns their results into published
 * states. Several can be in flight at once, so after waiting each one checks that the bloc still
 * exists and that its generation is current. The count of ended updates additionally keeps an
 * older load from overwriting a newer update.
 */
#include "profile_bloc.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "features/profile/domain/profile_repository.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcProfileBloc, "orvel.profile.bloc")

namespace orvel {

ProfileBloc::ProfileBloc(IProfileRepository &repository, QObject *parent)
    : QObject(parent), StateHolder(this), m_repository(repository)
{
}

void ProfileBloc::add(ProfileEvent event)
{
    // The request number is dropped on this path; a caller that needs to match updateFinished must
    // call submitUpdate itself.
    if (auto *update = std::get_if<ProfileUpdateSubmitted>(&event)) {
        submitUpdate(std::move(update->data));
        return;
    }
    if (closed())
        return;
    runDetached(runLoad(currentGeneration()), QStringLiteral("[ProfileBloc] load"));
}

// Numbers start at 1, which leaves 0 free to mean that no submission is running. A closed bloc
// still hands out a number, but no updateFinished follows for it.
quint64 ProfileBloc::submitUpdate(Json data)
{
    const quint64 request = ++m_lastRequest;
    if (!closed()) {
        m_submitting = request;
        // A QCoro task runs at once up to its first real suspension, so ProfileLoading is
        // published, and the request may even end, before this call returns.
        runDetached(runUpdate(currentGeneration(), request, std::move(data)),
                    QStringLiteral("[ProfileBloc] update"));
        m_submitting = 0;
    }
    return request;
}

QCoro::Task<> ProfileBloc::runLoad(quint64 generation)
{
    QPointer<ProfileBloc> self(this);
    // Taken before the request starts. If it is 2 here and an update ends meanwhile, the count is
    // 3 and this load's answer is dropped.
    const quint64 updatesBefore = m_updatesEnded;
    const std::optional<UserEntity> cached = m_repository.getCachedProfile();
    publish(cached ? ProfileState(ProfileLoaded{*cached}) : ProfileState(ProfileLoading{}));
    std::optional<ProfileState> next;
    try {
        UserEntity fresh = co_await m_repository.getProfile();
        next = ProfileLoaded{std::move(fresh)};
    } catch (const ApiException &e) {
        // With a cached profile on show, next stays empty and the failure is not published, so the
        // user keeps seeing that copy.
        if (!cached)
            next = ProfileError{e.message()};
    } catch (...) {
        if (!cached)
            next = ProfileError{kFailedToLoad};
    }
    // An update that ended meanwhile may have changed what this answer shows.
    if (!self || generation != currentGeneration() || updatesBefore != m_updatesEnded || !next)
        co_return;
    publish(std::move(*next));
}

QCoro::Task<> ProfileBloc::runUpdate(quint64 generation, quint64 request, Json data)
{
    QPointer<ProfileBloc> self(this);
    publish(ProfileLoading{});
    ProfileState next;
    try {
        UserEntity updated = co_await m_repository.updateProfile(std::move(data));
        next = ProfileLoaded{std::move(updated)};
    } catch (const ApiException &e) {
        next = ProfileError{e.message()};
    } catch (const std::exception &e) {
        qCDebug(lcProfileBloc).noquote() << QStringLiteral("[ProfileBloc] Update error: ") +
                                  QString::fromUtf8(e.what());
        next = ProfileError{kFailedToUpdate};
    } catch (...) {
        qCDebug(lcProfileBloc).noquote() << QStringLiteral("[ProfileBloc] Update error: unknown");
        next = ProfileError{kFailedToUpdate};
    }
    // An update that ended before submitUpdate returned: the caller learns its number first.
    if (self && m_submitting == request)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || generation != currentGeneration())
        co_return;
    // Counted before publishing and for failed updates too, so loads begun earlier are already
    // outdated when the new state appears.
    ++m_updatesEnded;
    const auto *error = std::get_if<ProfileError>(&next);
    const bool ok = !error;
    // error points into next, so the text has to be copied before next is moved away.
    const QString message = error ? error->message : QString();
    publish(std::move(next));
    // Handlers of stateChanged run inside publish and may close or delete the bloc, hence the
    // second check.
    if (self && !closed())
        emit updateFinished(request, ok, message);
}

// The pointer leads into the current state and must not be kept past the next publish.
const UserEntity *ProfileBloc::user() const
{
    const auto *loaded = std::get_if<ProfileLoaded>(&state());
    return loaded ? &loaded->user : nullptr;
}

QString ProfileBloc::message() const
{
    const auto *error = std::get_if<ProfileError>(&state());
    return error ? error->message : QString();
}

QVariantMap ProfileBloc::userMap() const
{
    const UserEntity *u = user();
    if (!u)
        return {};
    // The detour through JSON bytes lets Qt's own parser build the nested map, with availableBots
    // as a map inside it.
    return QJsonDocument::fromJson(dumpJsonBytes(u->toJson())).object().toVariantMap();
}

} // namespace orvel

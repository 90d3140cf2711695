/*
 * Runs section events as detached coroutines against the repository and publishes their outcomes
 * as states. A successful write is followed by a fresh load instead of a local change to the list.
 * Handlers are not queued, so several can be in flight, and those that wait hold a QPointer
 * because the bloc may be gone when they resume. Once m_closed is set, no state is published and
 * no new request starts.
 */
#include "profile_sections_bloc.h"

#include "core/api/api_exception.h"
#include "core/utils/run_detached.h"
#include "features/profile_sections/domain/profile_sections_repository.h"

#include <QPointer>

namespace orvel {

ProfileSectionsBloc::ProfileSectionsBloc(IProfileSectionsRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository)
{
}

ProfileSectionsBloc::~ProfileSectionsBloc()
{
    m_closed = true;
}

QString ProfileSectionsBloc::failureText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

QString ProfileSectionsBloc::userText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->message();
    return QString::fromUtf8(e.what());
}

void ProfileSectionsBloc::add(ProfileSectionsEvent event)
{
    if (m_closed)
        return;
    // get_if points into the local event, so the content can be moved out. The request number is
    // dropped here, but upsertFinished is still emitted for it.
    if (auto *upsertEvent = std::get_if<UpsertSection>(&event)) {
        upsert(upsertEvent->type, std::move(upsertEvent->content), upsertEvent->visibility);
    } else if (std::holds_alternative<LoadMySections>(event)) {
        runDetached(runLoad(), QStringLiteral("[ProfileSections] load"));
    } else if (auto *del = std::get_if<DeleteSection>(&event)) {
        runDetached(runDelete(del->type), QStringLiteral("[ProfileSections] delete"));
    } else if (std::holds_alternative<LoadUserSections>(event)) {
        runDetached(runLoadUser(), QStringLiteral("[ProfileSections] user sections"));
    } else {
        // A visibility-only change has no call at the service: a section is stored whole.
        publish(ProfileSectionsError{QStringLiteral("UnimplementedError: visibility change")});
    }
}

quint64 ProfileSectionsBloc::upsert(SectionType type, SectionContent content,
                                    SectionVisibility visibility)
{
    // Incremented before use, so the first request is 1. A closed bloc still gives a number, but
    // no upsertFinished follows for it.
    const quint64 request = ++m_lastRequest;
    if (!m_closed) {
        UpsertSection event{type, std::move(content), visibility};
        runDetached(runUpsert(request, std::move(event)),
                    QStringLiteral("[ProfileSections] upsert"));
    }
    return request;
}

void ProfileSectionsBloc::publish(ProfileSectionsState state)
{
    if (m_closed)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> ProfileSectionsBloc::runLoad()
{
    // Taken before the wait: the bloc can be destroyed while the request runs, so no member may be
    // touched after resumption until `self` is checked.
    QPointer<ProfileSectionsBloc> self(this);
    publish(ProfileSectionsLoading{});
    // Both the result and the caught failure fill this, so it holds a value wherever the code
    // below dereferences it.
    std::optional<ProfileSectionsState> next;
    try {
        QList<ProfileSectionEntity> sections = co_await m_repository.getMySections();
        next = ProfileSectionsLoaded{std::move(sections)};
    } catch (const std::exception &e) {
        next = ProfileSectionsError{failureText(e)};
    }
    if (self)
        publish(std::move(*next));
}

// The event is taken by value so that the coroutine frame owns it; a reference to the caller's
// local would dangle after the first suspension.
QCoro::Task<> ProfileSectionsBloc::runUpsert(quint64 request, UpsertSection event)
{
    QPointer<ProfileSectionsBloc> self(this);
    std::optional<QString> failure;
    QString userMessage;
    try {
        co_await m_repository.upsertSection(event.type, event.content, event.visibility);
    } catch (const std::exception &e) {
        // Both functions are static, so they can run here, before `self` has been checked.
        failure = failureText(e);
        userMessage = userText(e);
    }
    if (!self)
        co_return;
    if (failure)
        publish(ProfileSectionsError{*failure});
    else if (!m_closed)
        runDetached(runLoad(), QStringLiteral("[ProfileSections] load"));
    // Read again because publish() runs connected slots, which may close the bloc. After a success
    // the reload has already started, so its loading state comes before this signal.
    if (!m_closed)
        emit upsertFinished(request, !failure, userMessage);
}

QCoro::Task<> ProfileSectionsBloc::runDelete(SectionType type)
{
    QPointer<ProfileSectionsBloc> self(this);
    std::optional<QString> failure;
    try {
        co_await m_repository.deleteSection(type);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    // A failure replaces the current state, so a list loaded earlier is no longer in it until the
    // next load.
    if (failure)
        publish(ProfileSectionsError{*failure});
    else if (!m_closed)
        runDetached(runLoad(), QStringLiteral("[ProfileSections] load"));
}

QCoro::Task<> ProfileSectionsBloc::runLoadUser()
{
    // Reading another user's sections has no call at the service yet.
    publish(ProfileSectionsLoading{});
    // Follows the loading state without a wait, so listeners get two stateChanged signals within
    // one call.
    publish(ProfileSectionsError{QStringLiteral("UnimplementedError: another user's sections")});
    co_return;
}

} // namespace orvel

#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <qcoro/qcorotask.h>
#include <optional>
#include <stdexcept>

namespace orvel {

class DioClient;

// The service holds a newer version of the event; its copy is `currentEvent` (empty when
// the answer held none).
class CalendarConflictException : public std::runtime_error
{
public:
    explicit CalendarConflictException(Json currentEvent)
        : std::runtime_error("calendar conflict"), m_currentEvent(std::move(currentEvent))
    {
    }
    const Json &currentEvent() const { return m_currentEvent; }

private:
    Json m_currentEvent;
};

// The calendar calls of the service. Failures are ApiException, except 409 on update
// (CalendarConflictException) and 404 on delete (done).
class CalendarRemoteDataSource
{
public:
    explicit CalendarRemoteDataSource(DioClient &dio) : m_dio(dio) {}

    // GET "/calendar" with "from" and "to" (passed as given): the events of that window, in
    // the service's order. An answer that is not an array of objects is a JsonFormatError.
    QCoro::Task<QList<Json>> getEvents(QString from, QString to);
    // GET "/calendar/invites": the user's open invitations as they come.
    QCoro::Task<QList<Json>> getMyInvites();
    // POST "/calendar" with "id" first, then every key of the payload.
    QCoro::Task<Json> create(Json payload, QString id);
    QCoro::Task<Json> update(QString id, Json payload, std::optional<IsoDateTime> expectedUpdatedAt);
    QCoro::Task<> remove(QString id);
    // PATCH "/calendar/invites/<id>/accept" (or "/maybe", "/decline") with {}.
    QCoro::Task<> acceptInvite(QString inviteId) { return answerInvite(inviteId, "accept"); }
    QCoro::Task<> maybeInvite(QString inviteId) { return answerInvite(inviteId, "maybe"); }
    QCoro::Task<> declineInvite(QString inviteId) { return answerInvite(inviteId, "decline"); }

private:
    QCoro::Task<> answerInvite(QString inviteId, const char *answer);

    DioClient &m_dio;
};

} // namespace orvel

/*
 * Turns the calendar's calls into HTTP requests. Lists must be arrays of objects, while create and
 * update hand back the service's JSON unchecked. Two statuses get a meaning here: 409 on update
 * becomes a conflict carrying the service's copy, and 404 on delete counts as done. Other errors
 * pass to the caller.
 */
#include "calendar_remote_data_source.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/utils/url_path.h"
#include "core/storage/outbox_http_result.h"

namespace orvel {

namespace {
// One wrong element rejects the whole answer, so no caller works on a partial list: an object
// followed by the number 5 throws.
QList<Json> objectList(const Json &answer, const char *what)
{
    if (!answer.is_array())
        throw JsonFormatError(std::string(what) + ": expected an array");
    QList<Json> out;
    out.reserve(qsizetype(answer.size()));
    for (const Json &item : answer) {
        if (!item.is_object())
            throw JsonFormatError(std::string(what) + ": expected objects");
        out.append(item);
    }
    return out;
}
} // namespace

QCoro::Task<QList<Json>> CalendarRemoteDataSource::getEvents(QString from, QString to)
{
    QueryParams query;
    query.append({QStringLiteral("from"), from});
    query.append({QStringLiteral("to"), to});
    const Json answer = co_await m_dio.get(QStringLiteral("/calendar"), query);
    co_return objectList(answer, "calendar events");
}

QCoro::Task<QList<Json>> CalendarRemoteDataSource::getMyInvites()
{
    const Json answer = co_await m_dio.get(QStringLiteral("/calendar/invites"));
    co_return objectList(answer, "calendar invites");
}

QCoro::Task<Json> CalendarRemoteDataSource::create(Json payload, QString id)
{
    Json body = Json::object();
    body["id"] = toStd(id);
    if (payload.is_object())
        for (auto it = payload.begin(); it != payload.end(); ++it)
            if (it.key() != "id")
                body[it.key()] = it.value();
    co_return co_await m_dio.post(QStringLiteral("/calendar"), body);
}

QCoro::Task<Json> CalendarRemoteDataSource::update(QString id, Json payload,
                                                   std::optional<IsoDateTime> expectedUpdatedAt)
{
    Json body = payload.is_object() ? payload : Json::object();
    if (expectedUpdatedAt)
        body["expectedUpdatedAt"] = toStd(expectedUpdatedAt->toUtc().toIsoString());
    try {
        // The co_await must stay inside the try: a task returned without awaiting it would fail
        // outside, and a 409 would never become a conflict.
        co_return co_await m_dio.patch(QStringLiteral("/calendar/") + pathSegment(id), body);
    } catch (const ApiException &e) {
        if (e.statusCode() == 409)
            throw CalendarConflictException(conflictCopy(e.data(), "currentEvent"));
        throw;
    }
}

QCoro::Task<> CalendarRemoteDataSource::remove(QString id)
{
    try {
        co_await m_dio.del(QStringLiteral("/calendar/") + pathSegment(id));
    } catch (const ApiException &e) {
        // An event already gone is what the caller wanted, so repeating a deletion succeeds.
        if (e.statusCode() != 404)
            throw;
    }
}

QCoro::Task<> CalendarRemoteDataSource::answerInvite(QString inviteId, const char *answer)
{
    const QString path = QStringLiteral("/calendar/invites/") + pathSegment(inviteId) + u'/'
                         + QLatin1String(answer);
    const Json body = Json::object();
    co_await m_dio.patch(path, body);
}

} // namespace orvel

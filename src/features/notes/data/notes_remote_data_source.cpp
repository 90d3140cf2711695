/*
 * Turns note calls into HTTP requests under "/notes" and hands the JSON back without decoding it
 * into notes. Lists are checked for shape first. Two statuses get a meaning of their own: 409 on
 * an update becomes a conflict carrying the service's copy, and 404 on a deletion counts as
 * success. Other API errors reach the caller unchanged.
 */
#include "notes_remote_data_source.h"

#include "core/api/api_exception.h"
#include "core/api/dio_client.h"
#include "core/storage/outbox_http_result.h"
#include "core/utils/url_path.h"

namespace orvel {

QCoro::Task<QList<Json>> NotesRemoteDataSource::getAll()
{
    co_return co_await getPage(0);
}

// The repository's refresh takes a page shorter than kPageSize as the last: 450 notes arrive as
// 200, 200 and 50, while exactly 400 need a third, empty page.
QCoro::Task<QList<Json>> NotesRemoteDataSource::getPage(int offset)
{
    QueryParams query;
    query.append({QStringLiteral("limit"), QString::number(kPageSize)});
    query.append({QStringLiteral("offset"), QString::number(offset)});
    const Json answer = co_await m_dio.get(QStringLiteral("/notes"), query);
    if (!answer.is_array())
        throw JsonFormatError("notes: expected an array");
    QList<Json> out;
    for (const Json &item : answer) {
        // One bad item fails the whole page. Skipping it would shorten the page, and the refresh
        // would mistake it for the end of the list.
        if (!item.is_object())
            throw JsonFormatError("notes: expected objects");
        out.append(item);
    }
    co_return out;
}

QCoro::Task<Json> NotesRemoteDataSource::create(QString id, QString title, QString content,
                                                QString source)
{
    Json body = Json::object();
    body["id"] = toStd(id);
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    body["source"] = toStd(source);
    co_return co_await m_dio.post(QStringLiteral("/notes"), body);
}

QCoro::Task<Json> NotesRemoteDataSource::update(QString id, std::optional<QString> title,
                                                std::optional<QString> content,
                                                std::optional<IsoDateTime> expectedUpdatedAt)
{
    Json body = Json::object();
    // Only fields that are set enter the body, so a title edit does not send content; a set but
    // empty text is still sent.
    if (title)
        body["title"] = toStd(*title);
    if (content)
        body["content"] = toStd(*content);
    if (expectedUpdatedAt)
        body["expectedUpdatedAt"] = toStd(expectedUpdatedAt->toUtc().toIsoString());
    try {
        co_return co_await m_dio.patch(QStringLiteral("/notes/") + pathSegment(id), body);
    } catch (const ApiException &e) {
        if (e.statusCode() == 409)
            throw NoteConflictException(conflictCopy(e.data(), "currentNote"));
        throw;
    }
}

QCoro::Task<> NotesRemoteDataSource::remove(QString id)
{
    try {
        co_await m_dio.del(QStringLiteral("/notes/") + pathSegment(id));
    } catch (const ApiException &e) {
        // The note is already gone, so repeating a deletion whose answer was lost still succeeds.
        if (e.statusCode() != 404)
            throw;
    }
}

} // namespace orvel

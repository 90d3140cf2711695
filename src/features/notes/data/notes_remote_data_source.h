#pragma once

#include "core/utils/iso_date_time.h"
#include "core/utils/json.h"

#include <QList>
#include <qcoro/qcorotask.h>
#include <optional>
#include <stdexcept>

namespace orvel {

class DioClient;

// The service holds a newer version of the note; its copy is `currentNote` (empty when the
// answer held none).
class NoteConflictException : public std::runtime_error
{
public:
    explicit NoteConflictException(Json currentNote)
        : std::runtime_error("note conflict"), m_currentNote(std::move(currentNote))
    {
    }
    const Json &currentNote() const { return m_currentNote; }

private:
    Json m_currentNote;
};

// The notes calls of the service. Failures are ApiException, except 409 on update
// (NoteConflictException) and 404 on delete (done).
class NotesRemoteDataSource
{
public:
    explicit NotesRemoteDataSource(DioClient &dio) : m_dio(dio) {}

    static constexpr int kPageSize = 200;

    // GET "/notes?limit=200&offset=0": the first page of the service's notes.
    QCoro::Task<QList<Json>> getAll();
    // The same request from `offset`. An answer that is not an array of objects is a
    // JsonFormatError.
    QCoro::Task<QList<Json>> getPage(int offset);
    QCoro::Task<Json> create(QString id, QString title, QString content, QString source);
    QCoro::Task<Json> update(QString id, std::optional<QString> title,
                             std::optional<QString> content,
                             std::optional<IsoDateTime> expectedUpdatedAt);
    QCoro::Task<> remove(QString id);

private:
    DioClient &m_dio;
};

} // namespace orvel

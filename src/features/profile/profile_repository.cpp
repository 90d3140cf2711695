/*
 * Reads, writes and deletes the own profile at a single path, handing back the answers to reads
 * and writes only when they are JSON objects.
 */
#include "profile_repository.h"

#include "core/api/dio_client.h"

namespace orvel {

namespace {

const QString kProfilePath = QStringLiteral("/profile");

// A list, a text or null throws, so callers can look up fields without checking the kind first.
Json requireObject(Json answer)
{
    if (!answer.is_object())
        throw JsonFormatError("answer of /profile is not an object");
    return answer;
}

} // namespace

QCoro::Task<Json> ProfileRemoteDataSource::getProfile()
{
    Json answer = co_await m_dio.get(kProfilePath);
    co_return requireObject(std::move(answer));
}

QCoro::Task<Json> ProfileRemoteDataSource::updateProfile(Json fields)
{
    Json answer = co_await m_dio.put(kProfilePath, fields);
    co_return requireObject(std::move(answer));
}

QCoro::Task<> ProfileRemoteDataSource::deleteAccount()
{
    co_await m_dio.del(kProfilePath);
}

} // namespace orvel

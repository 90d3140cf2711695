#include "profile_remote_data_source.h"

#include "core/api/dio_client.h"

namespace orvel {

namespace {

const QString kProfilePath = QStringLiteral("/profile");
const QString kUsernamePath = QStringLiteral("/profile/username");
const QString kAvatarPath = QStringLiteral("/profile/avatar");

Json requireObject(Json answer)
{
    if (!answer.is_object())
        throw JsonFormatError("answer of /profile is not an object");
    return answer;
}

} // namespace

QCoro::Task<Json> ProfileRemoteDataSource::getProfile()
{
    Json answer = co_await m_dio->get(kProfilePath);
    co_return requireObject(std::move(answer));
}

QCoro::Task<Json> ProfileRemoteDataSource::updateProfile(Json fields)
{
    Json answer = co_await m_dio->put(kProfilePath, fields);
    co_return requireObject(std::move(answer));
}

QCoro::Task<> ProfileRemoteDataSource::deleteAccount()
{
    co_await m_dio->del(kProfilePath);
}

QCoro::Task<> ProfileRemoteDataSource::changeUsername(QString username)
{
    const Json body{{"username", toStd(username)}};
    co_await m_dio->patch(kUsernamePath, body);
}

QCoro::Task<> ProfileRemoteDataSource::uploadAvatar(QByteArray jpeg)
{
    MultipartForm form;
    form.addFile(QStringLiteral("file"), QStringLiteral("avatar.jpg"), jpeg, "image/jpeg");
    co_await m_dio->post(kAvatarPath, std::move(form));
}

} // namespace orvel

#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvel {

class DioClient;

// The own profile on the service. Failures arrive as ApiException; an answer of GET or PUT
// "/profile" that is not a JSON object fails with JsonFormatError.
class ProfileRemoteDataSource
{
public:
    explicit ProfileRemoteDataSource(DioClient &dio) : m_dio(&dio) {}
    virtual ~ProfileRemoteDataSource() = default;

    // GET "/profile".
    virtual QCoro::Task<Json> getProfile();
    // PUT "/profile" with the changed fields only.
    virtual QCoro::Task<Json> updateProfile(Json fields);
    // DELETE "/profile".
    virtual QCoro::Task<> deleteAccount();
    // PATCH "/profile/username" with {"username": name}; the answer is not read.
    virtual QCoro::Task<> changeUsername(QString username);
    // POST "/profile/avatar": the JPEG as the multipart field "file" named "avatar.jpg"; the
    // answer is not read.
    virtual QCoro::Task<> uploadAvatar(QByteArray jpeg);

protected:
    // For fakes that answer every call themselves.
    ProfileRemoteDataSource() = default;

private:
    DioClient *m_dio = nullptr;
};

} // namespace orvel

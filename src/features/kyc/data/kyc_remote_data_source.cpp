/*
 * Sends the verification requests through the HTTP client and hands back decoded answers. The two
 * reads return raw JSON once objectAnswer has confirmed that it is an object, while the start
 * request leaves that check to KycStartResponse::fromJson.
 */
#include "kyc_remote_data_source.h"

#include "core/api/dio_client.h"

namespace orvel {

namespace {

// The label in what opens the error text, as in "kyc status: expected an object, got array".
Json objectAnswer(Json answer, const char *what)
{
    if (!answer.is_object())
        throw JsonFormatError(std::string(what) + ": expected an object, got " +
                              answer.type_name());
    return answer;
}

} // namespace

QCoro::Task<Json> KycRemoteDataSource::getKycStatus()
{
    Json answer = co_await m_dio.get(QStringLiteral("/kyc/status"));
    co_return objectAnswer(std::move(answer), "kyc status");
}

QCoro::Task<KycStartResponse> KycRemoteDataSource::startKyc()
{
    const Json body = Json::object();
    const Json answer = co_await m_dio.post(QStringLiteral("/kyc/start"), body);
    co_return KycStartResponse::fromJson(answer);
}

QCoro::Task<Json> KycRemoteDataSource::getApplicantData()
{
    Json answer = co_await m_dio.get(QStringLiteral("/kyc/applicant-data"));
    co_return objectAnswer(std::move(answer), "applicant data");
}

} // namespace orvel

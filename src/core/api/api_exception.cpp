#include "api_exception.h"

namespace orvel {

ApiException::ApiException(std::optional<int> statusCode, QString message, std::optional<Json> data)
    : m_statusCode(statusCode), m_message(std::move(message)), m_data(std::move(data))
{
    m_what = toStd(toString());
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2")
        .arg(m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null"), m_message);
}

const ApiException &ApiException::timeout()
{
    static const ApiException instance(std::nullopt, QStringLiteral("error.timeout"));
    return instance;
}

const ApiException &ApiException::noConnection()
{
    static const ApiException instance(std::nullopt, QStringLiteral("error.noConnection"));
    return instance;
}

const ApiException &ApiException::notAnswering()
{
    static const ApiException instance(std::nullopt, QStringLiteral("error.serviceNotAnswering"));
    return instance;
}

QString failureText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace orvel

/*
 * Builds an exception's text once at construction, keeps shared instances for failures that carry
 * no status, and chooses what to show for a std::exception: an ApiException first, then store
 * failures by kind, then what().
 */
#include "api_exception.h"

#include "core/storage/box_store.h"
#include "l10n/localization.h"

namespace orvel {

ApiException::ApiException(std::optional<int> statusCode, QString message, std::optional<Json> data)
    : m_statusCode(statusCode), m_message(std::move(message)), m_data(std::move(data))
{
    // what() returns a pointer into m_what, so the text has to live in the object. The members
    // toString() reads are already set here; status 404 with message "x" gives "ApiException(404):
    // x".
    m_what = toStd(toString());
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2")
        .arg(m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null"), m_message);
}

const ApiException &ApiException::timeout()
{
    // Created on the first call and shared from then on.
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
    // SQLite's own words ("database or disk is full") are English and name no remedy.
    const AppLocalizations &texts = Localization::instance().current();
    switch (storeFailureOf(e)) {
    case StoreFailure::diskFull:
        return texts.storageDiskFull();
    case StoreFailure::readOnly:
        return texts.storageReadOnly();
    case StoreFailure::other:
        return texts.storageWriteFailed();
    case StoreFailure::none:
        break;
    }
    return QString::fromUtf8(e.what());
}

} // namespace orvel

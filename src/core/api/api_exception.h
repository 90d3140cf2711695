#pragma once

#include "core/utils/json.h"

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace orvel {

// How every remote call fails: an error key of the client's own ("error.timeout",
// "error.noConnection", "error.serviceNotAnswering", "error.general") or a text from the service's error body, with the
// HTTP status for the few callers that branch on it.
class ApiException : public std::exception
{
public:
    ApiException(std::optional<int> statusCode, QString message, std::optional<Json> data = {});

    const std::optional<int> &statusCode() const { return m_statusCode; }
    const QString &message() const { return m_message; }
    // The decoded answer body when it is a JSON object.
    const std::optional<Json> &data() const { return m_data; }

    // "ApiException(<status or null>): <message>"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // The two answers without a server reply.
    static const ApiException &timeout();
    static const ApiException &noConnection();
    // The service took too long in all, or broke the connection mid-answer.
    static const ApiException &notAnswering();

private:
    std::optional<int> m_statusCode;
    QString m_message;
    std::optional<Json> m_data;
    std::string m_what;
};

// What a failed request or store write shows: the service's error text for an ApiException, a
// sentence in the interface language for a write the store refused, else what().
QString failureText(const std::exception &e);

} // namespace orvel

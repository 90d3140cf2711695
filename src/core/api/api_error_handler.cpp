/*
 * Maps a failed HTTP call to one ApiException: time-outs and broken connections become fixed error
 * keys, while the other kinds take their message from the answer's JSON body. The answer is also
 * logged at debug level, with its body withheld when the request path marks it as private.
 * Anything thrown on the way ends as a general error, so callers can convert inside their own
 * catch block.
 */
#include "api_error_handler.h"

#include "core/utils/logging.h"

#include <array>

namespace orvel {

namespace {

// Bodies of sign-in, token and OAuth calls may echo credentials.
bool bodyIsPrivate(const HttpRequest &request)
{
    const QString path = request.url().path();
    return path.contains(u"/auth") || path.contains(u"/oauth");
}

QString bodyForLog(const HttpError &error)
{
    const auto &response = error.response();
    if (!response || response->data.is_null())
        return error.message();
    // Comes before the body is read, so on such paths neither a text body nor a JSON one is
    // printed.
    if (bodyIsPrivate(error.request()))
        return QStringLiteral("<redacted>");
    if (response->data.is_string())
        return toQString(response->data.get<std::string>());
    return dumpJson(response->data);
}

} // namespace

bool ApiErrorHandler::isGenericStatusPhrase(const QString &text)
{
    // Entries must stay lower-case, since the input is lower-cased and compared whole: " Not Found
    // " matches, "user not found" does not.
    static const std::array<QString, 10> phrases = {
        QStringLiteral("internal server error"),
        QStringLiteral("bad request"),
        QStringLiteral("unauthorized"),
        QStringLiteral("forbidden"),
        QStringLiteral("not found"),
        QStringLiteral("conflict"),
        QStringLiteral("unprocessable entity"),
        QStringLiteral("too many requests"),
        QStringLiteral("service unavailable"),
        QStringLiteral("bad gateway"),
    };
    const QString normal = text.trimmed().toLower();
    for (const QString &p : phrases)
        if (normal == p)
            return true;
    return false;
}

ApiException ApiErrorHandler::handle(const HttpError &error) noexcept
{
    try {
        switch (error.kind()) {
        case HttpErrorKind::ConnectionTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::ReceiveTimeout:
            return ApiException::timeout();
        case HttpErrorKind::ConnectionError:
            // A connection the service dropped mid-answer says nothing about the network.
            return error.reachedService() ? ApiException::notAnswering()
                                          : ApiException::noConnection();
        default:
            break;
        }

        // Without an answer the body stays a null Json, so no text is found below and the message
        // ends as "error.general".
        const std::optional<int> status = error.statusCode();
        const Json body = error.response() ? error.response()->data : Json();

        qCDebug(lcApi).noquote() << "[Api] " + QString::fromLatin1(error.request().method) + " " +
                                        error.request().urlForLog() + " → " +
                                        (status ? QString::number(*status)
                                                : httpErrorKindName(error.kind())) +
                                        " " + bodyForLog(error);

        // The key order is the priority. With message "Bad Request" and error "quota reached" both
        // are kept, the first is skipped as generic and "quota reached" wins; if all are generic,
        // the first one stays.
        QStringList kept;
        if (body.is_object()) {
            for (const char *key : {"error_description", "message", "error"}) {
                const auto text = stringAt(body, key);
                if (text && !text->isEmpty())
                    kept << *text;
            }
        }
        QString message = QStringLiteral("error.general");
        if (!kept.isEmpty()) {
            message = kept.first();
            for (const QString &text : kept)
                if (!isGenericStatusPhrase(text)) {
                    message = text;
                    break;
                }
        }
        return ApiException(status, message,
                            body.is_object() ? std::optional<Json>(body) : std::nullopt);
    } catch (...) {
        // The status survives even when reading or logging the body threw, so callers that branch
        // on it still can.
        return ApiException(error.statusCode(), QStringLiteral("error.general"));
    }
}

} // namespace orvel

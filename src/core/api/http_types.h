#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvel {

using HttpHeader = QPair<QByteArray, QByteArray>;
using HttpHeaders = QList<HttpHeader>;
using QueryParams = QList<QPair<QString, QString>>;

// Case-insensitive header helpers (HTTP header names are).
std::optional<QByteArray> headerValue(const HttpHeaders &headers, const QByteArray &name);
void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value);
void removeHeader(HttpHeaders &headers, const QByteArray &name);

// Scheme, lower-case host and port (the scheme's default when none is written).
struct Origin
{
    QString scheme;
    QString host;
    int port = -1;
    bool isValid() const { return !scheme.isEmpty() && !host.isEmpty() && port > 0; }
    bool operator==(const Origin &) const = default;
    static Origin of(const QUrl &url);
    static Origin of(const QString &url) { return of(QUrl(url)); }
};

// One part of a multipart form. The body is read from `data`, or from `filePath` anew
// for every send when that is set.
struct MultipartPart
{
    QString name;
    QString fileName;       // empty: a plain field
    QByteArray contentType; // empty: none written
    QByteArray data;
    QString filePath;
};

// Kept as parts, not as a built body, so every send (repetitions, the repeat after a token
// renewal) builds a fresh one.
struct MultipartForm
{
    QList<MultipartPart> parts;
    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QByteArray &data,
                 const QByteArray &contentType = "application/octet-stream");
};

// Lets a caller abort a request it no longer needs; the request fails with kind Cancelled.
class CancelToken : public QObject
{
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

enum class ResponseType {
    Json,   // decoded: JSON when it parses, else text, null when empty
    Bytes,  // kept as raw bytes only
    Stream, // handed to `onData` as it arrives, nothing kept
};

// Per-request values that travel with the request through its repetitions.
namespace extra {
inline const QString retryCount = QStringLiteral("retryCount");
inline const QString failoverCount = QStringLiteral("failoverCount");
inline const QString skipAuth = QStringLiteral("skipAuth");
// The signed-in session whose bearer the request carries (SecureStorage::sessionGeneration).
inline const QString session = QStringLiteral("session");
} // namespace extra

struct HttpRequest
{
    QByteArray method = "GET";
    QString baseUrl; // empty: the client's base address at the time of sending
    QString path;    // relative to baseUrl, or an absolute http(s) URL used unchanged
    QueryParams query;
    HttpHeaders headers;
    std::variant<std::monostate, Json, QByteArray, MultipartForm> body;
    QVariantMap extra;
    ResponseType responseType = ResponseType::Json;
    std::optional<qint64> connectTimeoutMs; // empty: the client's
    std::optional<qint64> receiveTimeoutMs; // empty: the client's
    // A call the user waits for: once the whole request is out, its receive time-out is a
    // deadline that data arriving does not move, so a service that keeps a byte moving now
    // and then still ends there (kind ReceiveTimeout, the connection closed). Otherwise the
    // time-out restarts whenever data moves (downloads, uploads, streams).
    bool boundedReceive = false;
    std::function<void(qint64 sent, qint64 total)> onSendProgress;
    std::function<void(const QByteArray &chunk)> onData; // ResponseType::Stream
    std::shared_ptr<CancelToken> cancelToken;

    bool isAbsolute() const;
    // The full address: base + path, with the query appended (each key and value
    // percent-encoded, so no value can add parameters).
    QUrl url() const;
    Origin origin() const { return Origin::of(url()); }
    // The URL without its query, for log lines.
    QString urlForLog() const;
    int extraInt(const QString &key) const { return extra.value(key).toInt(); }
    bool extraBool(const QString &key) const { return extra.value(key).toBool(); }
};

struct HttpResponse
{
    HttpRequest request;
    int statusCode = 0;
    QString statusMessage;
    HttpHeaders headers;
    Json data;        // decoded body (ResponseType::Json)
    QByteArray bytes; // raw body (Json and Bytes)
};

enum class HttpErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,
    Cancelled,
    ConnectionError,
    Unknown,
};

QString httpErrorKindName(HttpErrorKind kind);

// What the HTTP client throws when a request does not give a 2xx answer.
class HttpError : public std::exception
{
public:
    HttpError(HttpErrorKind kind, HttpRequest request, std::optional<HttpResponse> response,
              QString message, bool requestSent);

    HttpErrorKind kind() const { return m_kind; }
    const HttpRequest &request() const { return m_request; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    std::optional<int> statusCode() const;
    const QString &message() const { return m_message; }
    // Whether the request had gone out (so the service may have acted on it).
    bool requestSent() const { return m_requestSent; }
    // Whether a connection to the service was made (the request was written, or part of an
    // answer came): a connection lost after that is the service's, not the user's network.
    bool reachedService() const { return m_reachedService; }
    void setReachedService(bool reached) { m_reachedService = reached; }
    // Set on the answer of a repetition that is handed on in place of an earlier error:
    // it has already been through the authorization and payment hooks of its own pass.
    bool alreadyHandled() const { return m_alreadyHandled; }
    void setAlreadyHandled(bool handled) { m_alreadyHandled = handled; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    HttpErrorKind m_kind;
    HttpRequest m_request;
    std::optional<HttpResponse> m_response;
    QString m_message;
    bool m_requestSent;
    bool m_alreadyHandled = false;
    bool m_reachedService = false;
    std::string m_what;
};

// Whether `path` (without query) contains `part`.
bool pathContains(const HttpRequest &request, const QString &part);

} // namespace orvel

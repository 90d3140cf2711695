#include "http_client.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>
#include <qcoro/qcoronetworkreply.h>

namespace orvel {

QCoro::Task<> Interceptor::onRequest(HttpRequest &)
{
    co_return;
}

QCoro::Task<> Interceptor::onResponse(HttpResponse &)
{
    co_return;
}

QCoro::Task<std::optional<HttpResponse>> Interceptor::onError(HttpError &)
{
    co_return std::nullopt;
}

namespace {

// A name or file name from outside must not break out of its quoted header parameter.
QByteArray quotedParameter(const QString &value)
{
    QByteArray out = value.toUtf8();
    out.replace('"', "%22").replace('\r', "").replace('\n', "");
    return '"' + out + '"';
}

QHttpMultiPart *buildMultipart(const MultipartForm &form, QString *error)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const MultipartPart &part : form.parts) {
        QHttpPart p;
        QByteArray disposition = "form-data; name=" + quotedParameter(part.name);
        if (!part.fileName.isEmpty())
            disposition += "; filename=" + quotedParameter(part.fileName);
        p.setRawHeader("Content-Disposition", disposition);
        if (!part.contentType.isEmpty())
            p.setRawHeader("Content-Type", part.contentType);
        if (!part.filePath.isEmpty()) {
            auto *file = new QFile(part.filePath, multipart);
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read the file of part \"%1\"").arg(part.name);
                delete multipart;
                return nullptr;
            }
            p.setBodyDevice(file);
        } else {
            p.setBody(part.data);
        }
        multipart->append(p);
    }
    return multipart;
}

HttpErrorKind kindOf(QNetworkReply::NetworkError error, bool sent)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpErrorKind::ConnectionError;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::BadCertificate;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::Cancelled;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return sent ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::ConnectionTimeout;
    default:
        return HttpErrorKind::Unknown;
    }
}

// Qt's own error texts name the full URL, query included; ours never do.
QString describe(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QString::fromLatin1(key ? key : "UnknownError");
}

Json decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    if (auto json = parseJson(bytes))
        return *json;
    return toStd(QString::fromUtf8(bytes));
}

struct DeleteLater
{
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

} // namespace

HttpClient::HttpClient(HttpClientOptions options, Clock &clock, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(clock),
      m_nam(new QNetworkAccessManager(this))
{
    // We keep our own time-outs; Qt's transfer time-out stays off.
    m_nam->setTransferTimeout(0);
}

HttpClient::~HttpClient()
{
    close();
}

void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

void HttpClient::close()
{
    if (m_closed)
        return;
    m_closed = true;
    emit closing();
}

void HttpClient::prepare(HttpRequest &request) const
{
    if (request.baseUrl.isEmpty() && !request.isAbsolute())
        request.baseUrl = m_options.baseUrl;
    for (const HttpHeader &h : m_options.headers)
        if (!headerValue(request.headers, h.first))
            request.headers.append(h);
    if (!request.connectTimeoutMs)
        request.connectTimeoutMs = m_options.connectTimeoutMs;
    if (!request.receiveTimeoutMs)
        request.receiveTimeoutMs = m_options.receiveTimeoutMs;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    prepare(request);
    // The chain is fixed once requests flow; a copy keeps it alive through the awaits.
    const auto chain = m_interceptors;
    for (const auto &interceptor : chain)
        co_await interceptor->onRequest(request);

    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    try {
        response = co_await transport(request);
    } catch (const HttpError &e) {
        error = e;
    }
    if (response) {
        for (const auto &interceptor : chain)
            co_await interceptor->onResponse(*response);
        co_return std::move(*response);
    }
    for (const auto &interceptor : chain) {
        if (auto resolved = co_await interceptor->onError(*error))
            co_return std::move(*resolved);
    }
    throw *error;
}

QCoro::Task<HttpResponse> HttpClient::transport(HttpRequest request)
{
    if (m_closed || (request.cancelToken && request.cancelToken->isCancelled()))
        throw HttpError(HttpErrorKind::Cancelled, request, std::nullopt,
                        QStringLiteral("request cancelled"), false);

    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        throw HttpError(HttpErrorKind::Unknown, request, std::nullopt,
                        QStringLiteral("not an http(s) URL"), false);

    QNetworkRequest nr(url);
    // A request that carries credentials may only be redirected within its own origin.
    const bool credentials = headerValue(request.headers, "Authorization").has_value() ||
                             headerValue(request.headers, "X-Device-Id").has_value();
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    credentials ? QNetworkRequest::SameOriginRedirectPolicy
                                : QNetworkRequest::NoLessSafeRedirectPolicy);

    HttpHeaders headers = request.headers;
    QByteArray payload;
    QHttpMultiPart *multipart = nullptr;
    if (const auto *json = std::get_if<Json>(&request.body)) {
        payload = dumpJsonBytes(*json);
    } else if (const auto *raw = std::get_if<QByteArray>(&request.body)) {
        payload = *raw;
    } else if (const auto *form = std::get_if<MultipartForm>(&request.body)) {
        // Qt writes the multipart content type with its boundary.
        removeHeader(headers, "Content-Type");
        QString problem;
        multipart = buildMultipart(*form, &problem);
        if (!multipart)
            throw HttpError(HttpErrorKind::Unknown, request, std::nullopt, problem, false);
    }
    for (const HttpHeader &h : headers)
        nr.setRawHeader(h.first, h.second);

    QNetworkReply *rawReply = nullptr;
    if (request.method == "HEAD")
        rawReply = m_nam->head(nr);
    else if (multipart)
        rawReply = m_nam->sendCustomRequest(nr, request.method, multipart);
    else
        rawReply = m_nam->sendCustomRequest(nr, request.method, payload);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(rawReply);
    if (multipart)
        multipart->setParent(rawReply);

    const qint64 connectMs = *request.connectTimeoutMs;
    const qint64 receiveMs = *request.receiveTimeoutMs;
    const bool hasBody = multipart || !payload.isEmpty();
    const bool secure = scheme == u"https";

    std::optional<HttpErrorKind> abortKind;
    bool sent = false;
    bool connecting = true;
    bool newConnection = false;
    Clock::TimerId connectTimer = 0;
    Clock::TimerId receiveTimer = 0;
    // Timers and connections refer to this frame; they end with it.
    auto stopTimers = [&] {
        if (connectTimer)
            m_clock.cancel(connectTimer);
        if (receiveTimer)
            m_clock.cancel(receiveTimer);
        connectTimer = receiveTimer = 0;
    };
    struct Guard
    {
        std::function<void()> fn;
        ~Guard() { fn(); }
    } timerGuard{stopTimers};
    QObject context;

    auto abortWith = [&, rawReply](HttpErrorKind kind) {
        if (!abortKind)
            abortKind = kind;
        rawReply->abort();
    };
    auto armReceive = [&](qint64 ms) {
        if (receiveTimer)
            m_clock.cancel(receiveTimer);
        receiveTimer = 0;
        if (receiveMs > 0)
            receiveTimer = m_clock.schedule(std::max<qint64>(0, ms), [&] {
                receiveTimer = 0;
                abortWith(HttpErrorKind::ReceiveTimeout);
            });
    };
    // The first sign that the request is going out ends the connect phase. Data moving
    // afterwards keeps the receive time-out from firing.
    auto progressed = [&] {
        sent = true;
        if (connecting) {
            connecting = false;
            if (connectTimer)
                m_clock.cancel(connectTimer);
            connectTimer = 0;
        }
        armReceive(receiveMs);
    };
    // Qt signals nothing when a request without a body has been written. Such a request
    // still connecting can only be told apart on TLS (no `encrypted` yet on a new
    // connection); otherwise it went out on a kept-alive or a plain connection as soon as it
    // could, so it is taken as sent: its wait counts as a receive wait from the start.
    auto connectPhaseOver = [&] {
        connectTimer = 0;
        if (hasBody || (secure && newConnection)) {
            abortWith(HttpErrorKind::ConnectionTimeout);
            return;
        }
        connecting = false;
        sent = true;
        armReceive(receiveMs - connectMs);
    };

    if (connectMs > 0)
        connectTimer = m_clock.schedule(connectMs, connectPhaseOver);
    else if (!hasBody)
        progressed();

    connect(rawReply, &QNetworkReply::socketStartedConnecting, &context,
            [&] { newConnection = true; });
    connect(rawReply, &QNetworkReply::encrypted, &context, [&] { progressed(); });
    connect(rawReply, &QNetworkReply::requestSent, &context, [&] { progressed(); });
    connect(rawReply, &QNetworkReply::uploadProgress, &context, [&](qint64 done, qint64 total) {
        if (done > 0)
            progressed();
        if (request.onSendProgress && total > 0)
            request.onSendProgress(done, total);
    });
    connect(rawReply, &QNetworkReply::metaDataChanged, &context, [&] { progressed(); });
    connect(rawReply, &QNetworkReply::readyRead, &context, [&] {
        progressed();
        if (request.responseType == ResponseType::Stream && request.onData)
            request.onData(rawReply->readAll());
    });
    connect(this, &HttpClient::closing, &context, [&] { abortWith(HttpErrorKind::Cancelled); });
    if (request.cancelToken)
        connect(request.cancelToken.get(), &CancelToken::cancelled, &context,
                [&] { abortWith(HttpErrorKind::Cancelled); });

    co_await rawReply;
    stopTimers();
    QObject::disconnect(rawReply, nullptr, &context, nullptr);

    const QNetworkReply::NetworkError netError = rawReply->error();
    const QVariant statusAttr = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;

    HttpResponse response;
    response.request = request;
    response.statusCode = status;
    response.statusMessage = QString::fromUtf8(
        rawReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    for (const auto &pair : rawReply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    const QByteArray rest = rawReply->isOpen() ? rawReply->readAll() : QByteArray();
    if (request.responseType == ResponseType::Stream) {
        if (request.onData && !rest.isEmpty())
            request.onData(rest);
    } else {
        response.bytes = rest;
    }

    if (abortKind) {
        const QString message = *abortKind == HttpErrorKind::ConnectionTimeout
                                    ? QStringLiteral("no connection within %1 ms").arg(connectMs)
                                : *abortKind == HttpErrorKind::ReceiveTimeout
                                    ? QStringLiteral("no data for %1 ms").arg(receiveMs)
                                    : QStringLiteral("request cancelled");
        throw HttpError(*abortKind, request, std::nullopt, message, sent);
    }

    const bool complete =
        netError == QNetworkReply::NoError || netError >= QNetworkReply::ContentAccessDenied;
    if (status > 0 && (status < 200 || status > 299)) {
        if (request.responseType != ResponseType::Stream)
            response.data = decodeBody(response.bytes);
        const QString message =
            QStringLiteral("HTTP %1 %2").arg(status).arg(response.statusMessage);
        throw HttpError(HttpErrorKind::BadResponse, request, std::move(response), message.trimmed(),
                        true);
    }
    if (status > 0 && complete) {
        if (request.responseType == ResponseType::Json)
            response.data = decodeBody(response.bytes);
        co_return response;
    }
    // Refused and unknown hosts never saw the request. A connection lost on the way may have
    // delivered a request without a body before Qt could tell us it went out.
    const bool neverReached = netError == QNetworkReply::ConnectionRefusedError ||
                              netError == QNetworkReply::HostNotFoundError ||
                              netError == QNetworkReply::ProxyConnectionRefusedError ||
                              netError == QNetworkReply::ProxyNotFoundError;
    const bool mayHaveArrived = !neverReached && (sent || status > 0 || !hasBody);
    throw HttpError(kindOf(netError, mayHaveArrived), request, std::nullopt, describe(netError),
                    mayHaveArrived);
}

} // namespace orvel

#include "http_client.h"

#include "core/utils/json_bounded.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <coroutine>
#include <qcoro/qcoronetworkreply.h>
#include <utility>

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

// The body of a request that is not idempotent, readable once only. When a connection closes
// after the request went out and before the answer began, Qt sends the request again on a new
// connection without telling anyone; with a body it cannot rewind it fails the request
// (ContentReSendError) instead, so one attempt of ours reaches the server at most once.
// The body is a sequence of in-memory pieces and files (multipart forms stream their files).
class SingleUseBody final : public QIODevice
{
public:
    struct Piece
    {
        QByteArray bytes;
        QString filePath; // set: the file's contents instead of `bytes`

        static Piece of(QByteArray bytes) { return Piece{std::move(bytes), {}}; }
        static Piece file(QString path) { return Piece{{}, std::move(path)}; }
    };

    explicit SingleUseBody(QObject *parent) : QIODevice(parent) {}

    // False when a file cannot be read.
    bool start(QList<Piece> pieces, QString *problem)
    {
        m_total = 0;
        for (Piece &piece : pieces) {
            if (!piece.filePath.isEmpty()) {
                auto file = std::make_unique<QFile>(piece.filePath);
                if (!file->open(QIODevice::ReadOnly)) {
                    *problem = QStringLiteral("cannot read a file of the request body");
                    return false;
                }
                m_total += file->size();
                m_files.push_back(std::move(file));
            } else {
                m_total += piece.bytes.size();
                m_files.push_back(nullptr);
            }
        }
        m_pieces = std::move(pieces);
        return open(QIODevice::ReadOnly);
    }
    qint64 total() const { return m_total; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return (m_total - m_read) + QIODevice::bytesAvailable();
    }
    // Never rewound: this is what keeps Qt from sending the request a second time.
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        qint64 done = 0;
        while (done < max && m_index < m_pieces.size()) {
            qint64 got = 0;
            if (QFile *file = m_files[size_t(m_index)].get()) {
                got = file->read(out + done, max - done);
                if (got < 0)
                    return -1;
            } else {
                const QByteArray &bytes = m_pieces[m_index].bytes;
                got = std::min<qint64>(max - done, bytes.size() - m_offset);
                memcpy(out + done, bytes.constData() + m_offset, size_t(got));
                m_offset += got;
            }
            done += got;
            m_read += got;
            const bool pieceDone = m_files[size_t(m_index)]
                                       ? m_files[size_t(m_index)]->atEnd()
                                       : m_offset >= m_pieces[m_index].bytes.size();
            if (pieceDone) {
                ++m_index;
                m_offset = 0;
            } else if (got == 0) {
                break;
            }
        }
        if (done == 0 && m_index >= m_pieces.size())
            return -1;
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QList<Piece> m_pieces;
    std::vector<std::unique_ptr<QFile>> m_files;
    qsizetype m_index = 0;
    qint64 m_offset = 0;
    qint64 m_total = 0;
    qint64 m_read = 0;
};

// A multipart form as the pieces of a single-use body, with its content type.
QList<SingleUseBody::Piece> multipartPieces(const MultipartForm &form, QByteArray *contentType)
{
    const QByteArray boundary = "orvel-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    *contentType = "multipart/form-data; boundary=" + boundary;
    QList<SingleUseBody::Piece> pieces;
    for (const MultipartPart &part : form.parts) {
        QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=" +
                          quotedParameter(part.name);
        if (!part.fileName.isEmpty())
            head += "; filename=" + quotedParameter(part.fileName);
        head += "\r\n";
        if (!part.contentType.isEmpty())
            head += "Content-Type: " + part.contentType + "\r\n";
        head += "\r\n";
        pieces.append(SingleUseBody::Piece::of(head));
        if (!part.filePath.isEmpty())
            pieces.append(SingleUseBody::Piece::file(part.filePath));
        else
            pieces.append(SingleUseBody::Piece::of(part.data));
        pieces.append(SingleUseBody::Piece::of("\r\n"));
    }
    pieces.append(SingleUseBody::Piece::of("--" + boundary + "--\r\n"));
    return pieces;
}

bool isIdempotent(const QByteArray &method)
{
    const QByteArray m = method.toUpper();
    return m == "GET" || m == "HEAD" || m == "PUT" || m == "DELETE" || m == "OPTIONS";
}

HttpErrorKind kindOf(QNetworkReply::NetworkError error, bool sent)
{
    switch (error) {
    // The connection went down after the request was out; it was not sent again.
    case QNetworkReply::ContentReSendError:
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

// Whether an answer of `status` to `method` has a body whose announced length counts: not one
// to HEAD, not an informational one, not 204, 205 or 304, and not a redirect Qt may follow
// (a hop's length says nothing of the answer that ends the request).
bool announcesBody(const QByteArray &method, int status)
{
    if (method.toUpper() == "HEAD" || status < 200)
        return false;
    if (status == 204 || status == 205 || status == 304)
        return false;
    return status < 300 || status >= 400;
}

// Qt's own error texts name the full URL, query included; ours never do.
QString describe(QNetworkReply::NetworkError error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QString::fromLatin1(key ? key : "UnknownError");
}

// An answer's body: JSON when it parses, else its text, null when empty; nullopt when it nests
// deeper than any answer of the service does (copying such a value would overflow the stack).
std::optional<Json> decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return Json(nullptr);
    if (!jsonDepthWithin(bytes))
        return std::nullopt;
    if (auto json = parseJson(bytes))
        return std::move(*json);
    return Json(toStd(QString::fromUtf8(bytes)));
}

// Resumes the waiting coroutine at the next turn of the event loop, or at once, from inside
// the call, when the client closes or the request is cancelled. (A Qt signal awaited through
// QCoro resumes only at a later turn.)
class NextTurnOrEnd final : public QObject
{
public:
    NextTurnOrEnd(HttpClient &client, CancelToken *cancel)
    {
        QTimer::singleShot(0, this, [this] { wake(); });
        connect(&client, &HttpClient::closing, this, [this] { wake(); });
        if (cancel)
            connect(cancel, &CancelToken::cancelled, this, [this] { wake(); });
    }
    // `co_await turn.next()`: the awaiter itself is copied by the task's promise.
    auto next()
    {
        struct Awaiter
        {
            NextTurnOrEnd *turn;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { turn->m_handle = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    // The resumed coroutine may destroy this object before the call returns: nothing of it
    // is touched afterwards.
    void wake()
    {
        if (std::coroutine_handle<> handle = std::exchange(m_handle, {}))
            handle.resume();
    }
    std::coroutine_handle<> m_handle;
};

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

bool HttpClient::mayRedirectToOtherOrigins(const HttpRequest &request) const
{
    if (m_options.sameOriginRedirectsOnly || !request.isAbsolute())
        return false;
    const QByteArray method = request.method.toUpper();
    if ((method != "GET" && method != "HEAD") ||
        !std::holds_alternative<std::monostate>(request.body))
        return false;
    for (const char *name : {"Authorization", "Proxy-Authorization", "Cookie", "X-Device-Id"})
        if (headerValue(request.headers, name))
            return false;
    return !(m_options.isServiceOrigin && m_options.isServiceOrigin(request.url()));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    prepare(request);
    // The chain is fixed once requests flow; a copy keeps it alive through the awaits.
    const auto chain = m_interceptors;
    // A request hook may wait (a token renewal on another client): this one may end meanwhile.
    const QPointer<HttpClient> self(this);
    for (const auto &interceptor : chain)
        co_await interceptor->onRequest(request);
    if (!self)
        throw HttpError(HttpErrorKind::Cancelled, request, std::nullopt,
                        QStringLiteral("request cancelled"), false);

    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    try {
        response = co_await transport(request);
    } catch (HttpError &e) {
        error = std::move(e);
    }
    if (response) {
        for (const auto &interceptor : chain)
            co_await interceptor->onResponse(*response);
        co_return std::move(*response);
    }
    for (const auto &interceptor : chain) {
        auto resolved = co_await interceptor->onError(*error);
        if (resolved)
            co_return std::move(*resolved);
    }
    throw std::move(*error);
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
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    mayRedirectToOtherOrigins(request) ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                       : QNetworkRequest::SameOriginRedirectPolicy);

    HttpHeaders headers = request.headers;
    const bool singleUse = !isIdempotent(request.method);
    QByteArray payload;
    QHttpMultiPart *multipart = nullptr;
    std::unique_ptr<SingleUseBody> once;
    bool hasPayload = false;
    if (const auto *json = std::get_if<Json>(&request.body)) {
        payload = dumpJsonBytes(*json);
        hasPayload = true;
    } else if (const auto *raw = std::get_if<QByteArray>(&request.body)) {
        payload = *raw;
        hasPayload = true;
    } else if (const auto *form = std::get_if<MultipartForm>(&request.body)) {
        removeHeader(headers, "Content-Type");
        QString problem;
        if (singleUse) {
            QByteArray contentType;
            once = std::make_unique<SingleUseBody>(nullptr);
            if (!once->start(multipartPieces(*form, &contentType), &problem))
                throw HttpError(HttpErrorKind::Unknown, request, std::nullopt, problem, false);
            headers.append({"Content-Type", contentType});
        } else {
            // Qt writes the multipart content type with its boundary.
            multipart = buildMultipart(*form, &problem);
            if (!multipart)
                throw HttpError(HttpErrorKind::Unknown, request, std::nullopt, problem, false);
        }
    }
    if (singleUse && !once && request.method.toUpper() != "HEAD") {
        once = std::make_unique<SingleUseBody>(nullptr);
        QString problem;
        QList<SingleUseBody::Piece> pieces;
        if (hasPayload)
            pieces.append(SingleUseBody::Piece::of(payload));
        once->start(std::move(pieces), &problem);
    }
    const bool hasBody = multipart || !payload.isEmpty() || (once && once->total() > 0);
    for (const HttpHeader &h : headers)
        nr.setRawHeader(h.first, h.second);
    if (once) {
        // Streamed as it is, never copied into a buffer Qt could send again.
        nr.setHeader(QNetworkRequest::ContentLengthHeader, once->total());
        nr.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }

    QNetworkReply *rawReply = nullptr;
    if (request.method == "HEAD")
        rawReply = m_nam->head(nr);
    else if (multipart)
        rawReply = m_nam->sendCustomRequest(nr, request.method, multipart);
    else if (once)
        rawReply = m_nam->sendCustomRequest(nr, request.method, once.get());
    else
        rawReply = m_nam->sendCustomRequest(nr, request.method, payload);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(rawReply);
    if (multipart)
        multipart->setParent(rawReply);
    if (once)
        once.release()->setParent(rawReply);

    const qint64 connectMs = *request.connectTimeoutMs;
    const qint64 receiveMs = *request.receiveTimeoutMs;
    const bool secure = scheme == u"https";

    std::optional<HttpErrorKind> abortKind;
    bool tooLarge = false;
    bool sent = false;
    bool reached = false; // a signal from the wire: the connection to the service was made
    bool connecting = true;
    bool newConnection = false;
    Clock::TimerId connectTimer = 0;
    Clock::TimerId receiveTimer = 0;
    bool receiveFixed = false; // a bounded receive's deadline is set and never moves again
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

    // The reply goes with the client's access manager: a cancel after that has nothing to abort.
    const QPointer<QNetworkReply> replyAlive(rawReply);
    auto abortWith = [&](HttpErrorKind kind) {
        if (!abortKind)
            abortKind = kind;
        if (replyAlive)
            replyAlive->abort();
    };
    // `out`: the whole request is out (or taken as out). From then on a bounded receive runs
    // to its end, whatever data arrives; a body still going up keeps moving it.
    auto armReceive = [&](qint64 ms, bool out) {
        if (receiveFixed)
            return;
        receiveFixed = request.boundedReceive && out;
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
    // afterwards keeps the receive time-out from firing (unless it is bounded and the request
    // is out: `out`, also implied by any part of the answer).
    auto progressed = [&](bool out) {
        sent = true;
        if (connecting) {
            connecting = false;
            if (connectTimer)
                m_clock.cancel(connectTimer);
            connectTimer = 0;
        }
        armReceive(receiveMs, out);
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
        armReceive(receiveMs - connectMs, true);
    };

    if (connectMs > 0)
        connectTimer = m_clock.schedule(connectMs, connectPhaseOver);
    else if (!hasBody)
        progressed(true);

    connect(rawReply, &QNetworkReply::socketStartedConnecting, &context,
            [&] { newConnection = true; });
    connect(rawReply, &QNetworkReply::encrypted, &context, [&] {
        reached = true;
        progressed(false);
    });
    connect(rawReply, &QNetworkReply::requestSent, &context, [&] {
        reached = true;
        progressed(true);
    });
    connect(rawReply, &QNetworkReply::uploadProgress, &context, [&](qint64 done, qint64 total) {
        if (done > 0) {
            reached = true;
            progressed(total > 0 && done >= total);
        }
        if (request.onSendProgress && total > 0)
            request.onSendProgress(done, total);
    });
    // An answer kept in memory may not grow past the limit, whatever the server announces.
    const bool buffered = request.responseType != ResponseType::Stream;
    auto refuseLarge = [&] {
        tooLarge = true;
        abortWith(HttpErrorKind::BadResponse);
    };
    connect(rawReply, &QNetworkReply::metaDataChanged, &context, [&] {
        reached = true;
        progressed(true);
        const QVariant length = rawReply->header(QNetworkRequest::ContentLengthHeader);
        const int hopStatus =
            rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (buffered && length.isValid() && length.toLongLong() > kMaxBodyBytes &&
            announcesBody(request.method, hopStatus))
            refuseLarge();
    });
    connect(rawReply, &QNetworkReply::readyRead, &context, [&] {
        reached = true;
        progressed(true);
        if (!buffered) {
            if (request.onData)
                request.onData(rawReply->readAll());
        } else if (rawReply->bytesAvailable() > kMaxBodyBytes) {
            refuseLarge();
        }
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
    QByteArray rest;
    if (rawReply->isOpen() && buffered && !tooLarge && !abortKind &&
        rawReply->bytesAvailable() > kBodyShareBytes) {
        // A large kept answer is taken out of the reply a share a turn, the event loop running
        // in between: copying megabytes into fresh memory at once is more than a frame's time.
        // The client may be closed or destroyed (the reply with it), or the request cancelled,
        // meanwhile: either ends the request as cancelled at once, from inside the close or the
        // cancel, as a request still on the wire does. Waiting for the next turn instead would
        // resume callers after the registry's reset has released the services they return to.
        const QPointer<HttpClient> self(this);
        const qint64 size = rawReply->bytesAvailable();
        rest = QByteArray(qsizetype(size), Qt::Uninitialized);
        qint64 taken = 0;
        while (taken < size) {
            const qint64 got =
                rawReply->read(rest.data() + taken, std::min(kBodyShareBytes, size - taken));
            if (got <= 0)
                break;
            taken += got;
            if (taken >= size)
                break;
            {
                NextTurnOrEnd turn(*this, request.cancelToken.get());
                co_await turn.next();
            }
            if (!replyAlive)
                (void)reply.release(); // deleted with the client's access manager
            if (!self || !replyAlive || abortKind || m_closed ||
                (request.cancelToken && request.cancelToken->isCancelled()))
                throw HttpError(HttpErrorKind::Cancelled, request, std::nullopt,
                                QStringLiteral("request cancelled"), true);
        }
        rest.truncate(qsizetype(taken));
    } else if (rawReply->isOpen()) {
        rest = rawReply->readAll();
    }
    if (request.responseType == ResponseType::Stream) {
        if (request.onData && !rest.isEmpty())
            request.onData(rest);
    } else {
        response.bytes = std::move(rest);
    }

    if (tooLarge) {
        response.bytes.clear();
        throw HttpError(HttpErrorKind::BadResponse, request, std::move(response),
                        QStringLiteral("answer larger than %1 bytes").arg(kMaxBodyBytes), true);
    }
    if (abortKind) {
        const QString message = *abortKind == HttpErrorKind::ConnectionTimeout
                                    ? QStringLiteral("no connection within %1 ms").arg(connectMs)
                                : *abortKind == HttpErrorKind::ReceiveTimeout
                                    ? (request.boundedReceive
                                           ? QStringLiteral("no whole answer within %1 ms")
                                           : QStringLiteral("no data for %1 ms"))
                                          .arg(receiveMs)
                                    : QStringLiteral("request cancelled");
        HttpError error(*abortKind, request, std::nullopt, message, sent);
        error.setReachedService(reached);
        throw error;
    }

    const bool complete =
        netError == QNetworkReply::NoError || netError >= QNetworkReply::ContentAccessDenied;
    if (status > 0 && (status < 200 || status > 299)) {
        // A body nested too deeply tells nothing; the status still does.
        if (request.responseType != ResponseType::Stream)
            response.data = decodeBody(response.bytes).value_or(Json(nullptr));
        const QString message =
            QStringLiteral("HTTP %1 %2").arg(status).arg(response.statusMessage);
        throw HttpError(HttpErrorKind::BadResponse, request, std::move(response), message.trimmed(),
                        true);
    }
    // An answer shorter than it announced was cut on the way, though Qt may end it without an
    // error when the connection closes at the wrong moment: it is not an answer. (A compressed
    // answer announces its compressed length: not compared.)
    const QVariant announced = rawReply->header(QNetworkRequest::ContentLengthHeader);
    if (status > 0 && complete && buffered && announced.isValid() &&
        announcesBody(request.method, status) &&
        !rawReply->hasRawHeader("Content-Encoding") &&
        qint64(response.bytes.size()) < announced.toLongLong()) {
        HttpError error(HttpErrorKind::ConnectionError, request, std::nullopt,
                        describe(QNetworkReply::RemoteHostClosedError), true);
        error.setReachedService(true);
        throw error;
    }
    if (status > 0 && complete) {
        if (request.responseType == ResponseType::Json) {
            std::optional<Json> data = decodeBody(response.bytes);
            if (!data) {
                response.bytes.clear();
                throw HttpError(HttpErrorKind::BadResponse, request, std::move(response),
                                QStringLiteral("answer nested too deeply"), true);
            }
            response.data = std::move(*data);
        }
        co_return response;
    }
    // Refused and unknown hosts never saw the request. A connection lost on the way may have
    // delivered a request without a body before Qt could tell us it went out.
    const bool neverReached = netError == QNetworkReply::ConnectionRefusedError ||
                              netError == QNetworkReply::HostNotFoundError ||
                              netError == QNetworkReply::ProxyConnectionRefusedError ||
                              netError == QNetworkReply::ProxyNotFoundError;
    const bool mayHaveArrived = !neverReached && (sent || status > 0 || !hasBody ||
                                                  netError == QNetworkReply::ContentReSendError);
    HttpError error(kindOf(netError, mayHaveArrived), request, std::nullopt, describe(netError),
                    mayHaveArrived);
    error.setReachedService(reached || status > 0);
    throw error;
}

} // namespace orvel

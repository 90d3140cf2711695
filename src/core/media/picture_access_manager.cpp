/*
 * Answers picture downloads from a cache on disk or from the network, with an upper limit on their
 * size. PictureAccessManager wraps a plain web GET in a PictureReply, which serves a fresh kept
 * copy or asks the network, naming the kept copy's validators when it has one. The answer is
 * collected in a Body; once it is complete, onDone() decides whether the view gets the kept copy
 * or the new body, and whether that body is kept. The view can read nothing until m_source is set,
 * and end() then announces the result.
 */
#include "picture_access_manager.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcPictureAccess, "orvel.pictures")

// What the network layer may hold of a body before this side reads it.
constexpr qint64 kNetworkBufferBytes = 256 * 1024;

// The network failed, not the picture: the kept copy is still right to show.
bool isOffline(QNetworkReply::NetworkError error, int status)
{
    // Errors that mean no usable answer came from the server. A 404 is not among them: it is
    // passed on to the view even when a kept copy exists.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        break;
    }
    // The range relies on Qt numbering its proxy errors in one block. Server errors such as 503
    // also count as offline; a request without any answer has status 0 here.
    return (error >= QNetworkReply::ProxyConnectionRefusedError
            && error <= QNetworkReply::UnknownProxyError)
           || status >= 500;
}

// One answer's body: written to its own file as it arrives (nothing of it held in memory), so
// the file can become the kept picture once it is judged whole. When the disk refuses, what it
// took is read back and the body goes on in memory: the view still gets its picture, only
// nothing is kept.
class Body
{
public:
    explicit Body(const QString &path) : m_file(path)
    {
        // Opened for reading too, since the bytes are read back for judging, for the view and when
        // a write fails. Unbuffered makes write() report what the system really took and leaves
        // nothing in Qt's buffer at the sync.
        m_inMemory = path.isEmpty() || !m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    ~Body() { drop(); }
    Body(const Body &) = delete;
    Body &operator=(const Body &) = delete;

    // False when the bytes are lost (the disk refused and gave nothing back).
    bool append(const QByteArray &chunk)
    {
        if (m_inMemory) {
            m_memory.append(chunk);
            return true;
        }
        const qint64 written = m_file.write(chunk);
        if (written == chunk.size()) {
            m_size += written;
            return true;
        }
        // A failed write returns -1, which counts as no bytes taken.
        const qint64 took = std::max<qint64>(written, 0);
        if (!m_file.seek(0))
            return false;
        // Rebuilds the body in memory: with 1000 bytes stored and 300 of a 500-byte chunk written,
        // 1300 are read back and the last 200 come from the chunk.
        m_memory = m_file.read(m_size + took);
        if (m_memory.size() != m_size + took)
            return false;
        m_memory.append(chunk.mid(took));
        // Closed before removal, because Windows does not remove an open file. With m_inMemory set
        // afterwards, drop() leaves the path alone.
        m_file.close();
        QFile::remove(m_file.fileName());
        m_inMemory = true;
        return true;
    }
    // The file to keep: whole on the disk (false when only memory holds it, or the disk
    // refused it at the sync).
    bool onDisk()
    {
        if (m_inMemory || !m_file.isOpen())
            return false;
#ifndef Q_OS_WIN
        // Forces the bytes to the disk before the file can be kept, so that a crash does not leave
        // a cache entry with missing contents.
        if (::fsync(m_file.handle()) != 0)
            return false;
#endif
        return true;
    }
    QIODevice &file() { return m_file; }
    QString path() const { return m_file.fileName(); }
    // It became the kept picture: no longer this body's to remove.
    void handedOver() { m_handedOver = true; }
    // Read from the start.
    QIODevice *reader()
    {
        // The returned device belongs to this Body and ends with it. The rewind is needed because
        // writing and judging both move the file position.
        if (!m_inMemory)
            return m_file.seek(0) ? &m_file : nullptr;
        m_buffer.setBuffer(&m_memory);
        m_buffer.open(QIODevice::ReadOnly);
        return &m_buffer;
    }
    // Can run more than once: the last line makes a later call skip the removal. A file that was
    // handed over is closed but stays on the disk.
    void drop()
    {
        if (m_file.isOpen())
            m_file.close();
        if (!m_inMemory && !m_handedOver && !m_file.fileName().isEmpty())
            QFile::remove(m_file.fileName());
        m_buffer.close();
        m_memory = QByteArray();
        m_inMemory = true;
    }

private:
    QFile m_file;
    QByteArray m_memory;
    QBuffer m_buffer;
    // Bytes written to the file; no longer counted once the body has moved to memory.
    qint64 m_size = 0;
    bool m_inMemory = false;
    bool m_handedOver = false;
};

// One view's picture: from the cache while fresh, else from the network through the host
// rules (conditionally when a kept copy is there), bounded as it arrives.
class PictureReply final : public QNetworkReply
{
public:
    using Send = std::function<QNetworkReply *(const QNetworkRequest &)>;

    PictureReply(const QNetworkRequest &request, std::shared_ptr<PictureCache> cache,
                 qint64 ceiling, Send send, QObject *parent)
        : QNetworkReply(parent), m_cache(std::move(cache)), m_ceiling(ceiling),
          m_send(std::move(send)), m_generation(m_cache->generation())
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        // Open from the start, since a QIODevice that is not open refuses reads.
        open(QIODevice::ReadOnly);
        // Signals only once the caller has connected to them.
        QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
    }

    void abort() override
    {
        // Also keeps a second abort(), or a close() after the end, from emitting finished() again.
        if (isFinished())
            return;
        stopNetwork();
        m_body.reset();
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        // Said from the event loop: the caller may hold its own lock while it cancels.
        setFinished(true);
        QMetaObject::invokeMethod(this, [this] {
            emit errorOccurred(OperationCanceledError);
            emit finished();
        }, Qt::QueuedConnection);
    }
    void close() override
    {
        // Closing a reply that is still running cancels it first; on a finished one abort() does
        // nothing.
        abort();
        QNetworkReply::close();
    }
    qint64 bytesAvailable() const override
    {
        // Both parts count: the base class may already have read ahead from readData() into its
        // own buffer, and the rest is still in the source.
        return QNetworkReply::bytesAvailable() + (m_source ? m_source->bytesAvailable() : 0);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Follows the QIODevice contract: 0 means nothing yet, -1 means the end. Without a source
        // a running reply gives 0 and a failed one gives -1.
        if (!m_source)
            return isFinished() ? -1 : 0;
        const qint64 n = m_source->read(data, maxSize);
        return n == 0 && m_source->atEnd() ? -1 : n;
    }

private:
    void start()
    {
        // The caller may have aborted between the constructor and this queued call.
        if (isFinished())
            return;
        const QUrl address = request().url();
        // A host the rules refuse gets no kept copy either: the network side refuses it.
        if (MediaHosts::instance().access(address) != MediaHosts::Access::Refused)
            m_kept = m_cache->find(address);
        // serveKept() fails when the file is gone or has another size; the request then goes to
        // the network.
        if (m_kept && m_cache->isFresh(*m_kept) && serveKept())
            return;
        ask(m_kept.has_value());
    }

    // A conditional call needs m_kept to be set. A kept copy with neither validator leads to an
    // ordinary request.
    void ask(bool conditional)
    {
        QNetworkRequest r(request());
        if (conditional) {
            if (!m_kept->etag.isEmpty())
                r.setRawHeader("If-None-Match", m_kept->etag);
            if (!m_kept->lastModified.isEmpty())
                r.setRawHeader("If-Modified-Since", m_kept->lastModified);
        }
        // Count and body start over, because onDone() may ask a second time. Replacing the old
        // Body also removes its file.
        m_received = 0;
        m_body = std::make_unique<Body>(m_cache->newBodyFile());
        QNetworkReply *inner = m_send ? m_send(r) : nullptr;
        // No reply comes back when the manager is already gone; the view sees this as a canceled
        // request.
        if (!inner) {
            fail(OperationCanceledError, QStringLiteral("Operation canceled"));
            return;
        }
        m_inner = inner;
        inner->setParent(this);
        // Bounds what the inner reply holds between two reads; onData() empties it each time.
        inner->setReadBufferSize(kNetworkBufferBytes);
        connect(inner, &QNetworkReply::metaDataChanged, this, [this] { onHeaders(); });
        connect(inner, &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(inner, &QNetworkReply::finished, this, [this] { onDone(); });
    }

    // Empty when the length is unknown or cannot be compared with the bytes received. Progress
    // then reports -1 as the total.
    std::optional<qint64> announced() const
    {
        const QByteArray encoding = m_inner->rawHeader("Content-Encoding").trimmed().toLower();
        // A compressed answer announces its compressed length.
        if (!encoding.isEmpty() && encoding != "identity")
            return std::nullopt;
        const QVariant length = m_inner->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt;
    }

    void onHeaders()
    {
        if (!m_inner)
            return;
        // Time base for the freshness computed in onDone() and keepIfWhole().
        m_receivedAt = m_cache->now();
        const QVariant length = m_inner->header(QNetworkRequest::ContentLengthHeader);
        // Stops on the announced length before the body is loaded. An answer that announces none,
        // or too little, is caught by the count in onData().
        if (length.isValid() && length.toLongLong() > m_ceiling)
            tooLarge();
    }

    void onData()
    {
        if (!m_inner)
            return;
        const QByteArray chunk = m_inner->readAll();
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        // Exactly the limit still passes: with a limit of 1000 bytes, 1000 are accepted and 1001
        // end the download.
        if (m_received > m_ceiling) {
            tooLarge();
            return;
        }
        if (!m_body->append(chunk)) {
            fail(UnknownContentError, QStringLiteral("the picture could not be held"));
            return;
        }
        const std::optional<qint64> total = announced();
        emit downloadProgress(m_received, total.value_or(-1));
    }

    void onDone()
    {
        if (!m_inner)
            return;
        // Fetches what is left after the last readyRead. This can fail the reply or let a slot
        // abort it, and both clear m_inner, hence the second check.
        onData();
        if (!m_inner)
            return;
        QNetworkReply *inner = m_inner;
        const QNetworkReply::NetworkError error = inner->error();
        const int status = inner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An answer that failed before its headers arrived has set no time yet.
        if (!m_receivedAt.isValid())
            m_receivedAt = m_cache->now();
        // Not modified: the kept bytes are still right, so only the freshness and validators are
        // renewed from this answer. If it forbids keeping, the entry is removed instead, and
        // serveKept() finds out whether the file can still be opened.
        if (m_kept && error == NoError && status == 304) {
            const PictureFreshness fresh =
                pictureFreshness(inner->rawHeaderPairs(), m_receivedAt,
                                 PictureCache::kDefaultFreshSeconds);
            if (fresh.mayKeep)
                m_cache->refresh(request().url(), fresh.freshUntil, inner->rawHeader("ETag"),
                                 inner->rawHeader("Last-Modified"));
            else
                m_cache->remove(request().url());
            stopNetwork();
            if (serveKept())
                return;
            // The kept picture went meanwhile: asked again in full.
            m_kept.reset();
            // With m_kept empty, neither the 304 branch nor the offline branch can run for the
            // second answer, so this cannot loop.
            ask(false);
            return;
        }
        if (m_kept && isOffline(error, status)) {
            // If the kept file cannot be served, the code below still reads from the local inner
            // pointer. That works because stopNetwork() deletes the reply later, from the event
            // loop.
            stopNetwork();
            if (serveKept())
                return;
        }
        // Shows the view the final address after redirects, while the cache goes on using the
        // requested one.
        setUrl(inner->url());
        for (const auto &[name, value] : inner->rawHeaderPairs())
            setRawHeader(name, value);
        for (const auto attribute :
             {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
              QNetworkRequest::RedirectionTargetAttribute,
              QNetworkRequest::ConnectionEncryptedAttribute}) {
            const QVariant value = inner->attribute(attribute);
            if (value.isValid())
                setAttribute(attribute, value);
        }
        // Only records the error; end() emits the signal. The body of an error answer stays
        // readable.
        if (error != NoError)
            setError(error, inner->errorString());
        else if (status == 200)
            keepIfWhole(inner);
        // Comes after keepIfWhole(), which moves the file position while judging, and
        // keepIfWhole() in turn needs m_inner for the announced length, so stopNetwork() has to
        // wait until both are done.
        m_source = m_body->reader();
        stopNetwork();
        emit metaDataChanged();
        end();
    }

    void keepIfWhole(QNetworkReply *inner)
    {
        const PictureFreshness fresh = pictureFreshness(inner->rawHeaderPairs(), m_receivedAt,
                                                        PictureCache::kDefaultFreshSeconds);
        if (!fresh.mayKeep) {
            // An older copy under this address goes too, since the server now forbids keeping one.
            m_cache->remove(request().url());
            return;
        }
        const QByteArray type = inner->rawHeader("Content-Type");
        // A body held in memory, or one not judged whole, is still shown to the view but not kept;
        // an older entry stays as it is.
        if (!m_body->onDisk() || !isWholePicture(announced(), m_received, type, m_body->file()))
            return;
        PictureCache::Entry entry;
        // Stored under the address that was asked for, because start() looks it up by that one.
        entry.url = request().url();
        entry.size = m_received;
        entry.contentType = type;
        entry.etag = inner->rawHeader("ETag");
        entry.lastModified = inner->rawHeader("Last-Modified");
        entry.freshUntil = fresh.freshUntil;
        // The open file keeps reading for this view after it moved into the cache.
        if (m_cache->keep(m_body->path(), entry, m_generation))
            m_body->handedOver();
    }

    // Needs m_kept. Returns false before the reply is changed in any way, so the caller can still
    // turn to the network; on true the reply has already finished.
    bool serveKept()
    {
        auto file = std::make_unique<QFile>(m_kept->body);
        // A size that differs from the entry's means the file is not the one that was kept, for
        // example a cut-off one.
        if (!file->open(QIODevice::ReadOnly) || file->size() != m_kept->size)
            return false;
        m_keptFile = std::move(file);
        m_source = m_keptFile.get();
        // Removes the file of an answer that is not needed, such as the empty body of a 304.
        m_body.reset();
        // The view sees an ordinary 200 even when the server said 304; the cache attribute below
        // tells the difference.
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArrayLiteral("OK"));
        setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, true);
        if (!m_kept->contentType.isEmpty())
            setRawHeader("Content-Type", m_kept->contentType);
        setRawHeader("Content-Length", QByteArray::number(m_kept->size));
        m_cache->touch(*m_kept);
        emit metaDataChanged();
        emit downloadProgress(m_kept->size, m_kept->size);
        end();
        return true;
    }

    void tooLarge()
    {
        // Logs the host, not the full address of the picture.
        qCWarning(lcPictureAccess).noquote()
            << QStringLiteral("[PictureCache] a picture from %1 passed %2 bytes: not loaded")
                   .arg(request().url().host())
                   .arg(m_ceiling);
        fail(UnknownContentError,
             QStringLiteral("the picture is larger than %1 bytes").arg(m_ceiling));
    }

    void fail(NetworkError error, const QString &text)
    {
        stopNetwork();
        m_body.reset();
        // Cleared so that a reader gets the end of data rather than a device that no longer
        // exists.
        m_source = nullptr;
        setError(error, text);
        end();
    }

    // The network side ends here; its buffers go with it.
    void stopNetwork()
    {
        if (QNetworkReply *inner = m_inner) {
            // Cleared and disconnected before abort(), which emits finished() and would otherwise
            // lead back into onDone().
            m_inner = nullptr;
            disconnect(inner, nullptr, this, nullptr);
            if (inner->isRunning())
                inner->abort();
            // Deleted later because this often runs inside one of the inner reply's own signals.
            inner->deleteLater();
        }
    }

    void end()
    {
        // Set before the signals, so slots already see a finished reply. readyRead comes once,
        // with the whole picture available, and finished() comes last.
        setFinished(true);
        if (bytesAvailable() > 0)
            emit readyRead();
        if (error() != NoError)
            emit errorOccurred(error());
        emit finished();
    }

    std::shared_ptr<PictureCache> m_cache;
    const qint64 m_ceiling;
    Send m_send;
    const quint64 m_generation;
    std::optional<PictureCache::Entry> m_kept;
    // Set while a network request is running; the handlers return early when it is null.
    QPointer<QNetworkReply> m_inner;
    std::unique_ptr<Body> m_body;
    std::unique_ptr<QFile> m_keptFile;
    // Not owned: points into m_keptFile or m_body, so neither may be replaced while the view is
    // reading.
    QIODevice *m_source = nullptr;
    qint64 m_received = 0;
    QDateTime m_receivedAt;
};

} // namespace

PictureAccessManager::PictureAccessManager(std::shared_ptr<PictureCache> cache, qint64 ceiling,
                                           QObject *parent)
    : MediaAccessManager(parent), m_cache(std::move(cache)), m_ceiling(ceiling)
{
}

QNetworkReply *PictureAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    // Other operations, GETs with a body and other schemes bypass the cache and go to the base
    // class unchanged.
    if (op != GetOperation || outgoingData || (scheme != u"http" && scheme != u"https"))
        return MediaAccessManager::createRequest(op, request, outgoingData);
    QPointer<PictureAccessManager> self(this);
    auto send = [self](const QNetworkRequest &r) -> QNetworkReply * {
        // Names the base class on purpose: through the virtual call each network request would
        // become another PictureReply and none would reach the network.
        return self ? self->MediaAccessManager::createRequest(GetOperation, r, nullptr) : nullptr;
    };
    return new PictureReply(request, m_cache, m_ceiling, std::move(send), this);
}

} // namespace orvel

/*
 * Keeps downloaded pictures on disk, each as a body file plus a small JSON entry that names it,
 * and judges whether a received body is complete and how long it stays fresh. A load takes
 * generation() and a path from newBodyFile() before its first byte, then hands the filled file to
 * keep(), which refuses it if clear() ran in between. Later lookups go through find() or
 * freshCopy(), and refresh() extends an entry without touching its body. Objects for the same
 * folder are shared through forFolder(), so one mutex guards the folder within the process. The
 * modification time of the entry file serves as the last-used time by which trimLocked() evicts.
 */
#include "picture_cache.h"

#include "core/storage/whole_file.h"
#include "core/utils/json.h"
#include "core/utils/private_files.h"
#include "core/utils/private_temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace orvel {

namespace {

// A body left by a load that ended with the process is removed once it is this old.
constexpr qint64 kLeftoverSeconds = 24 * 3600;
// keep() renames the body into place before it writes the entry, so for a moment a valid body has
// no entry. This grace period stops trimLocked() in another process from deleting it then.
constexpr qint64 kOrphanSeconds = 600;
// A kept picture's entry is small; a larger file there is not one of ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;
// The folder is counted again after this many pictures kept, so other copies of the client
// sharing it are seen.
constexpr int kKeepsBetweenCounts = 64;

// Joins repeated headers with commas, as HTTP allows for list headers: two Cache-Control lines
// "no-cache" and "max-age=60" come back as "no-cache,max-age=60". Names match in any case; an
// absent header gives an empty value.
QByteArray headerValue(const PictureHeaders &headers, const char *name)
{
    QByteArray joined;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!joined.isEmpty())
            joined += ',';
        joined += value.trimmed();
    }
    return joined;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); invalid for anything else.
QDateTime httpDate(const QByteArray &value)
{
    QString text = QString::fromLatin1(value).trimmed();
    if (!text.endsWith(QLatin1String(" GMT")))
        return {};
    text.chop(4);
    // The C locale keeps the English day and month names readable whatever language the user's
    // system is set to.
    QDateTime at = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!at.isValid())
        return {};
    // The digits were parsed without a zone, so they are relabelled as UTC here rather than
    // converted.
    at.setTimeSpec(Qt::UTC);
    return at;
}

// Nothing for an empty, negative, non-numeric or overflowing value, so callers fall back as if the
// header had not been sent.
std::optional<qint64> seconds(const QByteArray &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

// Reads a picture's bytes front to back in blocks, skipping by seeks where the device allows.
class ByteReader
{
public:
    explicit ByteReader(QIODevice &device) : m_device(device) {}

    // The next byte as 0 to 255, or -1 once the device gives no more. The cast to quint8 keeps a
    // byte such as 0xFF from turning into -1 and looking like the end.
    int get()
    {
        if (m_at == m_block.size() && !fill())
            return -1;
        return quint8(m_block.at(m_at++));
    }
    // Takes up to 4 bytes, most significant first: 0x01 0x02 gives 258. A body that ends inside
    // the number gives nothing rather than a partial value.
    std::optional<quint32> bigEndian(int bytes)
    {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i) {
            const int b = get();
            if (b < 0)
                return std::nullopt;
            value = value << 8 | quint32(b);
        }
        return value;
    }
    // True when `n` more bytes were there to pass.
    bool skip(qint64 n)
    {
        const qint64 buffered = m_block.size() - m_at;
        if (n <= buffered) {
            m_at += n;
            return true;
        }
        // The device already stands at the end of the buffered block, so only the rest is skipped
        // there: with 100 bytes left in the block, skip(250) seeks 150 bytes on.
        n -= buffered;
        m_block.clear();
        m_at = 0;
        if (!m_device.isSequential()) {
            const qint64 to = m_device.pos() + n;
            // Some devices, files among them, accept a seek past their end, so the size is
            // compared first; otherwise a truncated picture would seem to hold the skipped bytes.
            return to <= m_device.size() && m_device.seek(to);
        }
        while (n > 0) {
            const QByteArray passed = m_device.read(std::min<qint64>(n, kBlock));
            if (passed.isEmpty())
                return false;
            n -= passed.size();
        }
        return true;
    }
    // Passes bytes up to the next 0xFF; false at the end.
    bool toNextFF()
    {
        for (;;) {
            const char *start = m_block.constData() + m_at;
            const auto *ff = static_cast<const char *>(
                std::memchr(start, 0xFF, size_t(m_block.size() - m_at)));
            if (ff) {
                // Stops on the 0xFF without consuming it; the caller still has to read it with
                // get().
                m_at += ff - start;
                return true;
            }
            if (!fill())
                return false;
        }
    }

private:
    static constexpr qint64 kBlock = 64 * 1024;
    bool fill()
    {
        m_block = m_device.read(kBlock);
        m_at = 0;
        return !m_block.isEmpty();
    }
    QIODevice &m_device;
    QByteArray m_block;
    qsizetype m_at = 0;
};

enum class Format { None, Png, Jpeg, Gif, Webp };

// Tells the format from the opening bytes alone. WebP needs 12 of them, because "WEBP" follows the
// 4-byte "RIFF" tag and a 4-byte size.
Format formatOfHead(const QByteArray &head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return Format::Png;
    if (head.startsWith("\xff\xd8\xff"))
        return Format::Jpeg;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Format::Gif;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Format::Webp;
    return Format::None;
}

// Drops parameters and case, so "Image/PNG; q=1" counts as PNG. None means the type says nothing
// usable here, and reachesFormatEnd() then goes by the head alone.
Format formatOfType(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    if (type == "image/png")
        return Format::Png;
    if (type == "image/jpeg" || type == "image/jpg" || type == "image/pjpeg")
        return Format::Jpeg;
    if (type == "image/gif")
        return Format::Gif;
    if (type == "image/webp")
        return Format::Webp;
    return Format::None;
}

// Chunk by chunk up to IEND and its check bytes; what follows IEND does not count.
bool pngReachesEnd(ByteReader &in)
{
    // The 8-byte signature, already matched by formatOfHead().
    if (!in.skip(8))
        return false;
    for (;;) {
        const std::optional<quint32> length = in.bigEndian(4);
        const std::optional<quint32> type = in.bigEndian(4);
        // PNG limits a chunk's length to 31 bits, so a larger one means the walk is no longer on a
        // chunk boundary.
        if (!length || !type || *length > 0x7fffffffu)
            return false;
        // The length covers only the chunk's data; the 4 check bytes come on top. A 13-byte IHDR
        // therefore skips 17, and IEND, with length 0, still needs its 4 to be present.
        if (!in.skip(qint64(*length) + 4))
            return false;
        if (*type == 0x49454e44u) // "IEND"
            return true;
    }
}

// Segment by segment, through the coded data of each scan, to the end-of-image marker of the
// picture itself: an end marker inside an embedded preview (EXIF) does not count, and bytes
// after the real one (a phone's trailer, an appended clip) do not matter.
bool jpegReachesEnd(ByteReader &in)
{
    if (!in.skip(2))
        return false;
    // A marker already read while looking for the end of a scan. Its 0xFF is consumed by then, so
    // the outer loop must take it from here instead of expecting a new 0xFF.
    int pending = -1;
    for (;;) {
        int marker = pending;
        pending = -1;
        if (marker < 0) {
            if (in.get() != 0xFF)
                return false;
            // Any number of 0xFF fill bytes may stand before the marker code.
            do {
                marker = in.get();
            } while (marker == 0xFF);
            if (marker < 0)
                return false;
        }
        if (marker == 0xD9)
            return true;
        // Restart markers and 0x01 stand alone, with no length field after them.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (marker == 0x00)
            return false;
        const std::optional<quint32> length = in.bigEndian(2);
        // The segment length counts its own two bytes: a length of 16 leaves 14 to skip. Below 2
        // it would be a negative skip, so it is refused. Skipping whole segments is also what
        // passes over an embedded preview with its own end marker.
        if (!length || *length < 2 || !in.skip(*length - 2))
            return false;
        if (marker != 0xDA)
            continue;
        // The scan's coded data: 0xFF 0x00 is a data byte and 0xFF 0xD0..D7 a restart; any
        // other marker ends it.
        while (pending < 0) {
            if (!in.toNextFF())
                return false;
            // Consumes the 0xFF that toNextFF() stopped on.
            in.get();
            int next = in.get();
            while (next == 0xFF)
                next = in.get();
            if (next < 0)
                return false;
            // Anything but a stuffed zero or a restart goes back to the outer loop. It may be the
            // end marker, or a table or another scan, since a progressive JPEG has several.
            if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                pending = next;
        }
    }
}

// Data in a GIF comes as runs of one size byte and that many bytes, closed by a size of 0. Being
// cut off before that zero means the picture is incomplete.
bool gifSubBlocks(ByteReader &in)
{
    for (;;) {
        const int size = in.get();
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        if (!in.skip(size))
            return false;
    }
}

// Block by block to the trailer.
bool gifReachesEnd(ByteReader &in)
{
    // The 6-byte signature and the 4 bytes of width and height.
    if (!in.skip(10))
        return false;
    const int flags = in.get();
    if (flags < 0 || !in.skip(2))
        return false;
    // The high bit says a global colour table follows, with 3 bytes for each of 2^(n+1) colours, n
    // being the low three bits: n = 7 gives 3 << 8 = 768 bytes.
    if ((flags & 0x80) && !in.skip(3LL << ((flags & 7) + 1)))
        return false;
    for (;;) {
        switch (in.get()) {
        case 0x3B:
            return true;
        case 0x21:
            // An extension: its label byte, then sub-blocks. The label needs no check, since all
            // extensions are passed over the same way.
            if (in.get() < 0 || !gifSubBlocks(in))
                return false;
            break;
        case 0x2C: {
            // An image: 8 bytes of position and size, then flags that may announce a local colour
            // table sized like the global one.
            if (!in.skip(8))
                return false;
            const int local = in.get();
            if (local < 0 || ((local & 0x80) && !in.skip(3LL << ((local & 7) + 1))))
                return false;
            // The byte before the sub-blocks is the LZW code size, not a block length; reading it
            // as a length would put the walk out of step.
            if (in.get() < 0 || !gifSubBlocks(in))
                return false;
            break;
        }
        default:
            return false;
        }
    }
}

} // namespace

PictureFreshness pictureFreshness(const PictureHeaders &headers, const QDateTime &receivedAt,
                                  int defaultSeconds)
{
    const QDateTime at = receivedAt.toUTC();
    const QDateTime cap = at.addDays(365);
    std::optional<qint64> maxAge;
    bool noCache = false;
    for (const QByteArray &part : headerValue(headers, "cache-control").split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-store")
            return {false, {}};
        // Only noted here, because a no-store later in the list must still win.
        if (directive == "no-cache" || directive.startsWith("no-cache="))
            noCache = true;
        else if (directive.startsWith("max-age="))
            maxAge = seconds(directive.mid(8).replace('"', ""));
    }
    if (noCache)
        return {true, at};
    QDateTime until;
    if (maxAge) {
        const qint64 age = seconds(headerValue(headers, "age")).value_or(0);
        // Time already spent in shared caches is taken off: max-age=3600 with Age 600 leaves 3000
        // seconds. The 400-day limit keeps a huge max-age from overflowing the date, and an Age
        // above max-age gives a time already past.
        until = at.addSecs(std::min<qint64>(*maxAge, 400LL * 24 * 3600) - age);
    } else if (const QByteArray expires = headerValue(headers, "expires"); !expires.isEmpty()) {
        // An Expires that is no date ("0", "-1") means already expired.
        const QDateTime expiry = httpDate(expires);
        const QDateTime date = httpDate(headerValue(headers, "date"));
        // The lifetime is measured between the server's own Date and Expires and then added to the
        // local time, so a wrong local clock does not distort it: Date 08:00 and Expires 08:10
        // give 10 minutes from receipt. Without a usable Date the local time stands in.
        until = expiry.isValid() ? at.addSecs((date.isValid() ? date : at).secsTo(expiry)) : at;
    } else if (headerValue(headers, "pragma").toLower().contains("no-cache")) {
        until = at;
    } else {
        until = at.addSecs(defaultSeconds);
    }
    // No header can keep a picture fresh for more than 365 days.
    return {true, std::min(until, cap)};
}

// Moves the position of `body` and needs one that can seek; false for a format it does not know.
bool reachesFormatEnd(const QByteArray &contentType, QIODevice &body)
{
    if (!body.seek(0))
        return false;
    const QByteArray head = body.read(12);
    const Format format = formatOfHead(head);
    const Format named = formatOfType(contentType);
    // A fragment that starts mid-picture has no known head; one under another type's name is
    // not what was asked for either.
    if (format == Format::None || (named != Format::None && named != format))
        return false;
    if (format == Format::Webp) {
        // Widened to 64 bits so that the top byte shifted by 24 cannot reach a sign bit. The head
        // holds at least 12 bytes here, or it would not have passed as WebP.
        const auto byte = [&](int i) { return qint64(quint8(head.at(i))); };
        const qint64 riff = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
        // The RIFF size is little-endian and leaves out the first 8 bytes: a size of 1000 needs a
        // body of at least 1008. Only the length is compared; the chunks are not walked.
        return body.size() >= riff + 8;
    }
    if (!body.seek(0))
        return false;
    ByteReader in(body);
    switch (format) {
    case Format::Png:
        return pngReachesEnd(in);
    case Format::Jpeg:
        return jpegReachesEnd(in);
    case Format::Gif:
        return gifReachesEnd(in);
    default:
        return false;
    }
}

// When a length was announced, the byte count alone decides: 4999 of 5000 is not whole, and the
// body is not read. The format walk is for answers without a length, where a dropped connection
// can look like a normal end. An empty body is never whole.
bool isWholePicture(std::optional<qint64> announced, qint64 received,
                    const QByteArray &contentType, QIODevice &body)
{
    if (received <= 0)
        return false;
    if (announced)
        return received == *announced;
    return reachesFormatEnd(contentType, body);
}

// ---- The cache --------------------------------------------------------------------------------

PictureCache::PictureCache(QString folder) : m_folder(std::move(folder)) {}

// One object per folder within the process, so that callers share its mutex, generation and
// running total. The path is made absolute and cleaned first, so different spellings of it meet in
// one object. The map holds weak pointers: a cache lives only as long as someone uses it, and the
// next call makes a new one.
std::shared_ptr<PictureCache> PictureCache::forFolder(const QString &folder)
{
    static QMutex mutex;
    static std::map<QString, std::weak_ptr<PictureCache>> caches;
    const QString key = QDir::cleanPath(QDir(folder).absolutePath());
    QMutexLocker lock(&mutex);
    std::weak_ptr<PictureCache> &known = caches[key];
    if (std::shared_ptr<PictureCache> cache = known.lock())
        return cache;
    std::shared_ptr<PictureCache> made(new PictureCache(key));
    known = made;
    return made;
}

QString PictureCache::defaultDirectory()
{
    return appCacheDir() + QStringLiteral("/images");
}

std::shared_ptr<PictureCache> PictureCache::current()
{
    return forFolder(defaultDirectory());
}

void PictureCache::evict(const QString &url, const QString &folder)
{
    forFolder(folder)->remove(QUrl(url));
}

// Deletes nothing by itself; the new limit is applied when keep() next compares the total with it.
void PictureCache::setMaxBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_maxBytes = bytes;
}

void PictureCache::setClock(std::function<QDateTime()> now)
{
    QMutexLocker lock(&m_mutex);
    m_now = std::move(now);
}

// The function given to setClock(), or the system's UTC time when there is none. It runs with the
// mutex held.
QDateTime PictureCache::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

// 64 hex digits of SHA-256, a length trimLocked() relies on to recognise file names. The fragment
// is dropped because it is not sent to the server, so "a.png#x" and "a.png" share one picture.
QString PictureCache::keyOf(const QUrl &url) const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.adjusted(QUrl::RemoveFragment).toEncoded(),
                                 QCryptographicHash::Sha256)
            .toHex());
}

QString PictureCache::metaPathOf(const QString &key) const
{
    return m_folder + u'/' + key + QStringLiteral(".meta");
}

// Treats an entry that is missing, too large, malformed or without url, body or size as absent, so
// a damaged file costs a new download and not an error. The other fields may be missing. Whether
// the body exists is left to find().
std::optional<PictureCache::Entry> PictureCache::readEntry(const QString &metaPath) const
{
    QFile file(metaPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
        return std::nullopt;
    try {
        const Json j = Json::parse(file.readAll().toStdString());
        Entry e;
        e.url = QUrl(toQString(j.at("url").get<std::string>()));
        const QString body = toQString(j.at("body").get<std::string>());
        // Only a file of this folder.
        if (body.isEmpty() || body.contains(u'/') || body.contains(u'\\') || body.startsWith(u'.'))
            return std::nullopt;
        e.body = m_folder + u'/' + body;
        e.size = j.at("size").get<qint64>();
        e.contentType = QByteArray::fromStdString(j.value("type", ""));
        e.etag = QByteArray::fromStdString(j.value("etag", ""));
        e.lastModified = QByteArray::fromStdString(j.value("lastModified", ""));
        e.freshUntil = QDateTime::fromString(toQString(j.value("freshUntil", "")), Qt::ISODateWithMs);
        return e;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool PictureCache::writeEntry(const QString &metaPath, const Entry &entry) const
{
    const Json j{{"url", toStd(QString::fromLatin1(entry.url.toEncoded()))},
                 {"body", toStd(QFileInfo(entry.body).fileName())},
                 {"size", entry.size},
                 {"type", entry.contentType.toStdString()},
                 {"etag", entry.etag.toStdString()},
                 {"lastModified", entry.lastModified.toStdString()},
                 {"freshUntil", toStd(entry.freshUntil.toUTC().toString(Qt::ISODateWithMs))}};
    try {
        writeWholeFile(metaPath, dumpJsonBytes(j));
        return true;
    } catch (const FileNotKeptError &) {
        return false;
    }
}

std::optional<PictureCache::Entry> PictureCache::find(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    std::optional<Entry> entry = readEntry(metaPathOf(keyOf(url)));
    // The stored address is compared too, so an entry file holding some other address is a miss.
    if (!entry || entry->url.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment))
        return std::nullopt;
    const QFileInfo body(entry->body);
    // A body deleted, cut short or replaced by one of another size is a miss as well.
    if (!body.isFile() || body.size() != entry->size)
        return std::nullopt;
    return entry;
}

// The body's path while it is fresh, an empty string on a miss or once it is stale. A stale
// picture is still available from find().
QString PictureCache::freshCopy(const QUrl &url) const
{
    const std::optional<Entry> entry = find(url);
    return entry && isFresh(*entry) ? entry->body : QString();
}

// Marks the picture as just used by renewing its entry file's modification time, which find()
// leaves alone. It uses the system clock and not now(), since trimLocked() compares these times
// with other file times.
void PictureCache::touch(const Entry &entry)
{
    QMutexLocker lock(&m_mutex);
    QFile meta(metaPathOf(keyOf(entry.url)));
    if (meta.open(QIODevice::ReadWrite))
        meta.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

// An empty path when the folder cannot be prepared. The file lies in the cache folder itself, so
// keep() can move it by a plain rename, and its name marks it for trimLocked() as a body still
// arriving.
QString PictureCache::newBodyFile()
{
    if (!ensurePrivateDir(m_folder))
        return {};
    return uniqueTempPath(m_folder, QStringLiteral("incoming-"));
}

// Read this before a load starts and pass it to keep(); read afterwards, it could not show that
// clear() ran meanwhile.
quint64 PictureCache::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

// Takes over `bodyFile` on success; on failure the caller still has to deal with it. `entry.size`
// must be the file's exact size, or find() will treat the picture as missing.
bool PictureCache::keep(const QString &bodyFile, Entry entry, quint64 generation)
{
    QMutexLocker lock(&m_mutex);
    if (generation != m_generation)
        return false;
    const QString key = keyOf(entry.url);
    // A random part gives each version its own file, so the old entry keeps pointing at its old
    // body until the new entry is written.
    const QString body = m_folder + u'/' + key + u'-'
                         + QString::number(QRandomGenerator::global()->generate64(), 16)
                         + QStringLiteral(".pic");
    if (!QFile::rename(bodyFile, body))
        return false;
    const QString metaPath = metaPathOf(key);
    const std::optional<Entry> before = readEntry(metaPath);
    entry.body = body;
    // The order is rename, write the entry, delete the old body. Stopping at any point leaves at
    // worst a body without an entry, which trimLocked() later removes. If the entry cannot be
    // written, the rename is undone.
    if (!writeEntry(metaPath, entry)) {
        QFile::rename(body, bodyFile);
        return false;
    }
    if (before && before->body != body)
        QFile::remove(before->body);
    // A running estimate between counts: it adds the body's size only, and trimLocked() replaces
    // it with a figure taken from the folder. A negative value means nothing has been counted yet
    // and forces a count now.
    if (m_held >= 0)
        m_held += entry.size;
    if (m_held < 0 || m_held > m_maxBytes || ++m_keptSinceCount >= kKeepsBetweenCounts)
        trimLocked(key);
    return true;
}

// For a "not modified" answer: the body stays and only its entry changes. Empty validators leave
// the old ones in place, so the next conditional request still has something to send. Rewriting
// the entry also renews its last-used time.
void PictureCache::refresh(const QUrl &url, const QDateTime &freshUntil, const QByteArray &etag,
                           const QByteArray &lastModified)
{
    QMutexLocker lock(&m_mutex);
    const QString metaPath = metaPathOf(keyOf(url));
    std::optional<Entry> entry = readEntry(metaPath);
    if (!entry || entry->url.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment))
        return;
    entry->freshUntil = freshUntil;
    if (!etag.isEmpty())
        entry->etag = etag;
    if (!lastModified.isEmpty())
        entry->lastModified = lastModified;
    writeEntry(metaPath, *entry);
}

void PictureCache::remove(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    const QString key = keyOf(url);
    QFile::remove(metaPathOf(key));
    const QDir dir(m_folder);
    // The pattern takes every body stored under this key, including one whose entry was never
    // written.
    for (const QString &name : dir.entryList({key + QStringLiteral("-*.pic")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}

bool PictureCache::clear()
{
    QMutexLocker lock(&m_mutex);
    // Makes keep() refuse loads that took their generation before this point, so they cannot bring
    // a picture back after the clearing.
    ++m_generation;
    bool all = true;
    const QDir dir(m_folder);
    // remove() stands before `&& all` so that one file that cannot be deleted does not stop the
    // rest from being tried; the result is then false.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        all = QFile::remove(dir.filePath(name)) && all;
    m_held = 0;
    m_keptSinceCount = 0;
    return all;
}

// Counts the folder afresh, removes leftovers, then deletes the least recently used pictures until
// the total fits. The caller must hold the mutex. `keepKey`, the picture just stored, is counted
// but spared, even if it alone exceeds the limit.
void PictureCache::trimLocked(const QString &keepKey)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Kept
    {
        QDateTime used;
        QDateTime written;
        qint64 bytes = 0;
        QStringList files;
    };
    std::map<QString, Kept> byKey;
    qint64 total = 0;
    const QDir dir(m_folder);
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = f.fileName();
        // Names are sorted by length: 64 key digits plus ".meta" make 69, and a body has "-" right
        // after the key.
        const QString key = name.left(64);
        const bool meta = name.size() == 69 && name.endsWith(QLatin1String(".meta"));
        const bool body = name.size() > 65 && name.at(64) == u'-' && name.endsWith(QLatin1String(".pic"));
        if (!meta && !body) {
            // A body still arriving, or one a process left when it ended.
            if (f.lastModified().toUTC().secsTo(now) > kLeftoverSeconds && QFile::remove(f.absoluteFilePath()))
                continue;
            total += f.size();
            continue;
        }
        Kept &k = byKey[key];
        k.bytes += f.size();
        k.files << f.absoluteFilePath();
        k.written = std::max(k.written, f.lastModified().toUTC());
        // Only the entry's time counts as use, so `used` stays invalid for a key that has no
        // entry.
        if (meta)
            k.used = f.lastModified().toUTC();
        total += f.size();
    }
    std::vector<std::pair<QDateTime, QString>> order;
    for (auto &[key, kept] : byKey) {
        // A body without its entry is never shown: it goes once it is old enough not to be one
        // another copy of the client is keeping right now.
        if (!kept.used.isValid()) {
            if (key != keepKey && kept.written.secsTo(now) > kOrphanSeconds) {
                for (const QString &file : kept.files)
                    QFile::remove(file);
                total -= kept.bytes;
            }
            continue;
        }
        if (key != keepKey)
            order.emplace_back(kept.used, key);
    }
    // Oldest use first. With a limit of 100 MB, a total of 130 and oldest pictures of 20 and 15,
    // both go and the loop stops at 95.
    std::sort(order.begin(), order.end());
    for (const auto &[used, key] : order) {
        if (total <= m_maxBytes)
            break;
        const Kept &kept = byKey[key];
        for (const QString &file : kept.files)
            QFile::remove(file);
        total -= kept.bytes;
    }
    m_held = total;
    m_keptSinceCount = 0;
}

} // namespace orvel

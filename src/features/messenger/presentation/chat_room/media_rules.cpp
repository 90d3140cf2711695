/*
 * Turns raw file, time and sound values into what a chat room draws, and decides which addresses
 * may be fetched. The functions take plain values and can be called in any order; the two address
 * checks at the end ask the shared MediaHosts instance, so their answers depend on its state. For
 * a voice note, the bars come from recorded samples or from a hash of its address, and the played
 * share then marks how many of them are filled.
 */
#include "media_rules.h"
#include "core/utils/openable_files.h"

#include "core/api/media_hosts.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace orvel::media {

DocumentType documentType(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only the last extension counts: "Plan.final.PDF" gives "pdf", while "a.tar.gz" gives "gz",
    // which is in no row and gets the general file icon.
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    struct Row
    {
        std::initializer_list<const char *> exts;
        const char *icon;
        QRgb color;
    };
    static const Row rows[] = {
        {{"pdf"}, "picture_as_pdf", 0xFFE53935},
        {{"doc", "docx"}, "description", 0xFF1565C0},
        {{"xls", "xlsx"}, "table_chart", 0xFF2E7D32},
        {{"ppt", "pptx"}, "slideshow", 0xFFEF6C00},
        {{"zip", "rar", "7z"}, "folder_zip", 0xFF6A1B9A},
        {{"mp3", "wav", "ogg"}, "audio_file", 0xFF00838F},
    };
    for (const Row &row : rows) {
        for (const char *e : row.exts) {
            if (ext == QLatin1String(e))
                return {QString::fromLatin1(row.icon), QColor::fromRgba(row.color)};
        }
    }
    return {QStringLiteral("insert_drive_file"), QColor::fromRgba(0xFF455A64)};
}

QString sizeLabel(std::optional<qint64> bytes)
{
    // An unknown size gives an empty label, while a known 0 gives "0 KB". 1536 bytes are 1.5 KB
    // and round to "2 KB"; 1572864 bytes give "1.5 MB".
    if (!bytes)
        return {};
    const double k = double(*bytes) / 1024.0;
    if (k >= 1024)
        return QString::number(k / 1024.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(qint64(std::llround(k))) + QStringLiteral(" KB");
}

std::optional<qint64> expectedSize(std::optional<qint64> fileSize)
{
    // 0, or -1 from the message list, says nothing about the file.
    return fileSize && *fileSize > 0 ? fileSize : std::nullopt;
}

QString formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    // 3725000 ms are 3725 s: h = 1, m = 62 % 60 = 2, s = 5, shown as "1:02:05". formatClock shows
    // the same length as "62:05".
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString ms2 = QStringLiteral("%1:%2").arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    return h == 0 ? ms2 : QString::number(h) + u':' + ms2;
}

QString formatClock(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QChar(u'0'));
}

double playedShare(qint64 positionMs, qint64 durationMs)
{
    if (durationMs < 1)
        return 0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

double amplitudeFromDbfs(double dbfs)
{
    // std::clamp would let NaN through, so it is turned into silence first. A level of -22.5 dBFS
    // gives 0.5.
    if (std::isnan(dbfs))
        return 0;
    return std::clamp((dbfs + 45.0) / 45.0, 0.0, 1.0);
}

QList<double> recordedWaveform(const QList<double> &samples)
{
    constexpr int kBars = 28;
    const qsizetype n = samples.size();
    if (n <= kBars)
        return samples;
    QList<double> bars;
    bars.reserve(kBars);
    const double a = double(n) / kBars;
    for (int i = 0; i < kBars; ++i) {
        // With 70 samples a is 2.5: bar 0 covers samples 0 to 2 and bar 1 covers 2 to 4, so
        // neighbours may share a sample and none is skipped. The clamp keeps at least one sample
        // in a span and stops rounding from running past the end.
        const qsizetype s = qsizetype(std::floor(i * a));
        const qsizetype e = std::clamp<qsizetype>(qsizetype(std::ceil((i + 1) * a)), s + 1, n);
        double peak = 0;
        for (qsizetype j = s; j < e; ++j) {
            if (!std::isnan(samples[j]))
                peak = std::max(peak, samples[j]);
        }
        bars << peak;
    }
    return bars;
}

quint32 oneAtATimeHash(const QString &text)
{
    quint32 h = 0;
    for (const char c : text.toUtf8()) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash between platforms.
        h += quint8(c);
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

QList<double> placeholderWaveform(const QString &url)
{
    quint64 seed = oneAtATimeHash(url);
    QList<double> bars;
    bars.reserve(28);
    for (int i = 0; i < 28; ++i) {
        seed = (seed * 1664525ULL + 1013904223ULL) % (1ULL << 31);
        // The low byte of the seed sets the height: 0 gives 0.15, so a bar stays visible, and 255
        // gives 1.
        bars << 0.15 + 0.85 * double(seed % 256) / 255.0;
    }
    return bars;
}

bool barPlayed(int index, int count, double progress)
{
    // With 28 bars at progress 0.5, index 14 is exactly 0.5 and counts as played. The count test
    // also prevents a division by zero.
    return count > 0 && double(index) / double(count) <= progress;
}

QString extensionOf(const QString &url, const QString &fallback)
{
    // Taking the path first drops the query and fragment, and the last segment keeps a dot in a
    // folder name from counting: "/v1.2/photo.JPG?w=2" gives "jpg", "/v1.2/photo" the fallback.
    const QString path = QUrl(url).path();
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0)
        return fallback;
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString ext = segment.mid(dot + 1);
    return ok.match(ext).hasMatch() ? ext.toLower() : fallback;
}

bool isLaunchable(const QString &fileName)
{
    return opensDirectly(fileName);
}

bool isFetchable(const QString &url)
{
    // Everything but an outright refusal passes here, so this must not stand in for
    // loadsWithoutClick when loading starts by itself.
    return MediaHosts::instance().access(QUrl(url)) != MediaHosts::Access::Refused;
}

bool loadsWithoutClick(const QString &url)
{
    return MediaHosts::instance().mayLoad(QUrl(url));
}

} // namespace orvel::media

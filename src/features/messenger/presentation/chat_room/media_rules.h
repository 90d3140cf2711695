#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace orvel::media {

// A document's look by the extension of its name (after the last ".", any case).
struct DocumentType
{
    QString icon;
    QColor color;
};
DocumentType documentType(const QString &fileName);

// "", "<k> KB" (whole) or "<m.m> MB".
QString sizeLabel(std::optional<qint64> bytes);
// The size a message gives for its file as the size to fetch (UrlFileCache's expectedBytes);
// none when it gives none or 0.
std::optional<qint64> expectedSize(std::optional<qint64> fileSize);
// "mm:ss", or "h:mm:ss" from an hour on (the video player).
QString formatDuration(qint64 ms);
// "m:ss", minutes unpadded (voice notes and recordings).
QString formatClock(qint64 ms);
// Played share 0..1; 0 while the length is under 1 ms.
double playedShare(qint64 positionMs, qint64 durationMs);

// The recorder's level in dBFS as 0..1: -45 dB or quieter is 0, full scale 1.
double amplitudeFromDbfs(double dbfs);
// At most 28 bars of a recording sampled every 120 ms; longer ones keep each span's peak.
QList<double> recordedWaveform(const QList<double> &samples);
// Jenkins' one-at-a-time hash of the UTF-8 text: the same on every run.
quint32 oneAtATimeHash(const QString &text);
// 28 bars in 0.15..1 for a note sent without a waveform, the same for the same address.
QList<double> placeholderWaveform(const QString &url);
// Bar `index` of `count` is drawn as played at `progress` (the first one already at 0).
bool barPlayed(int index, int count, double progress);

// The extension of an address's last path segment, [A-Za-z0-9]{1,5}; `fallback` otherwise.
QString extensionOf(const QString &url, const QString &fallback);
// Only plain documents and media are launched from a chat; for anything else the folder is
// shown instead.
bool isLaunchable(const QString &fileName);
// Only http and https addresses without credentials, never on this machine or the local
// network, are fetched or played (after a click on the item).
bool isFetchable(const QString &url);
// Fetched without a click: only the service's own file and media hosts, or an address the user
// already clicked (MediaHosts).
bool loadsWithoutClick(const QString &url);

} // namespace orvel::media

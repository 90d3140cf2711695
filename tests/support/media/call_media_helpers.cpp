/*
 * Synthetic media for call tests: timers drive a sine microphone, a moving colour ramp and a mock
 * screen, and a filter measures how much of a pitch a recording holds. The sources emit from a
 * timer's timeout, so they need a running event loop and stay silent until start(). stop() only
 * halts the timer, so a later start() carries on from the same phase or frame number. The token
 * helpers post a join request and block in a nested event loop until the reply finishes.
 */
#include "support/media/call_media_helpers.h"

#include "core/utils/json.h"
#include "core/utils/url_path.h"
#include "support/stand_in.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <cmath>

namespace orvel::test {

ToneSource::ToneSource(double hz) : m_hz(hz)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kCallFrameMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        QByteArray pcm(kCallFrameBytes, Qt::Uninitialized);
        auto *s = reinterpret_cast<qint16 *>(pcm.data());
        // m_phase counts samples across frames, so the wave runs on without a jump where one frame
        // ends and the next begins.
        for (int i = 0; i < kCallFrameBytes / 2; ++i, ++m_phase)
            s[i] = qint16(8000 * std::sin(2 * M_PI * m_hz * double(m_phase) / kCallSampleRate));
        emit frame(pcm);
    });
}

PatternCamera::PatternCamera(QSize size, int blue) : m_size(size), m_blue(blue)
{
    m_timer.setInterval(kCameraFrameIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this,
                     [this] { emit frame(cameraJpeg(pattern(m_frame++))); });
}

// The picture depends only on n, the size and the blue value, so a test can rebuild it for
// comparison. The ramp moves 8 levels a frame and repeats after 32 frames, since 32 * 8 = 256.
QImage PatternCamera::pattern(int n) const
{
    QImage image(m_size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + n * 8) % 256, (y * 2) % 256, m_blue);
    }
    return image;
}

PatternScreen::PatternScreen()
{
    m_timer.setInterval(kCameraFrameIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this,
                     [this] { emit frame(cameraJpeg(pattern(m_frame++))); });
}

QImage PatternScreen::pattern(int n) const
{
    QImage image(kCameraMaxWidth, kCameraMaxHeight, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0xEC, 0xF2));
    QPainter p(&image);
    // A window with a title strip and lines of "text".
    const QRect window(60, 40, 520, 280);
    p.fillRect(window, Qt::white);
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 28)), QColor(0x33, 0x55, 0x99));
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(window.left() + 24, window.top() + 52 + i * 28, 300 + (i * 53) % 160, 10),
                   QColor(0x9A, 0xA4, 0xB5));
    // The moving part: a bar sweeping across the window.
    const int x = window.left() + (n * 12) % window.width();
    // The bar moves 12 pixels a frame and wraps at the window's width: n = 44 gives 528 % 520 = 8,
    // so x is 68.
    p.fillRect(QRect(x, window.top() + 28, 16, window.height() - 28), QColor(0xF5, 0x9E, 0x0B));
    return image;
}

double toneShare(const QByteArray &pcm, double hz)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const int n = int(pcm.size() / 2);
    if (n == 0)
        return 0;
    const double w = 2 * M_PI * hz / kCallSampleRate;
    double s1 = 0, s2 = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(s[i]) * s[i];
    }
    // A pure tone of amplitude A gives a power near (A * n / 2)^2 and a total near A^2 * n / 2, so
    // dividing by total * n / 2 yields about 1. Silence has a total of 0 and returns 0 instead of
    // dividing by it.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return total > 0 ? power / (total * n / 2) : 0;
}

QString requestHubToken(const QUrl &base, const QString &bearer, const QString &room)
{
    QNetworkAccessManager nam;
    QUrl url = base;
    // TolerantMode keeps percent escapes in the segment as escapes; the default mode would take
    // each percent sign literally.
    url.setPath(QStringLiteral("/voice/rooms/") + pathSegment(room) + QStringLiteral("/join"),
                QUrl::TolerantMode);
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QNetworkReply *reply = nam.post(req, QByteArray("{}"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The HTTP status is not looked at: an answer that does not parse or holds no token gives an
    // empty string.
    const auto body = parseJson(reply->readAll());
    reply->deleteLater();
    return body ? stringAt(*body, "token").value_or(QString()) : QString();
}

QString joinToken(StandIn &standIn, const QString &userId, const QString &room)
{
    return requestHubToken(standIn.baseUrl(0), standIn.issueToken(0, userId), room);
}

} // namespace orvel::test

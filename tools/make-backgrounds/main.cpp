// Paints the six abstract chat wallpapers ("bg_1" … "bg_6"): a diagonal gradient with soft
// glowing blobs and a few faint waves, each from a fixed seed so a rerun gives the same
// pictures. Writes <id>.jpg (1600 px wide) and <id>_thumb.jpg (320 px wide).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cstdio>

namespace {

struct Scheme
{
    QColor from;
    QColor to;
    QColor blobs[3];
};

const Scheme kSchemes[6] = {
    {QColor(0x0F172A), QColor(0x1E3A8A), {QColor(0x38BDF8), QColor(0x6366F1), QColor(0x22D3EE)}},
    {QColor(0x3B0764), QColor(0xBE185D), {QColor(0xF472B6), QColor(0xA855F7), QColor(0xFB923C)}},
    {QColor(0x064E3B), QColor(0x0E7490), {QColor(0x34D399), QColor(0x2DD4BF), QColor(0xA3E635)}},
    {QColor(0x7C2D12), QColor(0xF59E0B), {QColor(0xFDE68A), QColor(0xF97316), QColor(0xEF4444)}},
    {QColor(0x111827), QColor(0x374151), {QColor(0x9CA3AF), QColor(0x60A5FA), QColor(0xC084FC)}},
    {QColor(0xE0F2FE), QColor(0xFCE7F3), {QColor(0x93C5FD), QColor(0xF9A8D4), QColor(0xC4B5FD)}},
};

QImage paint(int index, int width, int height)
{
    // The index is not checked, so callers must pass 0 to 5.
    const Scheme &s = kSchemes[index];
    // Seeds run from 1000 to 1005. Every blob and wave draws from this one generator in turn, so
    // adding, removing or reordering a draw changes everything painted after it.
    QRandomGenerator random(quint32(1000 + index));
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, width, height);
    base.setColorAt(0, s.from);
    base.setColorAt(1, s.to);
    p.fillRect(image.rect(), base);

    for (int i = 0; i < 7; ++i) {
        const QPointF centre(random.bounded(width), random.bounded(height));
        // The radius is 0.18 to just under 0.43 of the width, so 288 to 688 px at 1600.
        const double radius = width * (0.18 + random.bounded(0.25));
        // Seven blobs share three colours: the first is used for i = 0, 3 and 6, the others twice
        // each.
        QColor inner = s.blobs[i % 3];
        inner.setAlphaF(0.55f);
        // Only the alpha differs from the inner colour, so the glow fades out in its own hue and
        // leaves no visible rim at the ellipse's edge.
        QColor outer = inner;
        outer.setAlphaF(0.0f);
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, radius, radius);
    }

    for (int i = 0; i < 5; ++i) {
        QPainterPath wave;
        // At height 2400 the baselines start at 360, 768, 1176, 1584 and 1992, each shifted down
        // by less than 40 px.
        const double y0 = height * (0.15 + 0.17 * i) + random.bounded(40.0);
        wave.moveTo(-20, y0);
        const double amplitude = height * (0.04 + random.bounded(0.05));
        for (int k = 0; k < 4; ++k) {
            const double x = width * (k + 1) / 4.0;
            // Each quarter-width segment bends up, then down. Its end lies 0.3 of the amplitude
            // above the baseline for even k and below it for odd k.
            wave.cubicTo(x - width / 6.0, y0 - amplitude, x - width / 12.0, y0 + amplitude, x,
                         y0 + (k % 2 ? amplitude : -amplitude) * 0.3);
        }
        QColor line(255, 255, 255);
        line.setAlphaF(0.07f);
        p.setPen(QPen(line, width / 400.0));
        // Without this the last blob's gradient would still be set and would fill the wave.
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QStringLiteral("assets/backgrounds");
    // The result is ignored because a missing folder makes the first save fail.
    QDir().mkpath(dir);
    for (int i = 0; i < 6; ++i) {
        const QImage full = paint(i, 1600, 2400);
        const QString id = QStringLiteral("bg_%1").arg(i + 1);
        // The thumbnail is scaled from the finished picture, giving 320 x 480. The first failure
        // ends the run, and files already written stay.
        if (!full.save(dir + u'/' + id + QStringLiteral(".jpg"), "JPG", 82) ||
            !full.scaledToWidth(320, Qt::SmoothTransformation)
                 .save(dir + u'/' + id + QStringLiteral("_thumb.jpg"), "JPG", 85)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(id));
            return 1;
        }
    }
    return 0;
}

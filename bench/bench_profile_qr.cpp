// The QR scanner's decode of one camera frame (1280x720), with a profile code in it and
// without one; the figure sets how often the scanner decodes (see README.md).
#include "features/profile/presentation/qr/qr_codes.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage frame(bool withCode)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(90, 96, 104));
    if (withCode) {
        const QImage code = orvel::qrCodeImage(QStringLiteral("orvelid://user/6f1c2a9e-user"), 6);
        QPainter painter(&image);
        painter.drawImage((1280 - code.width()) / 2, (720 - code.height()) / 2, code);
    }
    return image;
}

void decodeFrame(benchmark::State &state)
{
    const QImage image = frame(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::decodeQrCodes(image));
}
BENCHMARK(decodeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

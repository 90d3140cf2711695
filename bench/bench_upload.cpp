// Upload figures: a 20 MB file through the chunked protocol (four parts) to the local stand-in,
// with progress callbacks, and how much the client's heap grows at most while it runs (sampled
// every millisecond and at each progress call).
// Run by hand from a build with tests: build/bench/bench_upload
#include "features/messenger/data/chunked_upload_service.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

using namespace orvel;
using namespace orvel::test;

namespace {

// Heap bytes in use (arena and mmapped blocks). The resident size cannot show the peak:
// freed buffers stay resident and are reused.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 13);
    for (qint64 written = 0; written < size; written += block.size())
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr qint64 kSize = 20 * 1024 * 1024;
    constexpr int kRuns = 5;
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    TokenVault vault;
    StackTimes times;
    times.connectMs = 10000;
    times.receiveMs = 30000;
    ApiStack api({standIn.baseUrl(0).toString()}, vault.service, nullptr, {}, times);
    const QString path = vault.dir.file(QStringLiteral("video.mp4"));
    const QString smallPath = vault.dir.file(QStringLiteral("photo.jpg"));
    if (!writeFile(path, kSize) || !writeFile(smallPath, ChunkedUploadService::kPartSize - 1)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    // The last run sends a file one byte below a part: the single request, streamed.
    for (int run = 1; run <= kRuns + 1; ++run) {
        const bool single = run > kRuns;
        standIn.reset(0);
        const qint64 base = heapInUse();
        qint64 peak = base;
        int progressCalls = 0;
        QElapsedTimer timer;
        timer.start();
        auto outcome = start(ChunkedUploadService::upload(
            *api.dio, nullptr, QStringLiteral("video.mp4"), single ? smallPath : path, [&](double) {
                ++progressCalls;
                peak = std::max(peak, heapInUse());
            }));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            peak = std::max(peak, heapInUse());
            if (outcome->done)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        const qint64 ms = timer.elapsed();
        if (!outcome->value) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(outcome->otherError));
            return 1;
        }
        const double mb = single ? 5.0 : 20.0;
        std::printf("%s: %.0f MB in %lld ms (%.1f MB/s), %d progress calls, "
                    "peak heap growth %.1f MB (one part is 5.0 MB)\n",
                    single ? "single request" : qPrintable(QStringLiteral("run %1").arg(run)), mb,
                    qlonglong(ms), mb * 1000.0 / double(std::max<qint64>(ms, 1)), progressCalls,
                    double(peak - base) / (1024.0 * 1024.0));
    }
    return 0;
}

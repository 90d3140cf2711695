// File cache figures: a 50 MB file fetched from the local stand-in through UrlFileCache (with
// and without Content-Length), and how much the client's heap grows at most while it runs
// (sampled at each progress call): the body is streamed to disk, so it stays flat.
// Run by hand from a build with tests: build/bench/bench_file_cache
#include "core/media/url_file_cache.h"
#include "unit/api/http_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

using namespace orvel;
using namespace orvel::test;

namespace {

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr qint64 kSize = 50 * 1024 * 1024;
    StandIn standIn(1);
    if (!standIn.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    for (const bool noLength : {false, true}) {
        for (int run = 1; run <= 3; ++run) {
            standIn.reset(0);
            const auto stored = standIn.call(0, "POST", QStringLiteral("/__control/media/file"),
                                             Json{{"name", "big.bin"}, {"size", kSize}, {"noLength", noLength}});
            const QString url = QString::fromStdString(stored.body.value("url", ""));
            QTemporaryDir dir;
            UrlFileCache cache(dir.filePath(QStringLiteral("c")));
            const qint64 base = heapInUse();
            qint64 peak = base;
            QElapsedTimer timer;
            timer.start();
            QString path;
            QString error;
            bool done = false;
            auto run1 = [&]() -> QCoro::Task<> {
                try {
                    UrlFileCache::Progress progress = [&](qint64, qint64) { peak = std::max(peak, heapInUse()); };
                    path = co_await cache.file(url, std::move(progress));
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
                done = true;
            };
            auto task = run1();
            QEventLoop loop;
            while (!done)
                loop.processEvents(QEventLoop::WaitForMoreEvents);
            if (!error.isEmpty() || QFileInfo(path).size() != kSize) {
                std::fprintf(stderr, "fetch failed: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("%s run %d: %lld ms, peak heap growth %lld KB\n",
                        noLength ? "chunked" : "with length", run, qint64(timer.elapsed()),
                        (peak - base) / 1024);
        }
    }
    return 0;
}

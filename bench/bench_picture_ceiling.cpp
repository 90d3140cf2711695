// A chat showing a picture whose body never ends, in the whole client signed in against the
// local stand-in (which serves the picture from the media host the client trusts): a PNG head
// and then zeros without end, once without a length and once announcing 1,000,000,000,000
// bytes. For each: how long until the fetch stopped (the picture shows its failure look), the
// resident memory's high-water mark above where it stood before the picture came, the
// resident memory after, and the most the picture folder held meanwhile, beside the ceiling
// of one picture. Not a Google Benchmark; runs in the test build:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/bench_picture_ceiling [runs]
//
// Each figure prints per run and as the median of the runs (default 3).
#include "core/media/picture_cache.h"
#include "core/utils/json.h"
#include "support/quick_find.h"
#include "unit/chat_room/hostile_room.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace {

int g_runs = 3;
std::map<std::string, std::vector<double>> g_figures;

void note(const std::string &name, double value)
{
    g_figures[name].push_back(value);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The high-water mark starts again from what is resident now.
void resetHighWater()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

qint64 bytesIn(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

class BenchPictureCeiling : public QObject
{
    Q_OBJECT
    StandIn m_standIn;

    void endlessPicture(const char *name, bool announced)
    {
        for (int run = 0; run < g_runs; ++run) {
            m_standIn.reset(0);
            HostileRoom room(m_standIn);
            room.seed();
            room.startSignedIn();
            room.openRoom(QStringLiteral("dm-1-4"));
            if (QTest::currentTestFailed())
                return;
            QImage head(64, 64, QImage::Format_RGB32);
            head.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            head.save(&buffer, "PNG");
            Json file{{"name", "endless.png"}, {"base64", png.left(100).toBase64().toStdString()},
                      {"contentType", "image/png"}, {"endless", true}};
            if (announced)
                file["announce"] = 1000000000000LL;
            const QString url = QString::fromStdString(
                m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), file).body.value("url", ""));
            Json message = pushedMessage("endless-1", QString());
            message["fileUrl"] = toStd(url);
            message["fileName"] = "endless.png";
            message["fileType"] = "image";
            const QString folder = PictureCache::defaultDirectory();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const qint64 before = statusKiB("VmRSS");
            resetHighWater();
            qint64 diskPeak = 0;
            QTimer disk;
            connect(&disk, &QTimer::timeout, &disk, [&] { diskPeak = std::max(diskPeak, bytesIn(folder)); });
            disk.start(20);
            QElapsedTimer clock;
            clock.start();
            room.push(message);
            // Image.Error: the fetch stopped and the picture shows its failure look.
            QVERIFY2(waitFor([&] {
                         QQuickItem *picture = shownWithin(room.ui.find(QStringLiteral("message_endless-1")),
                                                           QStringLiteral("messageImage"));
                         return picture && picture->property("pictureStatus").toInt() == 3;
                     }, 120000),
                     name);
            const double stoppedMs = double(clock.nsecsElapsed()) / 1e6;
            const qint64 highWater = statusKiB("VmHWM");
            disk.stop();
            waitFor([&] { return clock.elapsed() > stoppedMs + 1000; }, 5000);
            const qint64 after = statusKiB("VmRSS");
            const double ceilingMiB = double(PictureCache::kMaxPictureBytes) / 1048576.0;
            std::printf("%s: stopped after %.0f ms; resident high-water +%.1f MiB above %.1f MiB "
                        "(ceiling %.0f MiB), after +%.1f MiB; picture folder at most %.1f MiB\n",
                        name, stoppedMs, double(highWater - before) / 1024.0, double(before) / 1024.0,
                        ceilingMiB, double(after - before) / 1024.0, double(diskPeak) / 1048576.0);
            std::fflush(stdout);
            note(std::string(name) + ": stopped after, ms", stoppedMs);
            note(std::string(name) + ": resident high-water above the start, MiB", double(highWater - before) / 1024.0);
            note(std::string(name) + ": resident after, above the start, MiB", double(after - before) / 1024.0);
            note(std::string(name) + ": picture folder at most, MiB", double(diskPeak) / 1048576.0);
        }
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }

    void endlessWithoutLength() { endlessPicture("endless picture, no length", false); }
    void endlessAnnouncingATerabyte() { endlessPicture("endless picture, 10^12 bytes announced", true); }

    void cleanupTestCase()
    {
        std::printf("medians of %d runs:\n", g_runs);
        for (auto &[name, values] : g_figures) {
            std::sort(values.begin(), values.end());
            std::printf("  %-72s %8.1f  (%.1f .. %.1f)\n", name.c_str(), values[values.size() / 2],
                        values.front(), values.back());
        }
        std::fflush(stdout);
    }
};

int main(int argc, char *argv[])
{
    // The pictures land in a cache folder of this run's own.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QGuiApplication app(argc, argv);
    if (argc > 1)
        g_runs = std::max(1, std::atoi(argv[1]));
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    BenchPictureCeiling bench;
    char *args[] = {argv[0]};
    return QTest::qExec(&bench, 1, args);
}

#include "bench_picture_ceiling.moc"

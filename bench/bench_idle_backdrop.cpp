// CPU of an idle page outside the shell (the sign-in screen's frame): the drifting colour
// backdrop, the glass card that blurs it and the window strip, in a 1280 x 800 window with
// nothing else moving. Prints the process's CPU time over the measured period as a share of
// one core. Run it under a display (Xvfb) with the renderer to measure, e.g.:
//
//     QT_QUICK_BACKEND=software xvfb-run -a build/bench/bench_idle_backdrop 20
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(OrvelId_ThemePlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_UiPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char *const kScene = R"(
import QtQuick
import QtQuick.Controls
import OrvelId.Ui

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    DesktopAdaptiveScaffold {
        anchors.fill: parent
        Item { implicitWidth: 400; implicitHeight: 420 }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(kScene);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    window->requestActivate();

    // Settle for 3 s (first frames, fonts), then measure.
    double start = 0;
    QTimer::singleShot(3000, [&] { start = cpuSeconds(); });
    QTimer::singleShot(3000 + seconds * 1000, [&] {
        const double used = cpuSeconds() - start;
        std::printf("renderer=%s active=%s cpu=%.1f%% of one core over %d s\n",
                    qPrintable(window->rendererInterface()->graphicsApi() ==
                                       QSGRendererInterface::Software
                                   ? QStringLiteral("software")
                                   : QStringLiteral("opengl")),
                    window->isActive() ? "yes" : "no", 100.0 * used / seconds, seconds);
        app.quit();
    });
    return app.exec();
}

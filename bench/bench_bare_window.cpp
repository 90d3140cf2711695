// The floor the client's first window is compared with: a bare Qt Quick window (Material
// style, 1280 x 800, one line of text) that writes the same first-frame marker into HOME as
// the client (".orvelid_first_frame", the local time of its first frame to the millisecond)
// and then stays open until it is ended. scripts/first-frame-timing.sh starts it beside the
// client for the time to the first frame and the memory resident after it.
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSaveFile>

namespace {

const char *const kScene = R"(
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    Label {
        anchors.centerIn: parent
        text: "Sign in"
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(kScene);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            QSaveFile marker(QDir::homePath() + QStringLiteral("/.orvelid_first_frame"));
            if (marker.open(QIODevice::WriteOnly)) {
                marker.write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8());
                marker.commit();
            }
        },
        Qt::SingleShotConnection);
    return app.exec();
}

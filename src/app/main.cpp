#include "app/app_options.h"
#include "app/disk_space_check.h"
#include "core/modules/service_registry.h"
#include "app/startup.h"
#include "core/desktop/window_manager.h"
#include "core/theme/app_fonts.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/second_copy.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/private_files.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QThread>
#include <algorithm>
#include <memory>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/stat.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_DesktopPlugin)

using namespace Qt::Literals::StringLiterals;

namespace {

// How long a second copy waits for the running one to take its link before it gives up.
constexpr qint64 kHandOverPatienceMs = 10000;

// Before the application object: the window system's GL set-up reads the renderer's switches
// when that is made. Too little room turns the renderer's disk caches off for this run.
std::optional<orvel::DiskSpaceCheck::Low> checkDiskSpace(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const orvel::AppOptions options = orvel::AppOptions::parse(arguments);
    if (!options.error.isEmpty())
        return std::nullopt;
    const auto environment = [](const char *name) { return qEnvironmentVariable(name); };
    const QStringList places = orvel::DiskSpaceCheck::places(
        options.resolveDataDir(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), environment);
    const std::optional<orvel::DiskSpaceCheck::Low> low =
        orvel::DiskSpaceCheck::lowest(places, &orvel::DiskSpaceCheck::freeBytesOf);
    if (low) {
        orvel::DiskSpaceCheck::turnOffRendererCaches();
        qWarning().noquote() << u"[main] %1 bytes free at %2: the renderer's disk caches are off "
                                "for this run"_s.arg(low->freeBytes).arg(low->path);
    }
    return low;
}

} // namespace

int main(int argc, char *argv[])
{
    // Everything the client writes (tokens, keys, caches) is private to the user.
    ::umask(0077);

    // Set first: they name the directories the free-space check reads.
    QApplication::setApplicationName(u"Orvel ID"_s);
    QApplication::setOrganizationName(u"Orvel"_s);
    const std::optional<orvel::DiskSpaceCheck::Low> lowDisk = checkDiskSpace(argc, argv);
    QApplication app(argc, argv);
    // Closing the window may only hide it to the tray; quitting is always explicit.
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(u"Material"_s);
    orvel::installAppFonts();

    const orvel::AppOptions options = orvel::AppOptions::parse(app.arguments());
    if (!options.error.isEmpty()) {
        qCritical().noquote() << options.error;
        return 2;
    }

    // One running copy per data directory. The copy that holds the directory's lock runs
    // and listens; any other hands its link over (or just brings the running one forward) and
    // ends. It never goes on without the lock: two copies on one directory would both write
    // the same database.
    const std::optional<QString> startLink =
        orvel::AppLinksSource::startLinkFromArguments(app.arguments());
    // Files to send go over as one line of absolute paths (as many as fit) instead of a link.
    QString handOverLine = startLink.value_or(QString());
    if (!options.sharedFiles.isEmpty()) {
        QStringList paths;
        for (const QString &f : options.sharedFiles)
            paths << (QUrl(f).isLocalFile() ? QUrl(f).toLocalFile() : QFileInfo(f).absoluteFilePath());
        handOverLine = orvel::ShareIntentService::handOverLine(paths);
        while (handOverLine.toUtf8().size() > orvel::SecondCopyChannel::kMaxLineBytes) {
            paths.removeLast();
            handOverLine = orvel::ShareIntentService::handOverLine(paths);
        }
    }
    const QString dataDir = options.resolveDataDir();
    // A directory that cannot be made is reported by start-up, which cannot open the store.
    orvel::ensurePrivateDir(dataDir);
    orvel::DataDirLock lock(dataDir);
    const QString channelName = orvel::SecondCopyChannel::serverName(dataDir);
    if (!lock.tryLock() && lock.heldElsewhere()) {
        // The running copy may still be starting (not yet listening): ask again for a while,
        // and take over when it ends meanwhile. Once it took the line, the line is not sent
        // again (it would open twice); an answer is awaited for the rest of the time.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int left = int(std::max<qint64>(1, kHandOverPatienceMs - waited.elapsed()));
            const auto handed =
                orvel::SecondCopyChannel::handOver(channelName, handOverLine, left);
            if (handed == orvel::SecondCopyChannel::HandOver::Delivered)
                return 0;
            if (handed != orvel::SecondCopyChannel::HandOver::Failed &&
                (lock.tryLock() || !lock.heldElsewhere()))
                break;
            if (handed == orvel::SecondCopyChannel::HandOver::Failed ||
                waited.elapsed() > kHandOverPatienceMs) {
                qCritical().noquote()
                    << "[main] another copy uses " + dataDir +
                           " and does not answer; not starting a second one";
                return 1;
            }
            QThread::msleep(100);
        }
    }
    // Without the lock the directory cannot take files at all: start-up opens nothing there
    // and shows why.
    std::unique_ptr<orvel::SecondCopyChannel> channel;
    if (lock.isLocked()) {
        channel = std::make_unique<orvel::SecondCopyChannel>(channelName);
        if (!channel->listen())
            qWarning().noquote() << "[main] links from other copies cannot arrive: "
                                    "the channel cannot listen";
    } else {
        qWarning().noquote() << "[main] the data directory cannot be locked: " + dataDir;
    }
    orvel::AppLinksSource &links = orvel::AppLinksSource::instance();
    links.setStartLink(startLink);
    orvel::ShareIntentService::instance().receive(options.sharedFiles);

    int rc = 0;
    {
        orvel::StartupPlatform platform;
        if (lowDisk)
            platform.lowDiskFreeBytes = lowDisk->freeBytes;
        orvel::Startup startup(options, std::move(platform), orvel::sl());
        const auto bringForward = [&startup] {
            // The window manager also restores a window minimised or hidden to the tray.
            if (orvel::WindowManager *manager = orvel::WindowManager::current()) {
                manager->showAndFocus();
            } else if (QQuickWindow *window = startup.window()) {
                window->show();
                window->raise();
                window->requestActivate();
            }
        };
        if (channel) {
            QObject::connect(channel.get(), &orvel::SecondCopyChannel::lineReceived, &links,
                             [&links, bringForward](const QString &line) {
                                 bringForward();
                                 orvel::deliverHandedOverLine(line, links);
                             });
            QObject::connect(channel.get(), &orvel::SecondCopyChannel::activationRequested,
                             &startup, bringForward);
        }
        startup.start();
        rc = app.exec();
    }
    // Start-up released the registry's services; the rest goes with the application object.
    orvel::sl().reset();
    return rc;
}

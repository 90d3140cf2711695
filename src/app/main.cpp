#include "app/app_options.h"
#include "app/service_registry.h"
#include "app/startup.h"
#include "core/desktop/window_manager.h"
#include "core/theme/app_fonts.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/second_copy.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/stat.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_DesktopPlugin)

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    // Everything the client writes (tokens, keys, caches) is private to the user.
    ::umask(0077);

    QApplication app(argc, argv);
    // Closing the window may only hide it to the tray; quitting is always explicit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(u"Orvel ID"_s);
    QApplication::setOrganizationName(u"Orvel"_s);
    QQuickStyle::setStyle(u"Material"_s);
    orvel::installAppFonts();

    const orvel::AppOptions options = orvel::AppOptions::parse(app.arguments());
    if (!options.error.isEmpty()) {
        qCritical().noquote() << options.error;
        return 2;
    }

    // One running copy per user and data directory: a second one hands its link over (or
    // just brings the running one forward) and ends.
    const std::optional<QString> startLink =
        orvel::AppLinksSource::startLinkFromArguments(app.arguments());
    orvel::SecondCopyChannel channel(
        orvel::SecondCopyChannel::serverName(options.resolveDataDir()));
    if (!channel.listen()) {
        const auto handed =
            orvel::SecondCopyChannel::handOver(channel.name(), startLink.value_or(QString()));
        if (handed == orvel::SecondCopyChannel::HandOver::Delivered)
            return 0;
        qWarning().noquote() << "[main] no running copy took the link; starting on our own";
    }
    orvel::AppLinksSource &links = orvel::AppLinksSource::instance();
    links.setStartLink(startLink);

    int rc = 0;
    {
        orvel::Startup startup(options, {}, orvel::sl());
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
        QObject::connect(&channel, &orvel::SecondCopyChannel::lineReceived, &links,
                         [&links, bringForward](const QString &line) {
                             bringForward();
                             links.deliver(line);
                         });
        QObject::connect(&channel, &orvel::SecondCopyChannel::activationRequested, &startup,
                         bringForward);
        startup.start();
        rc = app.exec();
    }
    // Start-up released the registry's services; the rest goes with the application object.
    orvel::sl().reset();
    return rc;
}

#include "app/app_options.h"
#include "app/service_registry.h"
#include "app/startup.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/stat.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
Q_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    // Everything the client writes (tokens, keys, caches) is private to the user.
    ::umask(0077);

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Orvel ID"_s);
    QApplication::setOrganizationName(u"Orvel"_s);
    QQuickStyle::setStyle(u"Material"_s);

    const orvel::AppOptions options = orvel::AppOptions::parse(app.arguments());
    if (!options.error.isEmpty()) {
        qCritical().noquote() << options.error;
        return 2;
    }

    int rc = 0;
    {
        orvel::Startup startup(options, {}, orvel::sl());
        startup.start();
        rc = app.exec();
    }
    // Start-up released the registry's services; the rest goes with the application object.
    orvel::sl().reset();
    return rc;
}

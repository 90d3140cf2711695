#include "app/app_options.h"
#include "app/service_registry.h"
#include "core/utils/logging.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/stat.h>

Q_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)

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
        QQmlApplicationEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        engine.load(QUrl(u"qrc:/OrvelId/App/Main.qml"_s));
        if (engine.rootObjects().isEmpty())
            return 1;
        rc = app.exec();
    }
    // Services go before the application object does.
    orvel::sl().reset();
    return rc;
}

/*
 * Maps a screen's name to the QML page that draws it. The navigation pages and the feature
 * modules' tables are joined into one ordered list on first use, then flattened into a hash that
 * lookups read; both are built once and kept for the life of the process.
 */
#include "app/screens.h"

#include "app/feature_modules.h"
#include "core/router/route_table.h"

#include <QHash>

namespace orvel {

namespace {

QUrl appQml(const QString &file)
{
    return QUrl(QStringLiteral("qrc:/OrvelId/App/") + file);
}

// The navigation layer's own pages.
const ScreenTable &appScreens()
{
    static const ScreenTable table{
        {kNotFoundScreen, appQml(QStringLiteral("NavigationErrorPage.qml"))},
        {kNavigationErrorScreen, appQml(QStringLiteral("NavigationErrorPage.qml"))},
        {QStringLiteral("NoticePage"), appQml(QStringLiteral("NoticePage.qml"))},
    };
    return table;
}

} // namespace

const std::vector<const ScreenTable *> &screenTables()
{
    static const std::vector<const ScreenTable *> tables = [] {
        std::vector<const ScreenTable *> all{&appScreens()};
        for (const FeatureModule *module : featureModules())
            all.insert(all.end(), module->screens.begin(), module->screens.end());
        return all;
    }();
    return tables;
}

QUrl componentForScreen(const QString &screen)
{
    static const QHash<QString, QUrl> byName = [] {
        QHash<QString, QUrl> all;
        for (const ScreenTable *table : screenTables()) {
            for (const ScreenEntry &entry : *table) {
                // The first entry for a name wins, so the navigation pages, listed first, cannot
                // be replaced by a module's entry of the same name.
                if (!all.contains(entry.screen))
                    all.insert(entry.screen, entry.component);
            }
        }
        return all;
    }();
    return byName.value(screen, appQml(QStringLiteral("PlaceholderPage.qml")));
}

} // namespace orvel

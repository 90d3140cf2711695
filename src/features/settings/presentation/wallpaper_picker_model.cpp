/*
 * Lists the wallpaper tiles and hands the user's choice to the wallpaper service. No selection is
 * stored here: current() reads it from the service, select() writes it there, and the service's
 * own signal is passed on, so a change made elsewhere reaches the picker too.
 */
#include "features/settings/presentation/wallpaper_picker_model.h"

#include "core/services/wallpaper_service.h"
#include "features/settings/domain/settings_values.h"

namespace orvel {

WallpaperPickerModel::WallpaperPickerModel(SettingsEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    connect(&m_env.wallpaperService(), &WallpaperService::currentChanged, this,
            &WallpaperPickerModel::currentChanged);
}

QString WallpaperPickerModel::current() const
{
    return m_env.wallpaperService().currentText();
}

QVariantList WallpaperPickerModel::tiles() const
{
    QVariantList out;
    // The plain background comes first, with the empty id that select() turns into no wallpaper.
    out << QVariantMap{{QStringLiteral("kind"), int(NoWallpaper)},
                       {QStringLiteral("id"), QString()}};
    for (const ChatWallpaperPalette &palette : wallpaperPalettes())
        out << QVariantMap{{QStringLiteral("kind"), int(Pattern)},
                           {QStringLiteral("id"), palette.id}};
    // The ids run from "bg_1" to "bg_6"; these tiles alone carry a thumb.
    for (int i = 1; i <= 6; ++i) {
        const QString id = QStringLiteral("bg_%1").arg(i);
        out << QVariantMap{{QStringLiteral("kind"), int(Picture)},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("thumb"), WallpaperService::thumbUrl(id)}};
    }
    return out;
}

bool WallpaperPickerModel::isSelected(const QString &id) const
{
    return current() == id;
}

// An empty id is passed on as nullopt, while "bg_3" goes through unchanged.
void WallpaperPickerModel::select(const QString &id)
{
    // The selection click is a haptic on phones; the desktop has none.
    m_env.wallpaperService().set(id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                 m_env.storage);
}

} // namespace orvel

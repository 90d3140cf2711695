#pragma once

#include "features/settings/presentation/settings_environment.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The wallpaper picker's tiles (none, the eight patterns, the six pictures) and the choice.
// Made by the picker's route.
class WallpaperPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the wallpaper picker route")
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
public:
    enum TileKind {
        NoWallpaper, // the plain background
        Pattern,     // a generated pattern (id: its palette)
        Picture,     // a packaged picture (id, thumb)
    };
    Q_ENUM(TileKind)

    explicit WallpaperPickerModel(SettingsEnvironment environment, QObject *parent = nullptr);

    QString current() const;
    // {kind: TileKind, id, thumb}
    QVariantList tiles() const;

    Q_INVOKABLE bool isSelected(const QString &id) const;
    // An empty id chooses none.
    Q_INVOKABLE void select(const QString &id);

signals:
    void currentChanged();

private:
    SettingsEnvironment m_env;
};

} // namespace orvel

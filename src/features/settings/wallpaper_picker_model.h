#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvel {

// The wallpaper picker's tiles (none, the eight patterns, the six pictures) and the choice.
class WallpaperPickerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
public:
    explicit WallpaperPickerModel(QObject *parent = nullptr);

    QString current() const;
    // {kind: "none" | "pattern" | "picture", id, thumb}
    QVariantList tiles() const;

    Q_INVOKABLE bool isSelected(const QString &id) const;
    // An empty id chooses none.
    Q_INVOKABLE void select(const QString &id);

signals:
    void currentChanged();
};

} // namespace orvel

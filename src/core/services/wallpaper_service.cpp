/*
 * Holds the wallpaper id of the process and turns ids into packaged image paths. loadFromStorage()
 * and set() both go through setCurrent(), which emits currentChanged() only on a real change, so
 * views can follow that one signal. The form of an id is checked where an address is built or an
 * asset is probed, not when the id is set.
 */
#include "core/services/wallpaper_service.h"

#include "core/services/secure_storage_service.h"

#include <QImageReader>
#include <QRegularExpression>

namespace orvel {

namespace {

bool isAssetSafe(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]+$"));
    return pattern.match(id).hasMatch();
}

bool readable(const QString &resourcePath)
{
    // Reading the header tells a missing or broken picture without decoding it here.
    QImageReader reader(QStringLiteral(":/") + resourcePath);
    return reader.canRead();
}

} // namespace

WallpaperService::WallpaperService(QObject *parent) : QObject(parent), m_preload(readable) {}

WallpaperService &WallpaperService::instance()
{
    static WallpaperService service;
    return service;
}

QCoro::Task<> WallpaperService::loadFromStorage(SecureStorageService &storage)
{
    std::optional<QString> stored;
    try {
        stored = storage.getWallpaper();
    } catch (const std::exception &) {
        // A failed read also clears an id that was set earlier in this run.
        setCurrent(std::nullopt);
        co_return;
    }
    setCurrent(stored);
    // The preloader is tested too, because setPreloader() accepts an empty function and calling
    // one throws.
    if (stored && !stored->isEmpty() && isAssetSafe(*stored) && m_preload)
        m_preload(assetFor(*stored)); // a pattern id has no asset; the result is not needed
    co_return;
}

void WallpaperService::set(const std::optional<QString> &id, SecureStorageService *storage)
{
    // Empty text is folded into nullopt, so "none" has one form for the comparison in setCurrent()
    // and for the store.
    const std::optional<QString> value =
        id && !id->isEmpty() ? id : std::optional<QString>(std::nullopt);
    setCurrent(value);
    if (!storage)
        return;
    try {
        storage->saveWallpaper(value);
    } catch (const std::exception &) {
    }
}

void WallpaperService::setCurrent(const std::optional<QString> &id)
{
    if (m_current == id)
        return;
    m_current = id;
    emit currentChanged();
}

QString WallpaperService::assetFor(const QString &id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral(".jpg");
}

QString WallpaperService::thumbFor(const QString &id)
{
    return QStringLiteral("assets/backgrounds/") + id + QStringLiteral("_thumb.jpg");
}

bool WallpaperService::isPatternId(const QString &id)
{
    return id.startsWith(QStringLiteral("pat_"));
}

QUrl WallpaperService::assetUrl(const QString &id)
{
    return isAssetSafe(id) ? QUrl(QStringLiteral("qrc:/") + assetFor(id)) : QUrl();
}

QUrl WallpaperService::thumbUrl(const QString &id)
{
    return isAssetSafe(id) ? QUrl(QStringLiteral("qrc:/") + thumbFor(id)) : QUrl();
}

} // namespace orvel

/*
 * Finds the place with the least free room among those the client and its renderer write to, and
 * holds the switch that turns the renderer's caches off. The environment and the free-space
 * reading come in as functions, so listing and comparing the places touch neither the process
 * environment nor the disk.
 */
#include "app/disk_space_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace orvel {

QStringList DiskSpaceCheck::places(const QString &dataDir, const QString &cacheDir,
                                   const QString &sharedCacheDir, const Environment &environment)
{
    QStringList out{dataDir, cacheDir, sharedCacheDir};
    // Mesa's own variable wins, then XDG_CACHE_HOME, then HOME: with just HOME=/home/u the place
    // is /home/u/.cache/mesa_shader_cache. With none set it stays empty and is dropped below.
    QString mesa = environment("MESA_SHADER_CACHE_DIR");
    if (mesa.isEmpty()) {
        const QString xdg = environment("XDG_CACHE_HOME");
        const QString home = environment("HOME");
        if (!xdg.isEmpty())
            mesa = xdg + QStringLiteral("/mesa_shader_cache");
        else if (!home.isEmpty())
            mesa = home + QStringLiteral("/.cache/mesa_shader_cache");
    }
    out << mesa;
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

std::optional<DiskSpaceCheck::Low> DiskSpaceCheck::lowest(const QStringList &places,
                                                          const FreeBytes &freeBytes)
{
    std::optional<Low> least;
    for (const QString &place : places) {
        const std::optional<qint64> room = freeBytes(place);
        // The strict comparison keeps the earlier place when two have equal room, as places on one
        // volume do.
        if (room && (!least || *room < least->freeBytes))
            least = Low{place, *room};
    }
    // Exactly 64 MiB, 67108864 bytes, still counts as enough.
    if (least && least->freeBytes < kMarginBytes)
        return least;
    return std::nullopt;
}

std::optional<qint64> DiskSpaceCheck::freeBytesOf(const QString &path)
{
    // A directory not made yet lands on the volume of the nearest one that is.
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).absolutePath();
        // The parent of a root is the root itself, so without this test a missing root would loop
        // forever.
        if (up == at)
            return std::nullopt;
        at = up;
    }
    const QStorageInfo volume(at);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    return volume.bytesAvailable();
}

void DiskSpaceCheck::turnOffRendererCaches()
{
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // Qt's own store of linked shader programs.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
}

} // namespace orvel

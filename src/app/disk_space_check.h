#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace orvel {

// The room left where the client writes, read before the application object and the window
// are made. The renderer's shader cache is the danger: Mesa memory-maps its cache index, and
// the first page of it that a full disk cannot back ends the process (SIGBUS) when something
// not drawn before is drawn. With too little room that cache stays off for the run.
class DiskSpaceCheck
{
public:
    // Below this much free room the renderer's disk caches stay off and the user is told.
    static constexpr qint64 kMarginBytes = 64LL * 1024 * 1024;

    // Free bytes of the volume that holds a path; none when it cannot be read.
    using FreeBytes = std::function<std::optional<qint64>(const QString &path)>;
    using Environment = std::function<QString(const char *name)>;

    struct Low
    {
        QString path; // the place with the least room
        qint64 freeBytes = 0;
    };

    // Where the client and its renderer write: the data directory, the cache directory and
    // the shader caches of Qt (in the shared cache directory) and of Mesa.
    static QStringList places(const QString &dataDir, const QString &cacheDir,
                              const QString &sharedCacheDir, const Environment &environment);
    // The place with the least room, when that is below the margin; places whose room cannot
    // be read count as roomy.
    static std::optional<Low> lowest(const QStringList &places, const FreeBytes &freeBytes);
    // Free bytes of the volume of `path`, or of its nearest existing parent.
    static std::optional<qint64> freeBytesOf(const QString &path);
    // Turns the renderer's disk caches off for this process: before the application object is
    // made (the window system's GL set-up reads the switch then).
    static void turnOffRendererCaches();
};

} // namespace orvel

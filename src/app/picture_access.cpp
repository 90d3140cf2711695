#include "picture_access.h"

#include "core/api/media_hosts.h"
#include "core/media/picture_cache.h"

#include <QDir>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace orvel {

namespace {

// One access manager per thread that loads for the views (the picture reader has its own),
// each with a cache object of its own over the one folder.
class PictureAccessFactory final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *manager = new MediaAccessManager(parent);
        manager->setCache(new PictureDiskCache(PictureDiskCache::defaultDirectory(), manager));
        return manager;
    }
};

} // namespace

void installPictureAccess(QQmlEngine &engine)
{
    QDir().mkpath(PictureDiskCache::defaultDirectory());
    static PictureAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace orvel

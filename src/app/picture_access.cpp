#include "picture_access.h"

#include "core/media/picture_access_manager.h"
#include "core/media/picture_cache.h"

#include <QImageReader>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

namespace orvel {

namespace {

// One access manager per thread that loads for the views (the picture reader has its own),
// all over the one cache of the folder.
class PictureAccessFactory final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        return new PictureAccessManager(PictureCache::current(), PictureCache::kMaxPictureBytes,
                                        parent);
    }
};

} // namespace

void installPictureAccess(QQmlEngine &engine)
{
    // A small file may describe a huge picture: decoding stops at Qt's own limit, whatever the
    // environment asks for.
    QImageReader::setAllocationLimit(kDecodedPictureLimitMB);
    static PictureAccessFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace orvel

#pragma once

#include "core/api/media_hosts.h"
#include "core/media/picture_cache.h"

#include <memory>

namespace orvel {

// The views' network access for pictures: the host rules of MediaAccessManager, each body
// bounded as it arrives (past `ceiling` bytes, announced or received, the fetch stops, nothing
// is kept and the view gets an error), and the picture cache in front: a fresh kept picture
// is served without a request, a stale one is asked after with a conditional request (a
// "not modified" answer serves the kept one), and when that request fails for want of a
// network the kept one is still served. Qt's own network cache is not used.
class PictureAccessManager : public MediaAccessManager
{
    Q_OBJECT
public:
    PictureAccessManager(std::shared_ptr<PictureCache> cache,
                         qint64 ceiling = PictureCache::kMaxPictureBytes,
                         QObject *parent = nullptr);

    const std::shared_ptr<PictureCache> &cache() const { return m_cache; }
    qint64 ceiling() const { return m_ceiling; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    std::shared_ptr<PictureCache> m_cache;
    qint64 m_ceiling;
};

} // namespace orvel

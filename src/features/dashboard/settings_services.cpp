#include "settings_services.h"

#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"

namespace orvel {

QCoro::Task<> WakeWordService::initBox(BoxStore &store)
{
    if (!store.isOpen(kBoxName))
        store.box(kBoxName);
    co_return;
}

WallpaperService &WallpaperService::instance()
{
    static WallpaperService service;
    return service;
}

QCoro::Task<> WallpaperService::loadFromStorage(SecureStorageService &storage)
{
    try {
        m_current = storage.getWallpaper();
    } catch (const std::exception &) {
        m_current.reset();
    }
    co_return;
}

} // namespace orvel

#pragma once

#include "core/router/route_table.h"

#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>

namespace orvel {

class ChatRoomController;
class Clock;
class DioClient;
class LifecycleSource;
class MessageDraftService;
class MessengerBloc;
class MessengerRemoteDataSource;
class RoomClient;
class WallpaperService;

// What a room's controller is made of in the running client.
struct ChatRoomServices
{
    MessengerBloc &messenger;
    MessengerRemoteDataSource &realtime;
    DioClient &dio;
    Clock &clock;
    LifecycleSource *lifecycle = nullptr;
    MessageDraftService *drafts = nullptr;
    WallpaperService *wallpaper = nullptr;
    std::function<void(const QString &location, const QVariantMap &extra)> push;

    // The room's header, pins, calls and message actions.
    // Leaves the room when there is somewhere to go back to.
    std::function<void()> pop{};
    // Opens the pinned list; answers the chosen message id.
    std::function<QCoro::Task<QVariant>(QString conversationId, bool canUnpin)> openPinnedList{};
    std::function<int()> callLineCount{};
    std::function<std::optional<QString>()> storedUserId{};
    std::function<bool(const QString &userId)> meshVisible{};
    // An object whose stateChanged signal tells that mesh visibility changed; may be null.
    QObject *meshStatus = nullptr;
    // "scheme://host[:port]" of the primary API host: uploaded files' addresses move there.
    QString primaryApiBase{};
    // Call rooms for the outbound-listen sheet.
    RoomClient *rooms = nullptr;
    std::function<QString()> mediaBaseUrl{};
    // The mesh contact keys; empty when this platform has no key sync.
    std::function<QCoro::Task<>(QString userId)> fetchContactKeys{};
    // Full-screen viewers (pictures, video) on top of the window.
    std::function<void(const QString &screen, const QVariantMap &arguments, ViewModelFactory)>
        pushPage{};
};

// A controller for the room of a route's arguments, with its message rows.
std::unique_ptr<ChatRoomController> makeChatRoomController(ChatRoomServices services,
                                                           const QVariantMap &arguments);

} // namespace orvel

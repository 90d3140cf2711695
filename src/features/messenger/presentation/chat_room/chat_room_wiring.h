#pragma once

#include <QVariantMap>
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
};

// A controller for the room of a route's arguments, with its message rows.
std::unique_ptr<ChatRoomController> makeChatRoomController(ChatRoomServices services,
                                                           const QVariantMap &arguments);

} // namespace orvel

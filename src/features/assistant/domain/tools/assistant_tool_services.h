#pragma once

#include <functional>

namespace orvel {

class AgentClient;
class BillingRepository;
class DioClient;
class IMessengerRepository;
class MessengerRemoteDataSource;
class MessengerStateAccess;
class RoomChatAccess;
class SecureStorageService;
class UpdateCheckService;
namespace captured {
class NotificationPermissionService;
class NotificationStore;
} // namespace captured

// Where the tools find the services they call, asked at the moment a call needs one. The
// program fills these from the service registry, tests with fakes; an empty lookup, or one
// that answers null, ends that call in the error form.
struct AssistantToolServices
{
    std::function<DioClient *()> dio;
    std::function<SecureStorageService *()> secureStorage;
    std::function<UpdateCheckService *()> updateCheck;
    std::function<MessengerRemoteDataSource *()> messengerRemote;
    std::function<IMessengerRepository *()> messengerRepository;
    std::function<captured::NotificationPermissionService *()> notificationPermission;
    std::function<captured::NotificationStore *()> notificationStore;
    std::function<BillingRepository *()> billing;
    std::function<AgentClient *()> agent;
    std::function<MessengerStateAccess *()> messengerState;
    std::function<RoomChatAccess *()> roomChat;
};

} // namespace orvel

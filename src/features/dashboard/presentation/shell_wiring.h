#pragma once

#include <QObject>
#include <memory>

namespace orvel {

class AuthBloc;
class Clock;
class DesktopShellController;
class MessengerBloc;
class MessengerRemoteDataSource;
class Router;
class SecureStorageService;

// What a shell's controller is made of in the running client.
struct DesktopShellServices
{
    MessengerBloc &messenger;
    MessengerRemoteDataSource &realtime;
    SecureStorageService &secureStorage;
    Router &router;
    Clock &clock;
    // The root view's sign-in state holder; its AuthLoggedOut closes open call sheets.
    AuthBloc *auth = nullptr;
};

// A controller for one shell instance over the registry's services.
std::unique_ptr<DesktopShellController> makeDesktopShellController(DesktopShellServices services);

} // namespace orvel

#pragma once

#include "core/api/dio_client.h"
#include "core/api/endpoint_service.h"
#include "features/assistant/tools/assistant_tool_services.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace orvel {

class BoxStore;
class Clock;
class ConnectivitySource;
class DesktopNotificationsService;
class LifecycleSource;
class MediaDevices;
class VoiceAudioDevices;
class SecureStorage;
class ServiceRegistry;

// What the registry is built over: the stores start-up opened and the platform's sources.
// Everything here must outlive the registry's entries.
struct AppEnvironment
{
    BoxStore &boxes;
    SecureStorage &secureStorage;
    Clock &clock;
    EndpointConfig endpoints;
    ConnectivitySource &connectivity;
    LifecycleSource &lifecycle;
    // The window the root view is in (null while there is none), for sheets over it.
    std::function<QQuickWindow *()> rootWindow;
    DioClientOptions dioOptions;
    // Pushes a location onto the root navigator (the insufficient-funds sheet's "Top up").
    std::function<void(const QString &location)> pushLocation;
    // The desktop notifications start-up set up; null: the process-wide service.
    DesktopNotificationsService *notifications = nullptr;
    // The call's devices; null: the machine's own.
    MediaDevices *mediaDevices = nullptr;
    // The voice features' microphone and player; null: the machine's own.
    VoiceAudioDevices *audioDevices = nullptr;
    // The service refused the session and its tokens are gone; null: nobody is told.
    std::function<void()> sessionRefused{};
};

// Names of the registry entries that have one.
inline const QString kNotesListCache = QStringLiteral("notes");
inline const QString kCalendarListCache = QStringLiteral("calendar");
inline const QString kGlobalBalance = QStringLiteral("globalBalance");

// Fills the registry in its fixed order, opening the boxes its services need, then boots the
// outbox (in-flight records back to pending, the replay handlers, the connectivity watcher)
// and starts a first drain without waiting for it. Catches nothing: a box that cannot be
// opened, the outbox boot, or an entry built at its row may fail it.
QCoro::Task<> setupDependencies(ServiceRegistry &registry, AppEnvironment &env);

// The services the assistant's tools call, looked up in the registry when a call needs one;
// what is not registered answers null.
AssistantToolServices assistantToolServices(ServiceRegistry &registry);

} // namespace orvel

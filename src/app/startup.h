#pragma once

#include "app/app_options.h"
#include "app/dependencies.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace orvel {

class MediaDevices;
class VoiceAudioDevices;

class AppLinksSource;
class BoxStore;
class CallKitPlatform;
class CallKitStartup;
class CallStateService;
class Clock;
class ConnectivitySource;
class CredentialStore;
class DataProtector;
class DeepLinkHandler;
class DesktopNotificationsService;
class DesktopTrayService;
class RootScope;
class Router;
class SecureStorage;
class SecureStorageService;
class ServiceRegistry;
class UrlSchemeHandler;
class WindowLifecycleSource;
class WindowSetup;

// What start-up takes from the platform; anything left empty is the real thing.
struct StartupPlatform
{
    CredentialStore *credentials = nullptr;
    DataProtector *protector = nullptr;
    CallKitPlatform *callKit = nullptr;
    CallStateService *callState = nullptr;
    ConnectivitySource *connectivity = nullptr;
    DesktopTrayService *tray = nullptr;
    DesktopNotificationsService *notifications = nullptr;
    // The start link and later links (the process-wide source when empty).
    AppLinksSource *links = nullptr;
    Clock *clock = nullptr;
    std::function<QStringList()> systemLocales;
    std::function<QString(const char *)> environment;
    // Ends the process with a code (after a fatal start-up error).
    std::function<void(int)> exit;
    DioClientOptions dioOptions;
    // The call's microphone, speaker and camera; null: the machine's own.
    MediaDevices *mediaDevices = nullptr;
    // The voice features' microphone and player; null: the machine's own.
    VoiceAudioDevices *audioDevices = nullptr;
    // Free bytes where the client writes, when the check before the window found too few:
    // the root view says so.
    std::optional<qint64> lowDiskFreeBytes;
};

// Brings the client from nothing to the first frame of the root view, in a fixed order:
// call kit, encrypted store, window, tray and notifications, links, microphone and camera,
// the service registry, the endpoint probe, push messaging, the stored language and theme,
// wallpaper, presence, then the root view. An unguarded step that fails ends start-up with
// the fatal error window.
class Startup : public QObject
{
    Q_OBJECT
public:
    Startup(AppOptions options, StartupPlatform platform, ServiceRegistry &registry,
            QObject *parent = nullptr);
    ~Startup() override;

    // Runs start-up from the event loop.
    void start();
    QCoro::Task<> run();

    QQmlEngine &engine() const { return *m_engine; }
    Router &router();
    QQuickWindow *window() const;
    RootScope *rootScope() const { return m_rootScope.get(); }
    QQuickItem *rootView() const { return m_rootView; }
    QQuickWindow *errorWindow() const;
    CallKitStartup &callKit() const { return *m_callKit; }
    WindowLifecycleSource &lifecycle() const { return *m_lifecycle; }
    bool hasFailed() const { return m_failed; }

signals:
    void rootViewShown();
    // After the first frame of the root view; `markerPath` is empty when none was written.
    void firstFrame(const QString &markerPath);
    // After the first frame that shows the signed-in shell (a "/dashboard" location).
    void firstShellFrame(const QString &markerPath);
    void failed(const QString &error);

private slots:
    void quitAfterFatalError();

private:
    QCoro::Task<> steps();
    // The features' part of one of start-up's steps, in the order the modules are listed.
    void runModuleSteps(int step);
    void onNotificationClicked(const QString &payload);
    void showRootView(const std::optional<QString> &languageCode, int themeMode);
    void onFirstFrame();
    void watchForFirstShellFrame();
    // Files shared into the client open the share target once the signed-in shell shows.
    void openPendingShare();
    void fail(const QString &error);
    // The service refused the stored session: a signed-in page shows sign-in at once instead
    // of an empty shell until the next navigation.
    void onSessionRefused();

    AppOptions m_options;
    bool m_sharePending = false;
    StartupPlatform m_platform;
    ServiceRegistry &m_registry;
    QString m_dataDir;
    Clock &m_clock;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    std::unique_ptr<DataProtector> m_ownProtector;
    std::unique_ptr<ConnectivitySource> m_ownConnectivity;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WindowLifecycleSource> m_lifecycle;
    std::unique_ptr<CallKitStartup> m_callKit;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<BoxStore> m_boxes;
    std::unique_ptr<SecureStorage> m_secure;
    // Read by the access rules before the registry is filled.
    std::unique_ptr<SecureStorageService> m_secureService;
    // Parks an authorization request met before sign-in; empty until the store is open.
    std::function<void(const QString &location)> m_savePendingOAuth;
    std::unique_ptr<UrlSchemeHandler> m_urlScheme;
    std::unique_ptr<DeepLinkHandler> m_deepLinks;
    std::unique_ptr<WindowSetup> m_windowSetup;
    std::unique_ptr<AppEnvironment> m_env;
    std::unique_ptr<RootScope> m_rootScope;
    QPointer<QQuickItem> m_rootView;
    QPointer<QObject> m_errorWindow;
    bool m_failed = false;
};

} // namespace orvel

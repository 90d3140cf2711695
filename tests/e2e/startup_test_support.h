#pragma once

#include "app/startup.h"
#include "core/modules/service_registry.h"
#include "core/notifications/desktop_notifications_service.h"
#include "core/notifications/notification_facility.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/storage/connectivity_watcher.h"
#include "support/fake_clock.h"
#include "support/fake_credential_store.h"
#include "support/patience.h"
#include "support/temp_data_dir.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace orvel::test {

class QuietConnectivity final : public ConnectivitySource
{
public:
    void start() override {}
};

// Notifications that set up and show nothing, so start-up does not depend on the host's
// session bus.
class QuietNotificationFacility final : public NotificationFacility
{
public:
    QCoro::Task<> initialize(QString) override { co_return; }
    QCoro::Task<> show(int, QString, QString, QString) override { co_return; }
    QCoro::Task<> cancel(int) override { co_return; }
};

// The whole client in this process: start-up over a fresh data directory and home, with a
// fake keyring and no connectivity backend.
struct Client
{
    explicit Client(QStringList arguments, DesktopNotificationsService *notifications = nullptr,
                    MediaDevices *mediaDevices = nullptr,
                    VoiceAudioDevices *audioDevices = nullptr,
                    std::optional<qint64> lowDiskFreeBytes = std::nullopt)
    {
        arguments.prepend(QStringLiteral("orvel-id"));
        if (!arguments.contains(QStringLiteral("--data-dir")))
            arguments << QStringLiteral("--data-dir") << data.path();
        StartupPlatform platform;
        platform.credentials = &keyring;
        platform.connectivity = &connectivity;
        platform.notifications = notifications ? notifications : &ownNotifications;
        platform.mediaDevices = mediaDevices;
        platform.audioDevices = audioDevices;
        platform.environment = [this](const char *name) -> QString {
            return qstrcmp(name, "HOME") == 0 ? home.path() : QString();
        };
        platform.exit = [this](int code) { exitCode = code; };
        platform.lowDiskFreeBytes = lowDiskFreeBytes;
        startup =
            std::make_unique<Startup>(AppOptions::parse(arguments), std::move(platform), registry);
    }
    ~Client()
    {
        startup.reset();
        registry.reset();
    }

    // Starts and waits for the first frame of the root view (or a failure).
    bool startAndWait(int timeoutMs = kStartPatienceMs)
    {
        // A component the page's own scope cannot create (a list header or footer, a loaded
        // part) leaves a silent hole in the page: the test fails on it (inside a test function;
        // the helper processes have none).
        if (QTest::currentTestFunction())
            QTest::failOnWarning(QRegularExpression(
                QStringLiteral("Component is not ready|Cannot instantiate bound component")));
        QSignalSpy first(startup.get(), &Startup::firstFrame);
        QSignalSpy failed(startup.get(), &Startup::failed);
        // Read as the frame is reported: the splash leaves on its own timer, which a loaded
        // machine can reach before the caller looks.
        QObject::connect(startup.get(), &Startup::firstFrame, startup.get(),
                         [this] { firstFrameLocation = startup->router().location(); });
        startup->start();
        return QTest::qWaitFor([&] { return first.count() > 0 || failed.count() > 0; },
                               timeoutMs) &&
               first.count() > 0;
    }

    // Waits for the splash to decide where to go. It replaces the whole stack when it does,
    // so a page opened before that is swept away with every item a test holds of it.
    bool waitPastSplash(int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] { return startup->router().location() != QStringLiteral("/splash"); }, timeoutMs);
    }

    // An item of the window by object name, searched through the visual tree (pages are
    // not QObject children of the views that show them).
    QQuickItem *find(const QString &objectName) const
    {
        QQuickWindow *w = startup->window();
        return w ? findItem(w->contentItem(), objectName) : nullptr;
    }

    static QQuickItem *findItem(QQuickItem *item, const QString &objectName)
    {
        if (item->objectName() == objectName)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findItem(child, objectName))
                return found;
        return nullptr;
    }

    TempDataDir data;
    TempDataDir home;
    FakeClock keyringClock;
    FakeCredentialStore keyring{keyringClock};
    QuietConnectivity connectivity;
    DesktopNotificationsService ownNotifications{std::make_unique<QuietNotificationFacility>()};
    ServiceRegistry registry;
    std::unique_ptr<Startup> startup;
    std::optional<int> exitCode;
    QString firstFrameLocation; // the router's location when the first frame was reported
};

} // namespace orvel::test

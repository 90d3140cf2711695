#include "app/root_scope.h"
#include "core/router/router.h"
#include "core/services/secure_storage_service.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "l10n/localization.h"
#include "support/stand_in.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QFile>
#include <QPointer>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

class FailingNotifications final : public DesktopNotificationsService
{
public:
    QCoro::Task<> initialize(ClickHandler) override
    {
        throw std::runtime_error("no notification daemon");
        co_return;
    }
};

// Index of the first message that starts with `prefix`, or -1.
qsizetype indexOf(const QStringList &messages, const QString &prefix)
{
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (messages[i].startsWith(prefix))
            return i;
    return -1;
}

bool save(QQuickWindow *window, const char *name)
{
    const QImage shot = window->grabWindow();
    return !shot.isNull() && shot.save(artifactPath(QString::fromLatin1(name)));
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT

    // A primary and a mirror, so start-up probes which one to use.
    StandIn m_standIn{2};
    QStringList apiBases() const
    {
        return {QStringLiteral("--api-base"), m_standIn.baseUrl(0).toString(),
                QStringLiteral("--api-base"), m_standIn.baseUrl(1).toString()};
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }

    // Start-up steps out of order, a missing or extra line, the probe skipped, or the root
    // view not reaching the splash screen; the marker not written to HOME.
    void startsToTheSplashScreen()
    {
        LogCapture log;
        Client client(apiBases());
        // Whether the first frame held the splash page, read as it is reported (the splash
        // leaves on its own timer, which a loaded machine can reach before the test looks).
        bool splashShown = false;
        QObject::connect(client.startup.get(), &Startup::firstFrame, client.startup.get(), [&] {
            splashShown = client.find(QStringLiteral("splashScreen")) != nullptr;
        });
        QVERIFY(client.startAndWait());
        const QStringList lines = log.messages();
        const qsizetype groupCall =
            indexOf(lines, QStringLiteral("[mesh-gc] _setupMeshGroupCallIncoming: DI not ready ("));
        const qsizetype push = indexOf(lines, QStringLiteral("Firebase initialization failed: "));
        const qsizetype frame = indexOf(lines, QStringLiteral("OrvelID: first frame rendered"));
        QVERIFY2(groupCall >= 0 && push > groupCall && frame > push, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines[push], u"Firebase initialization failed: Unsupported operation: "
                              "DefaultFirebaseOptions are not supported for this platform.");
        QCOMPARE(log.startingWith(QStringLiteral("[mesh-gc]")).size(), 1);
        QVERIFY(log.startingWith(QStringLiteral("[CallKit]")).isEmpty());
        QVERIFY(log.startingWith(QStringLiteral("[main]")).isEmpty());

        QCOMPARE(client.firstFrameLocation, u"/splash");
        QVERIFY(splashShown);
        QFile marker(client.home.path() + QStringLiteral("/.orvelid_first_frame"));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QVERIFY(IsoDateTime::parse(QString::fromUtf8(marker.readAll())).has_value());
        bool probed = false;
        for (const Json &r : m_standIn.requests(0))
            probed = probed || stringAt(r, "path") == u"/health";
        QVERIFY(probed);
        if (client.startup->router().location() == u"/splash")
            QVERIFY(save(client.startup->window(), "startup_splash.png"));

        // The signed-in sections inside the shell frame, on its nested navigator. The splash
        // decides first, so its own move cannot sweep the shell away afterwards.
        QVERIFY(client.waitPastSplash());
        // A session the service knows (one it refused would go back to sign-in at once).
        const auto [access, refresh] = session(m_standIn, 0, QStringLiteral("u1"));
        client.registry.get<SecureStorageService>().saveTokens(access, refresh);
        client.startup->router().go(QStringLiteral("/dashboard/messenger/c1"));
        QQuickItem *shell = nullptr;
        QTRY_VERIFY((shell = client.find(QStringLiteral("desktopShell"))));
        QTRY_VERIFY(Client::findItem(shell, QStringLiteral("chatRoomScreen")));
        QVERIFY(Client::findItem(shell, QStringLiteral("conversationsScreen")));
        QVERIFY(save(client.startup->window(), "startup_shell.png"));
    }

    // Too little room where the client writes, found before the window: the first screen
    // says so in the interface language, with the free megabytes, until it is closed.
    void lowDiskIsSaid()
    {
        {
            Client client(apiBases(), nullptr, nullptr, nullptr, 3 * 1024 * 1024 + 5);
            QVERIFY(client.startAndWait());
            QQuickItem *text = nullptr;
            QTRY_VERIFY((text = client.find(QStringLiteral("diskNoticeText")))
                        && text->isVisible());
            QCOMPARE(text->property("text").toString(),
                     Localization::instance().current().diskAlmostFullText(3));
            // The dialog's frame (the overlay's child) once its opening has ended.
            QQuickItem *frame = text;
            while (frame->parentItem() && frame->parentItem()->parentItem()
                   && !frame->parentItem()->inherits("QQuickOverlay"))
                frame = frame->parentItem();
            QTRY_COMPARE(frame->opacity(), 1.0);
            QVERIFY(save(client.startup->window(), "startup_low_disk.png"));
            QQuickItem *ok = client.find(QStringLiteral("diskNoticeOk"));
            QVERIFY(ok);
            QMetaObject::invokeMethod(ok, "clicked");
            QTRY_VERIFY(!text->isVisible());
        }
        Client roomy(apiBases());
        QVERIFY(roomy.startAndWait());
        QQuickItem *none = roomy.find(QStringLiteral("diskNoticeText"));
        QVERIFY(!none || !none->isVisible());
    }

    // A stored session the service refuses at start-up: sign-in shows by itself, not an empty
    // shell until the next click.
    void refusedSessionShowsSignIn()
    {
        ClientDriver app(m_standIn);
        SignIn how;
        how.refusedSession = true;
        how.firstLocation = QStringLiteral("/auth/login");
        app.startSignedIn(how);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(app.find(QStringLiteral("loginScreen")));
        QVERIFY(!app.registry().get<SecureStorageService>().hasRefreshToken());
    }

    // A page that keeps its old language or theme until it is opened again, or a right-to-left
    // language that does not mirror it.
    void localeAndThemeChangeTheOpenPage()
    {
        Client client(apiBases());
        QVERIFY(client.startAndWait());
        RootScope *scope = client.startup->rootScope();
        QQuickWindow *window = client.startup->window();
        scope->setLocale(QStringLiteral("en"));
        QVERIFY(client.waitPastSplash());
        QCOMPARE(client.startup->router().location(), u"/auth/login");
        QQuickItem *login = nullptr;
        QTRY_VERIFY((login = client.find(QStringLiteral("loginScreen"))));
        const QPointer<QQuickItem> close =
            Client::findItem(login, QStringLiteral("forgotPasswordLink"));
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QCOMPARE(close->property("text").toString(), u"Forgot password?");

        showTheme(scope, window, ThemeMode::Light);
        QTRY_VERIFY(!window->property("darkTheme").toBool());
        QVERIFY(save(window, "root_light.png"));
        showTheme(scope, window, ThemeMode::Dark);
        QTRY_VERIFY(window->property("darkTheme").toBool());
        QVERIFY(save(window, "root_dark.png"));

        QVERIFY(close);
        const qreal ltrX = close->mapToScene(QPointF()).x();
        scope->setLocale(QStringLiteral("ru"));
        QCOMPARE(close->property("text").toString(), u"Забыли пароль?");
        scope->setLocale(QStringLiteral("ar"));
        QTRY_VERIFY(close && close->mapToScene(QPointF()).x() < ltrX);
        QVERIFY(save(window, "root_arabic.png"));
        QCOMPARE(client.startup->router().location(), u"/auth/login");
        scope->setLocale(QStringLiteral("en"));
    }

    // A tray or notification failure stopping start-up, or logged more than once.
    void optionalDesktopServicesFailing()
    {
        FailingNotifications notifications;
        LogCapture log;
        Client client(apiBases(), &notifications);
        QVERIFY(client.startAndWait());
        QCOMPARE(
            log.startingWith(QStringLiteral("[main] optional desktop services unavailable: ")),
            QStringList{"[main] optional desktop services unavailable: no notification daemon"});
        QCOMPARE(client.firstFrameLocation, u"/splash");
    }

    // A failed unguarded step leaving the user with nothing: the line, the error window with
    // the message as text, and exit code 1 once the user quits.
    void fatalErrorShowsAWindowAndQuitsWithOne()
    {
        TempDataDir dir;
        QFile blocker(dir.file(QStringLiteral("not-a-directory")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogCapture log;
        Client client(
            {QStringLiteral("--data-dir"), blocker.fileName() + QStringLiteral("/<b>data</b>")});
        QVERIFY(!client.startAndWait(10000));
        const QStringList fatal = log.startingWith(QStringLiteral("[main] fatal start-up error: "));
        QCOMPARE(fatal.size(), 1);
        QVERIFY(fatal[0].contains(QStringLiteral("cannot create the data directory")));
        QQuickWindow *errorWindow = client.startup->errorWindow();
        QVERIFY(errorWindow);
        QVERIFY(QTest::qWaitForWindowExposed(errorWindow));
        QQuickItem *message =
            Client::findItem(errorWindow->contentItem(), QStringLiteral("errorMessage"));
        QVERIFY(message);
        QCOMPARE(message->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(message->property("text").toString().contains(QStringLiteral("<b>data</b>")));
        QVERIFY(save(errorWindow, "startup_fatal.png"));
        QVERIFY(!client.exitCode);
        QQuickItem *quit =
            Client::findItem(errorWindow->contentItem(), QStringLiteral("quitButton"));
        QVERIFY(quit);
        QMetaObject::invokeMethod(quit, "clicked");
        QCOMPARE(client.exitCode, std::optional<int>(1));
    }
};

ORVEL_TEST(TstStartup)
#include "tst_startup.moc"

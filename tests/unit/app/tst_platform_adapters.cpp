/*
 * Checks the small platform pieces of the desktop build: where file dialogs open, the fixed
 * answers of the permission, push and call adapters, the marker file written at the first frame,
 * and the mesh navigator while no view shows its router. Two helpers turn coroutines into plain
 * results, one by waiting for a value and one by asking whether the task ended without any
 * waiting. Tests that touch folders work in temporary directories, and the one that changes
 * environment variables puts them back.
 */
#include "app/first_frame_marker.h"
#include "core/platform/adapters/call_kit.h"
#include "core/platform/adapters/default_firebase_options.h"
#include "core/platform/adapters/desktop_av_permission.h"
#include "core/platform/adapters/fcm_messaging.h"
#include "core/platform/adapters/file_dialogs.h"
#include "features/mesh/presentation/global_key_mesh_navigator.h"
#include "features/mesh/presentation/mesh_voice_call_models.h"
#include "support/fake_clock.h"
#include "app/app_routes.h"
#include "core/router/router.h"
#include "core/utils/iso_date_time.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Runs a task to its result from ordinary test code, turning the event loop for up to two seconds
// while it waits.
template <typename T> T answer(QCoro::Task<T> task)
{
    // Empty means no answer yet. When the task's own result is an optional, as with the push
    // token, a result without a value still fills this outer one, so "no token" is not taken for
    // "no answer".
    std::optional<T> out;
    // The task and the pointer are parameters rather than captures because a coroutine keeps its
    // parameters in its own frame, while captures would live in the lambda object.
    auto wrap = [](QCoro::Task<T> t, std::optional<T> *o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    };
    wrap(std::move(task), &out);
    // Ending the process here also means the coroutine can never write to the local result after
    // this function has returned.
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 2000))
        qFatal("no answer");
    return *out;
}

// True only if the task ends during the call itself. The event loop is not run, so a task that has
// to wait for something gives false.
bool finished(QCoro::Task<> task)
{
    bool done = false;
    auto wrap = [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    };
    wrap(std::move(task), &done);
    return done;
}

} // namespace

class TstPlatformAdapters : public QObject
{
    Q_OBJECT
private slots:
    // Which folder a file dialog opens in: the home (pictures in the pictures folder), then the
    // folder of the last pick of that kind; before, the process's working folder every time.
    void fileDialogFolders()
    {
        using Kind = FileDialogFolders::Kind;
        // Only a filter list made of images alone counts as pictures. Adding "All files" to it, or
        // giving no filter, makes it a pick of files.
        QCOMPARE(FileDialogFolders::kindOf({QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")}),
                 Kind::Pictures);
        QCOMPARE(FileDialogFolders::kindOf({QStringLiteral("Images (*.png)"), QStringLiteral("All files (*)")}),
                 Kind::Files);
        QCOMPARE(FileDialogFolders::kindOf({QStringLiteral("Documents (*.pdf)")}), Kind::Files);
        QCOMPARE(FileDialogFolders::kindOf({}), Kind::Files);

        TempDataDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Runs on each way out, including a failed check, so later tests see the real environment
        // again. A config variable that was not set before is removed rather than set to an empty
        // value, and the folders remembered from the temporary home are dropped.
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
            FileDialogFolders::forget();
        });
        qputenv("HOME", home.path().toUtf8());
        // Moved along with the home, so that a pictures folder configured on the machine running
        // the test does not take the place of the one made below.
        qputenv("XDG_CONFIG_HOME", home.file(QStringLiteral(".config")).toUtf8());
        // Clears what earlier picks in this process may have left, so the first lookups show the
        // starting folders.
        FileDialogFolders::forget();
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("docs/old")));
        const auto at = [&](const QString &name) {
            return QUrl::fromLocalFile(name.isEmpty() ? home.path() : home.file(name));
        };
        QCOMPARE(FileDialogFolders::folderFor(Kind::Files), at(QString()));
        QCOMPARE(FileDialogFolders::folderFor(Kind::Pictures), at(QStringLiteral("Pictures")));

        // The picked path is a file, so the folder around it is remembered: docs/old. The file
        // does not have to exist for that.
        FileDialogFolders::remember(Kind::Files, at(QStringLiteral("docs/old/report.pdf")));
        QCOMPARE(FileDialogFolders::folderFor(Kind::Files), at(QStringLiteral("docs/old")));
        // Each kind keeps its own folder, so picking a file leaves the pictures folder as it was.
        QCOMPARE(FileDialogFolders::folderFor(Kind::Pictures), at(QStringLiteral("Pictures")));
        // Here the path is an existing folder, so it is kept as it is rather than replaced by its
        // parent.
        FileDialogFolders::remember(Kind::Pictures, at(QStringLiteral("docs")));
        QCOMPARE(FileDialogFolders::folderFor(Kind::Pictures), at(QStringLiteral("docs")));
        // A folder that went away: back to the start.
        QVERIFY(QDir(home.file(QStringLiteral("docs/old"))).removeRecursively());
        // The parent, docs, still exists, yet the home is expected: the lookup does not climb to
        // the nearest folder that is left.
        QCOMPARE(FileDialogFolders::folderFor(Kind::Files), at(QString()));
    }

    // Screens decide on these answers: microphone and camera granted, no push token, no
    // notification permission, no active calls, and the push configuration's failure text.
    void desktopAnswers()
    {
        QCOMPARE(answer(DesktopAvPermission::checkMicrophone()), DesktopAvPermission::kAuthorized);
        QVERIFY(answer(DesktopAvPermission::requestMicrophone()));
        QVERIFY(answer(DesktopAvPermission::requestCamera()));
        FcmMessagingPlatform &push = FcmMessagingPlatform::instance();
        // Callers fetch the platform anew each time, so it has to be one shared object.
        QCOMPARE(&push, &FcmMessagingPlatform::instance());
        QVERIFY(!answer(push.getToken()).has_value());
        QVERIFY(!answer(push.isPermissionGranted()));
        QVERIFY(finished(push.requestPermission()));
        QVERIFY(finished(push.deleteToken()));
        QVERIFY(answer(CallKitPlatform::instance().activeCalls()).isEmpty());
        try {
            // Has to throw. The QFAIL after it is reached only when it returns normally.
            DefaultFirebaseOptions::currentPlatform();
            QFAIL("push options on the desktop");
        } catch (const UnsupportedOperationError &e) {
            QCOMPARE(e.message(), u"DefaultFirebaseOptions are not supported for this platform.");
            // The text of what() carries a prefix that message() leaves out, so both are checked.
            QCOMPARE(QString::fromUtf8(e.what()),
                     u"Unsupported operation: DefaultFirebaseOptions are not supported for this "
                     "platform.");
        }
    }

    // The marker in the wrong directory, with a zone or without the fraction of the second,
    // not replaced, or written (or failing) when no home is known.
    void firstFrameMarker_data()
    {
        QTest::addColumn<bool>("home");
        QTest::addColumn<bool>("userProfile");
        QTest::addColumn<QString>("writtenTo");
        QTest::newRow("HOME") << true << true << "home";
        QTest::newRow("USERPROFILE when HOME is unset") << false << true << "profile";
        QTest::newRow("neither") << false << false << "";
    }
    void firstFrameMarker()
    {
        QFETCH(bool, home);
        QFETCH(bool, userProfile);
        QFETCH(QString, writtenTo);
        TempDataDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("profile"));
        const auto env = [&](const char *name) -> QString {
            if (qstrcmp(name, "HOME") == 0 && home)
                return dir.file(QStringLiteral("home"));
            if (qstrcmp(name, "USERPROFILE") == 0 && userProfile)
                return dir.file(QStringLiteral("profile"));
            return {};
        };
        // The marker's expected path, which is also where the older marker is put.
        const QString old = writtenTo.isEmpty()
                                ? QString()
                                : dir.file(writtenTo + QStringLiteral("/.orvelid_first_frame"));
        // The old text is longer than the new one, so writing over it without truncating would
        // leave a tail behind. The block closes the file before the marker is written again.
        if (!writtenTo.isEmpty()) {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier start, a longer text than the new one");
        }
        // The 89 milliseconds have to come out padded to three digits, as .089 at the end of the
        // text.
        const IsoDateTime now =
            IsoDateTime::fromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
        const QString path = writeFirstFrameMarker(env, now);
        if (writtenTo.isEmpty()) {
            QCOMPARE(path, QString());
            QVERIFY(QDir(dir.file(QStringLiteral("home"))).isEmpty());
            QVERIFY(QDir(dir.file(QStringLiteral("profile"))).isEmpty());
            return;
        }
        QCOMPARE(path, old);
        // Comparing the whole content also rules out a line break after the time.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("2026-03-04T05:06:07.089"));
    }

    // The mesh navigator showing or pushing onto a root navigator no view shows, or closing
    // its last page.
    void meshNavigatorWithoutRootView()
    {
        Router router(appRouterConfig({}, {}, [](const QString &) { return QUrl(); }));
        router.go(QStringLiteral("/splash"));
        // The navigator gets the window through a lambda that refers to this variable, so the
        // window is declared first and outlives it.
        QQuickWindow window;
        GlobalKeyMeshNavigator navigator(router, [&window] { return &window; });
        FakeClock clock;
        auto screen = std::make_unique<mesh::MeshVoiceCallScreenModel>(
            mesh::MeshVoiceCallScreenModel::Inputs{}, nullptr, clock);
        auto sheet = std::make_unique<mesh::MeshIncomingCallSheetModel>(
            mesh::PeerId(QByteArray(32, '\1')), std::nullopt, std::nullopt, nullptr, nullptr, clock);
        // Not mounted yet: completes at once, shows nothing.
        QVERIFY(finished(navigator.pushScreen(std::move(screen))));
        QVERIFY(finished(navigator.showSheet(std::move(sheet))));
        // Only the /splash page is on the stack: the screen given to pushScreen was not added.
        QCOMPARE(router.rootStack()->depth(), 1);
        // From here on the router counts as shown, so the next step is not skipped merely for want
        // of a view.
        router.setMounted(true);
        // No sheet: closing closes no page.
        navigator.popSheet();
        QCOMPARE(router.rootStack()->depth(), 1);
        QCOMPARE(router.location(), u"/splash");
    }
};

ORVEL_TEST(TstPlatformAdapters)
#include "tst_platform_adapters.moc"

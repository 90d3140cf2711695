#include "features/auth/presentation/post_login.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "core/url_scheme/second_copy.h"
#include "core/url_scheme/share_service.h"
#include "core/utils/log_capture.h"
#include "e2e/signed_in_client.h"
#include "e2e/startup_test_support.h"
#include "features/mail/data/mail_remote_data_source.h"
#include "features/mail/domain/mail_entities.h"
#include "features/mail/presentation/mail_bloc.h"
#include "features/messenger/presentation/conversations/share_target_view_model.h"
#include "features/oauth/oauth_repository.h"
#include "support/stand_in.h"
#include "support/temp_data_dir.h"
#include "support/test_registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::test;
using namespace Qt::StringLiterals;

namespace {

// Writes entries into the client's encrypted store before it starts, with its own keyring.
void seedStore(Client &client, const std::vector<std::pair<QString, QString>> &entries)
{
    PlatformDataProtector protector;
    BoxStore boxes(client.data.path());
    auto storage = SecureStorage::create(boxes, client.data.path(), client.keyring, protector,
                                         client.keyringClock);
    QCOMPARE(runOnFakeClock(client.keyringClock, storage->initialize()), QString());
    for (const auto &[key, value] : entries)
        storage->write(key, value);
}

} // namespace

class TstLinksProcess : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    QStringList apiBase() const
    {
        return {QStringLiteral("--api-base"), m_standIn.baseUrl().toString()};
    }

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void cleanup()
    {
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // A second copy that does not reach the running one, does not end with 0, or whose link
    // the running copy does not open.
    void secondCopyHandsItsLinkOver()
    {
        Client client(apiBase());
        // The running copy holds the directory; a second copy without it only hands over.
        DataDirLock lock(client.data.path());
        QVERIFY(lock.tryLock());
        SecondCopyChannel channel(SecondCopyChannel::serverName(client.data.path()));
        QVERIFY(channel.listen());
        connect(&channel, &SecondCopyChannel::lineReceived, &AppLinksSource::instance(),
                &AppLinksSource::deliver);
        QVERIFY(client.startAndWait());
        // Signed in only once the splash has sent the signed-out user on, so its own move
        // cannot replace the page the link opens.
        QVERIFY(client.waitPastSplash());
        client.registry.get<SecureStorageService>().saveTokens(QStringLiteral("a1"),
                                                               QStringLiteral("r1"));

        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), client.home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(ORVEL_CLIENT_BINARY),
                     {QStringLiteral("--data-dir"), client.data.path(),
                      QStringLiteral("orvelid://chat/c1")});
        QVERIFY(second.waitForStarted());
        // The running copy answers from this event loop, so wait without blocking it.
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; },
                                kStartPatienceMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());
        // Under a loaded machine the hand-over and the navigation after it take seconds.
        QTRY_COMPARE_WITH_TIMEOUT(client.startup->router().location(), u"/dashboard/messenger/c1", 20000);
    }

    // Files sent from the desktop entry's action while a copy runs: the second copy hands both
    // over and ends, and the running copy opens the share target with them; a link that only
    // looks like the hand-over line, or a missing file, opens nothing more.
    void secondCopySharesFiles()
    {
        ClientDriver ui(m_standIn);
        ui.startSignedIn();
        if (QTest::currentTestFailed())
            return;
        const QString dataDir = ui.client().data.path();
        DataDirLock lock(dataDir);
        QVERIFY(lock.tryLock());
        SecondCopyChannel channel(SecondCopyChannel::serverName(dataDir));
        QVERIFY(channel.listen());
        connect(&channel, &SecondCopyChannel::lineReceived, &AppLinksSource::instance(),
                [](const QString &line) { deliverHandedOverLine(line, AppLinksSource::instance()); });
        const auto clear = qScopeGuard([] { ShareIntentService::instance().clearFiles(); });

        TempDataDir files;
        const QString photo = files.path() + u"/holiday photo.png"_s;
        const QString notes = files.path() + u"/notes.txt"_s;
        for (const QString &path : {photo, notes}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, ui.client().home.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.remove(u"XDG_RUNTIME_DIR"_s);
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setWorkingDirectory(files.path());
        // Relative, as a file manager may pass them; the second copy makes them absolute.
        second.start(QStringLiteral(ORVEL_CLIENT_BINARY),
                     {u"--data-dir"_s, dataDir, u"--share"_s, u"holiday photo.png"_s, notes,
                      files.path() + u"/missing.pdf"_s});
        QVERIFY(second.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; },
                                kStartPatienceMs));
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());

        QTRY_COMPARE_WITH_TIMEOUT(ui.router().location(), u"/share-target"_s, 20000);
        const QVariantList shared = ShareIntentService::instance().routeValue();
        QCOMPARE(shared.size(), 2);
        QCOMPARE(shared[0].toMap().value(u"path"_s).toString(), photo);
        QCOMPARE(shared[0].toMap().value(u"kind"_s).toString(), u"image"_s);
        QCOMPARE(shared[1].toMap().value(u"path"_s).toString(), notes);
        QCOMPARE(shared[1].toMap().value(u"kind"_s).toString(), u"file"_s);
        auto *target = ui.viewModelOf<ShareTargetViewModel>(u"shareTargetScreen"_s);
        QVERIFY(target);
        QCOMPARE(target->previewImage(), QUrl::fromLocalFile(photo));
        QVERIFY(target->description().contains(u'2'));
    }

    // Two copies on one data directory (both would write one database, and on a fresh one
    // each its own key), or a link reaching another user: copies started together, a running
    // copy that is stopped, a socket left by a crash, and a socket another user bound first at
    // the name every copy once used. In every case one process runs.
    void oneCopyPerDataDirectory_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("two started together") << "together";
        QTest::newRow("running copy stopped") << "stopped";
        QTest::newRow("socket left by a crash") << "stale";
        QTest::newRow("shared name taken by another user") << "stranger";
    }
    void oneCopyPerDataDirectory()
    {
        QFETCH(QString, situation);
        TempDataDir data;
        TempDataDir home;
        const auto copy = [&](const QString &link) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), home.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QStringLiteral(ORVEL_CLIENT_BINARY),
                     apiBase() + QStringList{QStringLiteral("--data-dir"), data.path(), link});
            return p;
        };
        const auto started = [](QProcess &p) {
            return QTest::qWaitFor(
                [&] {
                    p.waitForReadyRead(10);
                    return p.peek(1 << 20).contains("OrvelID: first frame rendered");
                },
                kStartPatienceMs);
        };
        const auto ended = [](QProcess &p, int ms) {
            return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, ms);
        };

        pid_t stranger = -1;
        int strangerPipe[2] = {-1, -1};
        if (situation == u"stale") {
            // A socket file nobody listens on any more.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(
                SecondCopyChannel::serverName(data.path(), QString()));
            memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
            ::close(fd);
        } else if (situation == u"stranger") {
            if (::geteuid() != 0)
                QSKIP("needs root to run a child as another user");
            const passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            // The name copies used to share in the temporary directory.
            const QByteArray hash = QCryptographicHash::hash(
                QDir(data.path()).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
            const QByteArray shared = QFile::encodeName(QDir(QDir::tempPath()).filePath(
                QStringLiteral("orvelid-%1-%2").arg(::getuid()).arg(
                    QString::fromLatin1(hash.left(16)))));
            QCOMPARE(::pipe(strangerPipe), 0);
            stranger = ::fork();
            if (stranger == 0) {
                // The test library's crash handlers came along with the fork; a signal must
                // end this child, not start a stack dump in it.
                for (const int sig : {SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
                    ::signal(sig, SIG_DFL);
                ::close(strangerPipe[0]);
                // Raw system calls: glibc's setuid() in the child of a threaded process
                // waits for the parent's other threads to change ids too, and blocks.
                if (::syscall(SYS_setresgid, nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                    ::syscall(SYS_setresuid, nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                    ::_exit(3);
                ::unlink(shared.constData());
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                memcpy(addr.sun_path, shared.constData(), size_t(shared.size()));
                if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
                    ::listen(fd, 4) != 0)
                    ::_exit(4);
                ::write(strangerPipe[1], "L", 1);
                pollfd pfd{fd, POLLIN, 0};
                const bool reached = ::poll(&pfd, 1, 20000) > 0;
                ::unlink(shared.constData());
                ::_exit(reached ? 1 : 0);
            }
            ::close(strangerPipe[1]);
            char ready = 0;
            QCOMPARE(::read(strangerPipe[0], &ready, 1), ssize_t(1));
            ::close(strangerPipe[0]);
        }

        if (situation == u"together") {
            auto a = copy(QStringLiteral("orvelid://chat/a1"));
            auto b = copy(QStringLiteral("orvelid://chat/b1"));
            QVERIFY(a->waitForStarted() && b->waitForStarted());
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return a->state() == QProcess::NotRunning ||
                           b->state() == QProcess::NotRunning;
                },
                kStartPatienceMs));
            QProcess &gone = a->state() == QProcess::NotRunning ? *a : *b;
            QProcess &running = &gone == a.get() ? *b : *a;
            const QByteArray goneSaid = gone.readAll();
            QVERIFY2(gone.exitCode() == 0, goneSaid.constData());
            QVERIFY(!goneSaid.contains("first frame"));
            QVERIFY(started(running));
            QVERIFY(running.state() == QProcess::Running);
            running.kill();
            running.waitForFinished();
            return;
        }

        auto first = copy(QString());
        QVERIFY(started(*first));
        if (situation == u"stopped")
            QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);
        auto second = copy(QStringLiteral("orvelid://chat/c1"));
        QVERIFY(ended(*second, kStartPatienceMs));
        const QByteArray said = second->readAll();
        QVERIFY2(!said.contains("first frame"), said.constData());
        if (situation == u"stopped") {
            QCOMPARE(second->exitCode(), 1);
            QVERIFY2(said.contains("does not answer"), said.constData());
            ::kill(pid_t(first->processId()), SIGCONT);
        } else {
            QVERIFY2(second->exitCode() == 0, said.constData());
        }
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
        first->waitForFinished();
        if (stranger > 0) {
            ::kill(stranger, SIGKILL);
            int status = -1;
            QCOMPARE(::waitpid(stranger, &status, 0), stranger);
            // Killed while waiting, or ended with 0: nobody connected to it.
            QVERIFY(!WIFEXITED(status) || WEXITSTATUS(status) == 0);
        }
    }

    // A start link handled twice by one handler, or not at all, on a signed-in start.
    void startLinkHandledOncePerHandler()
    {
        LogCapture log;
        Client client(apiBase());
        seedStore(client, {{SecureStorageService::kRefreshToken, QStringLiteral("r1")},
                           {SecureStorageService::kAccessToken, QStringLiteral("a1")}});
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/c1"));
        QVERIFY(client.startAndWait());
        // Under a loaded machine the hand-over and the navigation after it take seconds.
        QTRY_COMPARE_WITH_TIMEOUT(client.startup->router().location(), u"/dashboard/messenger/c1", 20000);
        QCOMPARE(log.startingWith(QStringLiteral("Deep link received: ")),
                 QStringList{QStringLiteral("Deep link received: orvelid://chat/c1")});
    }

    // A start link that skips the PIN or biometric unlock, or that is lost once the user
    // unlocks.
    void startLinkWaitsForTheUnlock_data()
    {
        QTest::addColumn<QString>("switchKey");
        QTest::addColumn<QString>("lockedAt");
        QTest::newRow("pin") << SecureStorageService::kPinEnabled << "/auth/pin-entry";
        QTest::newRow("biometric only") << SecureStorageService::kBiometricEnabled << "/auth/login";
    }
    void startLinkWaitsForTheUnlock()
    {
        QFETCH(QString, switchKey);
        QFETCH(QString, lockedAt);
        Client client(apiBase());
        seedStore(client, {{SecureStorageService::kRefreshToken, QStringLiteral("r1")},
                           {switchKey, QStringLiteral("true")}});
        AppLinksSource::instance().setStartLink(QStringLiteral("orvelid://chat/c1"));
        QVERIFY(client.startAndWait());
        Router &router = client.startup->router();
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), lockedAt, 20000);
        QVERIFY(SessionLock::instance().isLocked());

        SessionLock::instance().unlock();
        QPointer<QObject> caller = router.topPage();
        bool done = false;
        auto run = [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        };
        run(postLoginNavigate(router, caller,
                              postLoginDepsFrom(client.registry, SessionLock::instance())),
            &done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(router.location(), u"/dashboard/messenger/c1", 20000);
    }
};

ORVEL_TEST(TstLinksProcess)
#include "tst_links_process.moc"

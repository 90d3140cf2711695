#include "app/dependencies.h"
#include "core/api/auth_interceptor.h"
#include "core/api/dio_client.h"
#include "core/api/media_hosts.h"
#include "core/media/picture_access_manager.h"
#include "core/media/url_file_cache.h"
#include "core/utils/file_names.h"
#include "core/utils/private_temp_dir.h"
#include "core/utils/run_detached.h"
#include "core/storage/whole_file.h"
#include "support/run_task.h"
#include "core/modules/service_registry.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/services/sign_out_cleanup.h"
#include "core/storage/secure_storage_desktop.h"
#include "core/utils/log_capture.h"
#include "features/auth/data/auth_models.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/screens/login_screen_models.h"
#include "l10n/localization.h"
#include "features/mesh/data/mesh_services.h"
#include "support/faulty_disk.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"
#include "unit/app/app_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The encrypted store, whose PIN removal can be made to fail.
class FlakyStore final : public SecureStorage
{
public:
    explicit FlakyStore(SecureStorage &inner) : m_inner(inner) {}
    bool failPin = false;

    QCoro::Task<> initialize() override { return m_inner.initialize(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    std::optional<QString> read(const QString &key) const override { return m_inner.read(key); }
    void write(const QString &key, const QString &value) override { m_inner.write(key, value); }
    void remove(const QString &key) override { m_inner.remove(key); }
    void apply(const std::vector<Change> &changes) override
    {
        for (const Change &c : changes)
            if (failPin && c.first == SecureStorageService::kPinHash)
                throw SecureStorageError("disk full");
        m_inner.apply(changes);
    }
    void deleteAll() override { m_inner.deleteAll(); }
    QCoro::Task<> destroyKey(QStringList keep) override { return m_inner.destroyKey(keep); }
    bool deviceEntriesLost() const override { return m_inner.deviceEntriesLost(); }

private:
    SecureStorage &m_inner;
};

// The client's stores and registry over one stand-in, in a data directory of its own or in
// `at` with the keyring's `keys` (one start after another).
struct Client
{
    TempDataDir dir;
    QString path;
    FakeClock keyringClock;
    FakeCredentialStore keyring{keyringClock};
    PlatformDataProtector protector;
    BoxStore boxes{path};
    SecureStorageDesktop real{boxes, path, keyring, protector, keyringClock};
    FlakyStore store{real};
    SilentConnectivitySource connectivity;
    ManualLifecycleSource lifecycle;
    AppEnvironment env;
    ServiceRegistry registry;

    explicit Client(const QString &base, const QString &at = {},
                    const std::map<QString, QString> &keys = {})
        : path(at.isEmpty() ? dir.path() : at),
          env{boxes,        store,     Clock::instance(),      EndpointConfig::of({base}),
              connectivity, lifecycle, [] { return nullptr; }, {}, {}}
    {
        keyring.entries = keys;
        QCOMPARE(runOnFakeClock(keyringClock, real.initialize()), QString());
        QCOMPARE(runToEnd(setupDependencies(registry, env)), QString());
    }
    ~Client() { registry.reset(); }
};

// Secure keys of the account, and device preferences that outlive it.
const QStringList kAccountKeys{"access_token",    "refresh_token",         "user_id",
                               "pin_hash",        "pin_enabled",           "pin_failed_attempts",
                               "onboarding_seen", "seen_calendar_invites", "seen_missed_calls"};
const QStringList kPinKeys{"pin_hash", "pin_enabled", "pin_failed_attempts"};
const QStringList kKeptKeys{"app_language",         "app_theme",
                            "app_wallpaper",        "device_id",
                            "mail_setup_confirmed", "mail_setup_dismissed"};
const QStringList kAccountBoxes{"profile_cache",      "kyc_cache",     "tenant_cache",
                                "sumsub_cache",       "mesh_contacts", "messenger_conversations",
                                "messenger_messages", "mesh_messages", "pending_messages",
                                "messenger_sync",     "saved_conv_id", "message_drafts",
                                "outbox_v1",          "calendar_events_local", "notes_local",
                                "notes_tombstones",   "contacts_local", "contacts_removed"};
const QStringList kKeptBoxes{"wake_word_settings", "window_state_v1"};

void fill(Client &c, const StandIn &standIn, const QString &userId)
{
    const auto [access, refresh] = session(standIn, 0, userId);
    c.store.apply({{"access_token", access}, {"refresh_token", refresh}});
    for (const QString &key : kAccountKeys + kKeptKeys)
        if (!key.endsWith(u"_token"))
            c.store.write(key, key == u"user_id" ? userId : QStringLiteral("v-") + key);
    c.store.write(QStringLiteral("biometric_enabled"), QStringLiteral("true"));
    for (const QString &box : kAccountBoxes + kKeptBoxes)
        c.boxes.box(box).put(QStringLiteral("k"), Json{{"of", toStd(box)}});
}

// "key" for each secure key and box that still holds something.
QStringList holding(Client &c)
{
    QStringList out;
    for (const QString &key : kAccountKeys + kKeptKeys)
        if (c.store.read(key))
            out << key;
    for (const QString &box : kAccountBoxes + kKeptBoxes)
        if (!c.boxes.box(box).isEmpty())
            out << box;
    return out;
}

// The files in the cache folder's places for what an account fetched.
QStringList downloadedFiles()
{
    QStringList out;
    for (const QString &place : {QStringLiteral("images"), QStringLiteral("url_files"),
                                 QStringLiteral("tmp"), QStringLiteral("chat_saves")}) {
        QDirIterator it(QDir(appCacheDir()).filePath(place), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
    }
    return out;
}

int count(const QStringList &states, const char *name)
{
    return int(states.count(QString::fromLatin1(name)));
}

} // namespace

class TstSignOut : public QObject
{
    Q_OBJECT

    StandIn m_standIn;

private slots:
    void initTestCase() { QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error())); }
    void init() { m_standIn.reset(0); }

    // Sign-out leaving any store of the account full (or emptying a device preference),
    // stopping at a failing store, waiting on a silent service past its limit or asking it
    // twice, leaving the mesh running, or reporting the end more than once.
    void signOut_data()
    {
        QTest::addColumn<QString>("service"); // "answering", "silent"
        QTest::addColumn<bool>("pinFails");
        QTest::newRow("service answers") << "answering" << false;
        QTest::newRow("service silent") << "silent" << false;
        QTest::newRow("one store fails") << "answering" << true;
    }
    void signOut()
    {
        QFETCH(QString, service);
        QFETCH(bool, pinFails);
        ScopedFakeClock time;
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        QCOMPARE(holding(c), kAccountKeys + kKeptKeys + kAccountBoxes + kKeptBoxes);
        MeshMessagingService &mesh = c.registry.get<MeshMessagingService>();
        MeshStatusBloc &status = c.registry.get<MeshStatusBloc>();
        QCOMPARE(runToEnd(mesh.start(QStringLiteral("orvel-mesh-u-demo"))), QString());
        status.markRunning(true);

        c.store.failPin = pinFails;
        if (service == u"silent")
            m_standIn.hang(0, 1, QStringLiteral("/auth/logout"));
        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        QStringList states;
        connect(bloc.get(), &AuthBloc::stateChanged, this, [&] { states << bloc->stateName(); });
        bloc->add(LogoutRequested{});
        QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
        if (service == u"silent") {
            QVERIFY(states.isEmpty());
            time.clock.advance(AuthRepositoryImpl::kLogoutTimeoutMs);
        }
        QTRY_COMPARE(count(states, "AuthLoggedOut"), 1);

        // A step that failed keeps the user id: it marks the data left as the account's.
        const QStringList left = pinFails
            ? kPinKeys + QStringList{"user_id"} + kKeptKeys + kKeptBoxes
            : kKeptKeys + kKeptBoxes;
        QStringList expected;
        for (const QString &k : kAccountKeys + kKeptKeys + kAccountBoxes + kKeptBoxes)
            if (left.contains(k))
                expected << k;
        QCOMPARE(holding(c), expected);
        QCOMPARE(c.store.read(QStringLiteral("biometric_enabled")), u"false");
        QVERIFY(!mesh.isRunning());
        QVERIFY(!status.isRunning());
        QCOMPARE(states, QStringList{"AuthLoggedOut"});
        QCOMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
    }

    // A clean sign-out left the account's pictures (248 MB of them) and the documents it
    // downloaded in the cache folder, and the next account used the same folders. The
    // pictures the views kept, the file cache (clips, voice notes), the documents of the chats
    // and the assistant, what waited for a save dialog go; a download still running keeps
    // nothing.
    void signOutRemovesDownloadedFiles()
    {
        MediaHosts::instance().setServiceOrigins({m_standIn.baseUrl().toString()});
        const auto forget = qScopeGuard([] { MediaHosts::instance().setServiceOrigins({}); });
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        const auto stored = [&](const Json &body) {
            return QString::fromStdString(
                m_standIn.call(0, "POST", QStringLiteral("/__control/media/file"), body).body.value("url", ""));
        };
        const QString picture = stored(Json{{"name", "avatar.png"}, {"png", {{"w", 40}, {"h", 40}}},
                                            {"contentType", "image/png"}});
        const QString clip = stored(Json{{"name", "clip.mp4"}, {"size", 5000}});
        const QString doc = stored(Json{{"name", "report.pdf"}, {"size", 3000}});
        const QString late = stored(Json{{"name", "late.mp4"}, {"size", 4000}});
        {
            PictureAccessManager views(PictureCache::current());
            std::unique_ptr<QNetworkReply> shown(views.get(QNetworkRequest(QUrl(picture))));
            QTRY_VERIFY(shown->isFinished());
        }
        QCOMPARE(runToEnd([](QString url) -> QCoro::Task<> { co_await sharedUrlFileCache().file(url); }(clip)),
                 QString());
        const QString document = QDir(privateTempDir()).filePath(cachedFilePath(doc, QStringLiteral("report.pdf")));
        QVERIFY(QDir().mkpath(QFileInfo(document).absolutePath()));
        QCOMPARE(runToEnd(UrlFileCache::download(doc, document)), QString());
        QVERIFY(QDir().mkpath(QDir(appCacheDir()).filePath(QStringLiteral("chat_saves"))));
        writeWholeFile(QDir(appCacheDir()).filePath(QStringLiteral("chat_saves/for-the-dialog.pdf")), "pdf");
        QVERIFY(PictureCache::current()->find(QUrl(picture)));
        const QString save = QDir(appCacheDir()).filePath(QStringLiteral("chat_saves/for-the-dialog.pdf"));
        for (const QString &kept : {sharedUrlFileCache().pathFor(clip), document, save})
            QVERIFY2(downloadedFiles().contains(kept), qPrintable(kept));
        // A download the service answers only after the sign-out began.
        m_standIn.delay(0, 1500, 1, QUrl(late).path());
        bool lateDone = false;
        runDetached([](QString url, bool *done) -> QCoro::Task<> {
            try {
                co_await sharedUrlFileCache().fetchAnew(url);
            } catch (const std::exception &) {
            }
            *done = true;
        }(late, &lateDone), QStringLiteral("late"));
        QTRY_COMPARE(recorded(m_standIn, 0, QUrl(late).path()).size(), size_t(1));

        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        bloc->add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc->state()));
        QTRY_VERIFY_WITH_TIMEOUT(lateDone, 15000);
        QCOMPARE(downloadedFiles(), QStringList());
        QVERIFY(!c.registry.get<SignOutCleanup>().isUnfinished());
    }

    // A sign-out whose store refuses one step after the user id's old place: the id was
    // dropped anyway, so the next sign-in (another account) found no id, cleared nothing and
    // took over the previous account's PIN. The id stays until everything else went; the
    // other account's sign-in clears what is left.
    void failedSignOutThenAnotherAccount()
    {
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        c.store.failPin = true;
        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        bloc->add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc->state()));
        QCOMPARE(c.store.read(QStringLiteral("user_id")), u"u-demo");
        QVERIFY(c.store.read(QStringLiteral("pin_hash")));

        c.store.failPin = false;
        bloc->add(LoginSubmitted{QStringLiteral("other@orvel.test"), QStringLiteral("demo-pass")});
        QTRY_VERIFY(std::holds_alternative<AuthSuccess>(bloc->state()));
        QCOMPARE(c.store.read(QStringLiteral("user_id")), u"u-other");
        for (const QString &key : kPinKeys + QStringList{"onboarding_seen"})
            QVERIFY2(!c.store.read(key), qPrintable(key));
        for (const QString &box : kAccountBoxes)
            QVERIFY2(c.boxes.box(box).isEmpty(), qPrintable(box));
    }

    // A sign-out whose mark could not be made (a disk without room even for an empty file) was
    // only logged: with the key destroyed (and the user id with it) nothing told the next
    // start or the next account what was left. The missing mark fails the clean-up, so the
    // user id stays; a mark made once the steps freed room stays for the next start.
    void unmarkableSignOut_data()
    {
        QTest::addColumn<bool>("roomLater"); // a step frees room for the mark
        QTest::newRow("no room") << false;
        QTest::newRow("room once a step ran") << true;
    }
    void unmarkableSignOut()
    {
        QFETCH(bool, roomLater);
        TempDataDir home;
        const QString dir = home.path() + QStringLiteral("/data");
        SignOutCleanup steps(SignOutCleanup::markPathIn(dir));
        QStringList ran;
        steps.addSync(QStringLiteral("stores"), [&] {
            ran << QStringLiteral("stores");
            if (roomLater)
                QDir().mkpath(dir);
        });
        steps.addLast(QStringLiteral("user id"), [&] { ran << QStringLiteral("user id"); });
        QStringList failed;
        const auto run = [&]() -> QCoro::Task<> { failed = co_await steps.run(); };
        QCOMPARE(runToEnd(run()), QString());
        QCOMPARE(failed, (QStringList{SignOutCleanup::kMarkStep, QStringLiteral("user id")}));
        QCOMPARE(ran, QStringList{QStringLiteral("stores")});
        QVERIFY(steps.isUnfinished());
        QCOMPARE(QFileInfo::exists(steps.markPath()), roomLater);
    }

    // A sign-in of another account whose clearing of the previous one fails: signing in over
    // the data left would hand it to the new account. The sign-in fails with a message and
    // keeps the previous id, so the next attempt clears again.
    void anotherAccountWhoseClearingFails()
    {
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        c.registry.get<SecureStorageService>().clearTokens();
        c.store.failPin = true;
        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        const auto signIn = [&] {
            bloc->add(LoginSubmitted{QStringLiteral("other@orvel.test"),
                                     QStringLiteral("demo-pass")});
        };
        signIn();
        QTRY_VERIFY(std::holds_alternative<AuthFailure>(bloc->state()));
        QVERIFY(!bloc->message().isEmpty());
        QCOMPARE(c.store.read(QStringLiteral("user_id")), u"u-demo");
        QVERIFY(!c.store.read(QStringLiteral("access_token")));

        c.store.failPin = false;
        signIn();
        QTRY_VERIFY(std::holds_alternative<AuthSuccess>(bloc->state()));
        QCOMPARE(c.store.read(QStringLiteral("user_id")), u"u-other");
        QVERIFY(!c.store.read(QStringLiteral("pin_hash")));
    }

    // Sign-out on a disk that refuses every write (full): the tokens stayed in the box beside
    // its key, for a restart or another copy to use. Now they are out of use at once (nothing
    // sends them again, a sign-in request carries no bearer) and the key that seals them is
    // destroyed (needs no room), so no restart reads them; the failure is said on the sign-in
    // form; a sign-in over what is left fails saying the disk is full and ends the session the
    // service opened for it. A restart on the still-full disk is signed out with the device's
    // settings; one with room again finishes the clean-up before anything reads the stores.
    // Where not even the device's settings could be kept beside the store, the sign-in form
    // says they were lost with its key, and a restart starts without them.
    void signOutOnAFullDisk_data()
    {
        QTest::addColumn<bool>("settingsKept");
        QTest::newRow("settings kept") << true;
        QTest::newRow("no room for the settings") << false;
    }
    void signOutOnAFullDisk()
    {
        QFETCH(bool, settingsKept);
        TempDataDir home;
        FaultyDisk disk;
        auto c = std::make_unique<Client>(candidate(m_standIn, 0), home.path());
        fill(*c, m_standIn, QStringLiteral("u-demo"));
        // Where the settings go, something the disk will not replace.
        const QString keptPath = home.path() + u'/' + SecureStorageDesktop::kKeptName;
        if (!settingsKept)
            QVERIFY(QDir().mkpath(keptPath + QStringLiteral("/blocked")));
        SecureStorageService &secure = c->registry.get<SecureStorageService>();
        SignOutCleanup &cleanup = c->registry.get<SignOutCleanup>();
        std::unique_ptr<AuthBloc> bloc = c->registry.create<AuthBloc>();
        QVERIFY(c->keyring.entries.count(SecureStorageDesktop::kCredentialKey));

        disk.writeResult = SQLITE_FULL;
        bloc->add(LogoutRequested{});
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc->state()));
        const Json logout = recorded(m_standIn, 0, QStringLiteral("/auth/logout"));
        QCOMPARE(int(logout.size()), 1);
        const QString oldBearer = headerOf(logout[0], "authorization");
        QVERIFY(oldBearer.startsWith(u"Bearer "));
        QVERIFY(c->store.read(QStringLiteral("access_token"))); // the box still holds them
        QVERIFY(!c->keyring.entries.count(SecureStorageDesktop::kCredentialKey));
        QVERIFY(!secure.getAccessToken());
        QVERIFY(!secure.getRefreshToken());
        QVERIFY(!secure.hasRefreshToken());
        QVERIFY(cleanup.isUnfinished());
        QVERIFY(cleanup.failedOnFullDisk());
        const QString mark = SignOutCleanup::markPathIn(home.path());
        QVERIFY(QFileInfo::exists(mark));

        LoginScreenModel login;
        SignInServices services;
        services.auth = bloc.get();
        services.signOut = &cleanup;
        services.secure = &secure;
        login.attach(services, {});
        const AppLocalizations &texts = Localization::instance().current();
        const QString notice = settingsKept ? texts.errorSignOutDataLeftDiskFull()
                                            : texts.errorSignOutDataLeftDiskFull() + u'\n' +
                                                  texts.signOutDeviceSettingsLost();
        QCOMPARE(login.notice(), notice);

        m_standIn.clearRequests(0);
        bloc->add(LoginSubmitted{QStringLiteral("other@orvel.test"), QStringLiteral("demo-pass")});
        QTRY_VERIFY(std::holds_alternative<AuthFailure>(bloc->state()));
        QCOMPARE(bloc->message(), SessionNotStoredError::kNotStoredDiskFull);
        QCOMPARE(login.notice(), notice);
        const Json logins = recorded(m_standIn, 0, QStringLiteral("/auth/login"));
        QCOMPARE(int(logins.size()), 1);
        QCOMPARE(headerOf(logins[0], "authorization"), QString());
        QVERIFY(!secure.getAccessToken());
        // The session the service opened for it is ended, with its own bearer.
        QTRY_COMPARE(int(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size()), 1);
        const QString newBearer =
            headerOf(recorded(m_standIn, 0, QStringLiteral("/auth/logout"))[0], "authorization");
        QVERIFY(newBearer.startsWith(u"Bearer "));
        QVERIFY(newBearer != oldBearer);

        const std::map<QString, QString> keys = c->keyring.entries;
        bloc.reset();
        c.reset();
        {
            // Still full: signed out, in the device's language; nothing can be stored.
            Client full(candidate(m_standIn, 0), home.path(), keys);
            SecureStorageService &again = full.registry.get<SecureStorageService>();
            QVERIFY(!again.hasRefreshToken());
            QVERIFY(!again.getAccessToken());
            if (settingsKept) {
                QCOMPARE(again.getLanguage(), u"v-app_language");
                QCOMPARE(full.store.read(QStringLiteral("device_id")), u"v-device_id");
            } else {
                QVERIFY(!again.getLanguage());
                QVERIFY(!full.store.read(QStringLiteral("device_id")));
                QVERIFY(full.real.deviceEntriesLost());
            }
            QVERIFY(full.registry.get<SignOutCleanup>().isUnfinished());
        }
        disk.writeResult = SQLITE_OK;
        Client next(candidate(m_standIn, 0), home.path(), keys);
        if (settingsKept) {
            QCOMPARE(holding(next), kKeptKeys + kKeptBoxes);
        } else {
            // The start gives the device a new id; nothing of the old settings is back.
            QCOMPARE(holding(next), QStringList{"device_id"} + kKeptBoxes);
            QVERIFY(next.store.read(QStringLiteral("device_id")) != u"v-device_id");
        }
        QVERIFY(!next.real.deviceEntriesLost());
        QVERIFY(!QFileInfo::exists(mark));
        QVERIFY(!next.registry.get<SignOutCleanup>().isUnfinished());
    }

    // A sign-out leaving the mesh dead (or the contacts' keys behind) for the next sign-in,
    // while the status says running.
    void meshAcrossSignOutAndIn()
    {
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        c.registry.get<SecureStorageService>().clearTokens();
        MeshMessagingService &mesh = c.registry.get<MeshMessagingService>();
        MeshStatusBloc &status = c.registry.get<MeshStatusBloc>();
        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        LogCapture logs;
        const auto signIn = [&] {
            bloc->add(LoginSubmitted{QStringLiteral("demo@orvel.test"), QStringLiteral("demo-pass")});
        };
        signIn();
        QTRY_VERIFY(status.isRunning());
        const QStringList boot = logs.startingWith(QStringLiteral("[mesh-boot]"));
        QCOMPARE(boot.size(), 5);
        QVERIFY(boot.at(0).startsWith(QStringLiteral("[mesh-boot] start userId=")));
        QCOMPARE(boot.at(1), u"[mesh-boot] DeviceKeySyncService re-registered");
        QVERIFY(boot.at(2).startsWith(QStringLiteral("[mesh-boot] registerOwnDevice failed: ")));
        QVERIFY(boot.at(3).startsWith(
            QStringLiteral("[mesh-boot] MeshMessagingService.start() ok for orvel-mesh-")));
        QCOMPARE(boot.at(4), u"[mesh-boot] MeshStatusBloc.markRunning(true) ok");
        QVERIFY(mesh.isRunning());

        c.boxes.box(QStringLiteral("mesh_contacts")).put(QStringLiteral("userId:x"), Json("aa"));
        bloc->add(LogoutRequested{});
        QTRY_VERIFY(!status.isRunning());
        QVERIFY(!mesh.isRunning());
        QVERIFY(c.boxes.box(QStringLiteral("mesh_contacts")).isEmpty());
        QVERIFY(c.registry.isRegistered<MeshMessagingService>());

        signIn();
        QTRY_VERIFY(status.isRunning());
        QVERIFY(mesh.isRunning());
    }

    // A token renewal still running when sign-out gives up on a silent service: it must be
    // stopped before the clean-up, or its answer would store tokens and the user id again and
    // the next start would be signed in as the previous user.
    void signOutStopsRenewal()
    {
        ScopedFakeClock time;
        Client c(candidate(m_standIn, 0));
        fill(c, m_standIn, QStringLiteral("u-demo"));
        std::shared_ptr<AuthInterceptor> auth;
        for (const auto &hook : c.registry.get<DioClient>().rawClient().interceptors())
            if (auto found = std::dynamic_pointer_cast<AuthInterceptor>(hook))
                auth = found;
        QVERIFY(auth);
        m_standIn.hang(0, 1, QStringLiteral("/auth/refresh"));
        m_standIn.hang(0, 1, QStringLiteral("/auth/logout"));
        auto renewal = start(auth->refreshAccessToken());
        QVERIFY(auth->isRefreshing());

        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        bloc->add(LogoutRequested{});
        QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
        time.clock.advance(AuthRepositoryImpl::kLogoutTimeoutMs);
        QTRY_VERIFY(std::holds_alternative<AuthLoggedOut>(bloc->state()));
        QVERIFY(!auth->isRefreshing());
        QVERIFY(renewal->done);
        QVERIFY(renewal->value && !*renewal->value);
        for (const char *key : {"access_token", "refresh_token", "user_id"})
            QVERIFY2(!c.store.read(QString::fromLatin1(key)), key);
    }

    // The registry reset (shutdown) while a sign-out waits on a silent service: the request
    // must end while the services it returns into exist, so the sign-out still clears the
    // account; ended by the client's destruction it resumed into a destroyed clean-up.
    void registryResetDuringSignOut()
    {
        ScopedFakeClock time;
        auto c = std::make_unique<Client>(candidate(m_standIn, 0));
        fill(*c, m_standIn, QStringLiteral("u-demo"));
        m_standIn.hang(0, 1, QStringLiteral("/auth/logout"));
        std::unique_ptr<AuthBloc> bloc = c->registry.create<AuthBloc>();
        bloc->add(LogoutRequested{});
        QTRY_COMPARE(recorded(m_standIn, 0, QStringLiteral("/auth/logout")).size(), size_t(1));
        c->registry.reset();
        for (const char *key : {"access_token", "refresh_token", "user_id"})
            QVERIFY2(!c->store.read(QString::fromLatin1(key)), key);
        bloc.reset();
        c.reset();
    }

    // A sign-in after a refused renewal (tokens gone, the rest left) showing the previous
    // account's data to another user, or wiping the same user's; a sign-in that leaves the
    // session locked or the mesh stopped.
    void signInAfterRefusedRenewal_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("fresh"); // an empty data directory: no account there before
        QTest::newRow("another user") << "other@orvel.test"
                                      << "u-other" << true << false;
        QTest::newRow("same user") << "demo@orvel.test"
                                   << "u-demo" << false << false;
        QTest::newRow("first sign-in") << "demo@orvel.test"
                                       << "u-demo" << false << true;
    }
    void signInAfterRefusedRenewal()
    {
        QFETCH(QString, email);
        QFETCH(QString, userId);
        QFETCH(bool, cleared);
        QFETCH(bool, fresh);
        LogCapture log;
        Client c(candidate(m_standIn, 0));
        if (!fresh)
            fill(c, m_standIn, QStringLiteral("u-demo"));
        c.registry.get<SecureStorageService>().clearTokens();
        SessionLock::instance().lock(true);
        std::unique_ptr<AuthBloc> bloc = c.registry.create<AuthBloc>();
        bloc->add(LoginSubmitted{email, QStringLiteral("demo-pass")});
        QTRY_VERIFY(std::holds_alternative<AuthSuccess>(bloc->state()));
        // Signed in: no unlock screen any more, and the mesh runs for the new user.
        QVERIFY(!SessionLock::instance().isLocked());
        QTRY_VERIFY(c.registry.get<MeshStatusBloc>().isRunning());
        QCOMPARE(c.registry.get<MeshMessagingService>().deviceName(),
                 QStringLiteral("orvel-mesh-") + userId);

        QCOMPARE(c.store.read(QStringLiteral("user_id")), userId);
        QVERIFY(c.store.read(QStringLiteral("access_token")));
        QVERIFY(c.store.read(QStringLiteral("refresh_token")));
        // Only data of another account is cleared, and only then is it said.
        QCOMPARE(log.startingWith(QStringLiteral("[Auth] another account signs in")).size(),
                 cleared ? 1 : 0);
        if (fresh)
            return;
        for (const QString &box : kAccountBoxes)
            QVERIFY2(c.boxes.box(box).isEmpty() == cleared, qPrintable(box));
        for (const QString &key : kPinKeys + QStringList{"onboarding_seen"})
            QVERIFY2(c.store.read(key).has_value() != cleared, qPrintable(key));
        for (const QString &kept : kKeptKeys)
            QVERIFY2(c.store.read(kept), qPrintable(kept));
        for (const QString &box : kKeptBoxes)
            QVERIFY2(!c.boxes.box(box).isEmpty(), qPrintable(box));
    }
};

ORVEL_TEST(TstSignOut)
#include "tst_sign_out.moc"

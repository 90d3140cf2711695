#include "features/auth/presentation/auth_bloc.h"
#include "features/profile/data/profile_remote_data_source.h"
#include "features/profile/data/profile_repository_impl.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/domain/user_entity.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/settings/presentation/password_change_form.h"
#include "features/settings/presentation/settings_environment.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/trusted_devices_view_model.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/auth/auth_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// A signed-in account against the stand-in, with what its settings pages are given.
struct Signed
{
    // Members are built in this order and destroyed in reverse. The profile source and the bloc
    // are made from the stack, so it has to stay first.
    AuthStack stack;
    ProfileRemoteDataSource profile{*stack.api.dio};
    AuthBloc bloc{stack.repository};
    // Routes passed to `env.go`, in call order; empty means that no page change was asked for.
    QStringList went;
    // Holds plain addresses of the members above and a lambda that captures `this`. A copy of it,
    // as some tests make, still points into this object, which must therefore outlive the copy and
    // not be moved.
    SettingsEnvironment env;

    explicit Signed(const StandIn &standIn) : stack(standIn)
    {
        // Being signed in here means having a token pair in storage: it is saved directly, and no
        // login goes through the bloc.
        const auto [access, refresh] = session(standIn, 0, QStringLiteral("u-demo"));
        stack.vault.service.saveTokens(access, refresh);
        env.storage = &stack.vault.service;
        env.auth = &stack.remote;
        env.profile = &profile;
        env.authBloc = &bloc;
        env.shownLanguage = [] { return QStringLiteral("en"); };
        env.go = [this](const QString &l) { went << l; };
    }
};

// Reads a row through its role names, so a test asks for a field by the same name the model
// publishes, and a renamed role shows up as a missing value.
QVariantMap rowAt(const TrustedDevicesViewModel &vm, int i)
{
    const QModelIndex row = vm.devices()->index(i);
    QVariantMap out;
    // `roleNames()` returns a temporary hash; called on a temporary, `asKeyValueRange()` takes the
    // hash over, so it lives as long as the loop.
    for (const auto &[role, name] : vm.devices()->roleNames().asKeyValueRange())
        out.insert(QString::fromLatin1(name), row.data(role));
    out.insert(QStringLiteral("id"), out.value(QStringLiteral("deviceId")));
    return out;
}

} // namespace

class TstSettingsRemote : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Installed by address as the global instance, so it must exist for as long as a test may ask
    // for a text.
    Localization m_l10n;

private slots:
    // When a check fails in here, Qt Test runs none of the test functions, so they can rely on a
    // running server. The fixed language keeps the text comparisons independent of the machine.
    void initTestCase()
    {
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
        Localization::setInstance(&m_l10n);
        m_l10n.setLocaleName(QStringLiteral("en"));
    }
    // Takes the global pointer back before `m_l10n` is destroyed with this object.
    void cleanupTestCase() { Localization::setInstance(nullptr); }
    // Qt Test calls this before each function and each data row, so failures scripted for one do
    // not leak into the next.
    void init() { m_standIn.reset(0); }

    // Catches rows that offer revoking the current device, and a revoke that is not encoded
    // or does not reload.
    void trustedDevicesListAndRevoke()
    {
        Signed s(m_standIn);
        // The second id holds a slash and a space, which both need encoding in a path. Its empty
        // label and null time call for the fallback texts checked below.
        control(m_standIn, 0, QStringLiteral("/auth/devices"),
                Json::parse(R"({"userId":"u-demo","devices":[
                    {"id":"cur","isCurrent":true,"label":"Laptop"},
                    {"id":"a/b c","label":"","lastSeenAt":null}]})"));
        TrustedDevicesViewModel vm({&s.stack.remote, &s.profile});
        // Already true before this test asks for a load, so an empty list is not taken for a
        // finished one.
        QVERIFY(vm.loading());
        QVERIFY(finish(vm.loadTask()));
        QVERIFY(!vm.loading());
        QCOMPARE(vm.error(), QString());
        QCOMPARE(vm.devices()->rowCount(), 2);
        QCOMPARE(rowAt(vm, 0).value("revocable").toBool(), false);
        // An empty label becomes a dash; a null time leaves the prefix with nothing after it.
        QCOMPARE(rowAt(vm, 1).value("title").toString(), QStringLiteral("—"));
        QCOMPARE(rowAt(vm, 1).value("subtitle").toString(), QStringLiteral("Last sign-in: "));

        // Drops the requests of the first load, so the counts below belong to the revoke and its
        // reload alone.
        m_standIn.clearRequests(0);
        QVERIFY(finish(vm.revokeTask(QStringLiteral("a/b c"))));
        // "a/b c" has to arrive as `a%2Fb%20c`; a bare slash would split the id into two path
        // segments. The next two counts show a single reload, which fetches both the list and the
        // profile.
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/auth/devices/a%2Fb%20c")).size()), 1);
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/auth/devices")).size()), 1);
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/profile")).size()), 1);
    }

    // Catches a reload that rebuilds every row (a reset) instead of removing, inserting and
    // changing only what differs, and texts that keep the old language.
    void trustedDeviceRowsFollowChanges()
    {
        Signed s(m_standIn);
        // Replaces the scripted answer for the next load; `list` is pasted in as raw JSON and must
        // be a whole array.
        const auto devices = [&](const char *list) {
            control(m_standIn, 0, QStringLiteral("/auth/devices"),
                    Json::parse(std::string(R"({"userId":"u-demo","devices":)") + list + "}"));
        };
        devices(R"([{"id":"cur","isCurrent":true,"label":"Laptop"},
                    {"id":"a","label":"Phone"},{"label":"No id"},{"label":"No id either"}])");
        TrustedDevicesViewModel vm({&s.stack.remote, &s.profile});
        TrustedDeviceListModel &model = *vm.devices();
        // Checks the model's signals against its contents on each change and fails the test if
        // they disagree, for instance when a row is inserted without being announced.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(finish(vm.loadTask()));
        QCOMPARE(model.rowCount(), 4);

        // Connected after the first load, so the log holds only what later changes emit, in the
        // order emitted.
        QStringList events;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { events << "reset"; });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    events << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    events << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    QStringList names;
                    for (int role : roles)
                        names << QString::fromLatin1(model.roleNames().value(role));
                    // Gives, for example, "change 1-1 title": first row, last row, then the
                    // changed roles in the order the model lists them.
                    events << QStringLiteral("change %1-%2 %3")
                                  .arg(from.row())
                                  .arg(to.row())
                                  .arg(names.join(u','));
                });

        // Against the old rows, "cur" and the first row without an id stay as they are and emit
        // nothing. "a" keeps its id and changes its label, so only its title is reported. Row 3
        // had no id and now has "new", so it counts as another device: one removal and one
        // insertion.
        devices(R"([{"id":"cur","isCurrent":true,"label":"Laptop"},
                    {"id":"a","label":"Phone 2"},{"label":"No id"},{"id":"new","label":"Tablet"}])");
        QVERIFY(finish(vm.loadTask()));
        // The id-less rows are kept by their place: the fourth changes, the new one has an id.
        QCOMPARE(events, (QStringList{"remove 3-3", "insert 3-3", "change 1-1 title"}));
        QCOMPARE(rowAt(vm, 3).value("title").toString(), u"Tablet");
        QVERIFY(rowAt(vm, 3).value("revocable").toBool());

        // A language switch needs no reload: one signal covers all four rows and names just the
        // two text roles.
        events.clear();
        m_l10n.setLocaleName(QStringLiteral("de"));
        QCOMPARE(events, QStringList{"change 0-3 title,subtitle"});
        // The language is shared by the whole class and `init()` does not reset it, so it is put
        // back here.
        m_l10n.setLocaleName(QStringLiteral("en"));
    }

    // Catches a spinner stuck for good when the device list has the wrong shape.
    void wrongShapeClearsSpinner()
    {
        Signed s(m_standIn);
        // The body is valid JSON and only the type of "devices" is wrong, so the load fails on
        // reading the reply rather than on the request.
        control(m_standIn, 0, QStringLiteral("/auth/devices"),
                Json::parse(R"({"userId":"u-demo","devices":{"not":"a list"}})"));
        TrustedDevicesViewModel vm({&s.stack.remote, &s.profile});
        QVERIFY(finish(vm.loadTask()));
        QVERIFY(!vm.loading());
        QCOMPARE(vm.error(), m_l10n.current().errorGeneral());
    }

    // Catches an optimistic switch that keeps its new value after the save failed.
    void approvalFlipsBackOnFailure()
    {
        Signed s(m_standIn);
        TrustedDevicesViewModel vm({&s.stack.remote, &s.profile});
        QVERIFY(finish(vm.loadTask()));
        QVERIFY(!vm.newDeviceApproval());
        // Limited to PUT, so loading the profile still works. The count leaves room for repeated
        // tries, which must fail as well.
        m_standIn.fail(0, 500, Json{{"message", "boom"}}, 5, QStringLiteral("/profile"),
                       QStringLiteral("PUT"));
        // A coroutine lambda's captures live in the lambda object, here a temporary that is gone
        // after this statement. The view model is passed as a parameter instead, since parameters
        // are kept in the coroutine's own frame.
        auto running = start([](TrustedDevicesViewModel &m) -> QCoro::Task<bool> {
            co_await m.setApprovalTask(true);
            co_return true;
        }(vm));
        // Checked before the event loop runs again: the switch shows the new value while the save
        // is still open.
        QVERIFY(vm.newDeviceApproval());
        QVERIFY(vm.saving());
        QVERIFY(running->wait());
        QVERIFY(!vm.saving());
        QVERIFY(!vm.newDeviceApproval());
        QVERIFY(!vm.error().isEmpty());

        // Drops the failures that are left. The load after the save then shows that the server
        // kept the value, not just the view model.
        m_standIn.reset(0);
        QVERIFY(finish(vm.setApprovalTask(true)));
        QVERIFY(finish(vm.loadTask()));
        QVERIFY(vm.newDeviceApproval());
    }

    void passwordChange_data()
    {
        // With a `failCount` of 0 no failure is scripted, and `status` and `body` go unused.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("failCount");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("message");
        const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(QStringLiteral("en"));
        const AppLocalizations &t = *texts;
        QTest::newRow("success") << 0 << "" << 0 << true << t.passwordChanged();
        // A 401 is first answered by a token refresh and a retry; both see the 401.
        QTest::newRow("401") << 401 << "{}" << 2 << false << t.wrongCurrentPassword();
        // Several messages are joined with a comma. The count of 1 also shows that a 400 is not
        // sent again: a second try would get the normal answer and succeed.
        QTest::newRow("400 list") << 400 << R"({"message":["Too short","Too common"]})" << 1
                                  << false << "Too short, Too common";
        QTest::newRow("400 bare") << 400 << "{}" << 1 << false << t.passwordTooWeak();
        QTest::newRow("500") << 500 << "{}" << 5 << false << t.passwordChangeFailed();
    }
    // Catches failures mapped to the wrong message, or the sheet closing on a failure.
    void passwordChange()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, failCount);
        QFETCH(bool, succeeded);
        QFETCH(QString, message);
        Signed s(m_standIn);
        if (failCount)
            m_standIn.fail(0, status, Json::parse(body.toStdString()), failCount,
                           QStringLiteral("/auth/change-password"));
        PasswordChangeForm form;
        form.setAuth(&s.stack.remote);
        QSignalSpy ok(&form, &PasswordChangeForm::succeeded);
        QSignalSpy failed(&form, &PasswordChangeForm::failed);
        form.submit(QStringLiteral("demo-pass"), QStringLiteral("abcd1234"),
                    QStringLiteral("abcd1234"));
        // Saving starts within `submit()` itself, so the wait below cannot end before the request
        // has begun.
        QVERIFY(form.saving());
        QVERIFY(QTest::qWaitFor([&] { return !form.saving(); }, 15000));
        QCOMPARE(ok.count(), succeeded ? 1 : 0);
        QCOMPARE(failed.count(), succeeded ? 0 : 1);
        // Both signals carry the message as their first argument. The counts above make sure the
        // chosen spy is not empty, as `first()` needs an entry.
        QCOMPARE((succeeded ? ok : failed).first().first().toString(), message);
    }

    // Catches a change request without a time limit leaving the sheet saving for good.
    void passwordChangeTimeout()
    {
        Signed s(m_standIn);
        StackTimes times;
        times.receiveMs = 300;
        // A second client with a 300 ms receive limit, on the same token storage, so it is signed
        // in as the same account.
        ApiStack quick({candidate(m_standIn, 0)}, s.stack.vault.service, nullptr, {}, times);
        AuthRemoteDataSource remote(*quick.dio);
        SettingsEnvironment env = s.env;
        env.auth = &remote;
        SettingsViewModel page(env);
        // Up to five requests get no answer. Even five tries of 300 ms add up to 1.5 s, well
        // within the 15 s allowed below.
        m_standIn.hang(0, 5, QStringLiteral("/auth/change-password"));
        PasswordChangeForm form;
        form.setSettings(&page); // the sheet reaches the account through its page
        QSignalSpy failed(&form, &PasswordChangeForm::failed);
        form.submit(QStringLiteral("x"), QStringLiteral("abcd1234"), QStringLiteral("abcd1234"));
        QVERIFY(QTest::qWaitFor([&] { return failed.count() == 1; }, 15000));
        QCOMPARE(failed.first().first().toString(), m_l10n.current().passwordChangeFailed());
        QVERIFY(!form.saving());
    }

    // Catches a rule failure that still sends the passwords.
    void passwordRulesSendNothing()
    {
        Signed s(m_standIn);
        m_standIn.clearRequests(0);
        PasswordChangeForm form;
        form.setAuth(&s.stack.remote);
        QSignalSpy failed(&form, &PasswordChangeForm::failed);
        // The first pair matches but has no digits, so a password rule rejects it. The second uses
        // a password that passes the rules and differs only in the repeat, 1234 against 1235.
        form.submit(QStringLiteral("x"), QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"));
        form.submit(QStringLiteral("x"), QStringLiteral("abcd1234"), QStringLiteral("abcd1235"));
        // Read without waiting: both rejections are reported from within `submit()`.
        QCOMPARE(failed.count(), 2);
        QCOMPARE(failed.at(1).first().toString(), m_l10n.current().passwordMismatch());
        QVERIFY(!form.saving());
        QCOMPARE(int(recorded(m_standIn, 0, QStringLiteral("/auth/change-password")).size()), 0);
    }

    // Catches a page that leaves before sign-out finished, or signs out after a failed delete.
    void signOutAndDelete()
    {
        Signed s(m_standIn);
        SettingsViewModel vm(s.env);
        QSignalSpy snacks(&vm, &SettingsViewModel::snackBar);

        // Only the DELETE fails. The account must then stay as it was: not logged out, refresh
        // token kept, no page change.
        m_standIn.fail(0, 500, Json::object(), 5, QStringLiteral("/profile"),
                       QStringLiteral("DELETE"));
        vm.deleteAccount();
        QVERIFY(QTest::qWaitFor([&] { return snacks.count() == 1; }, 15000));
        QCOMPARE(snacks.first().at(0).toString(), QStringLiteral("Error"));
        // The second argument marks the message as an error; the permission hints further down
        // pass false.
        QCOMPARE(snacks.first().at(1).toBool(), true);
        QVERIFY(!std::holds_alternative<AuthLoggedOut>(s.bloc.state()));
        QVERIFY(s.stack.vault.service.hasRefreshToken());
        QVERIFY(s.went.isEmpty());

        m_standIn.reset(0);
        vm.logout();
        QVERIFY(s.went.isEmpty()); // the request is on its way; nothing has signed out yet
        QVERIFY(QTest::qWaitFor([&] { return !s.went.isEmpty(); }, 15000));
        QCOMPARE(s.went, QStringList{QStringLiteral("/auth/login")});
        QVERIFY(std::holds_alternative<AuthLoggedOut>(s.bloc.state()));
    }

    // Catches the desktop permission rows showing the wrong flags or switching on their own.
    void desktopPermissions()
    {
        Signed s(m_standIn);
        SettingsViewModel vm(s.env);
        // The version is read asynchronously, so the text is empty until `isLoaded()` turns true.
        QCOMPARE(vm.versionText(), QString());
        QVERIFY(QTest::qWaitFor([&] { return vm.isLoaded(); }));
        QVERIFY(!vm.notificationsGranted());
        QVERIFY(vm.microphoneGranted());
        QVERIFY(vm.cameraGranted());
        QVERIFY(vm.locationGranted());
        QVERIFY(!vm.biometricAvailable());
        // Only the ending is compared, so the part before it may change without touching this
        // test.
        QVERIFY(vm.versionText().endsWith(QStringLiteral("+1")));

        QSignalSpy snacks(&vm, &SettingsViewModel::snackBar);
        // These three are not switched in the app: each call leads to one hint to open the system
        // settings, three in all.
        for (const char *which : {"microphone", "camera", "location"})
            vm.togglePermission(QString::fromLatin1(which));
        QVERIFY(QTest::qWaitFor([&] { return snacks.count() == 3; }));
        for (const QList<QVariant> &snack : snacks) {
            QCOMPARE(snack.at(0).toString(), m_l10n.current().permissionOpenSettings());
            QCOMPARE(snack.at(1).toBool(), false);
        }
        vm.togglePermission(QStringLiteral("notifications"));
        // Lets pending events run once, so a late change of the flag would be seen by the checks
        // below.
        QTest::qWait(0);
        QVERIFY(!vm.notificationsGranted());
        QVERIFY(vm.microphoneGranted());
        QCOMPARE(snacks.count(), 3);
    }

    // Catches the language row assuming Russian when nothing is stored, and stored choices
    // not being applied or kept.
    void languageAndTheme()
    {
        Signed s(m_standIn);
        QStringList applied;
        SettingsEnvironment env = s.env;
        // Set on a copy of the environment; both callbacks write to one list, which also shows the
        // order of the calls.
        env.applyLocale = [&](const QString &c) { applied << "locale:" + c; };
        env.applyThemeMode = [&](const QString &m) { applied << "theme:" + m; };
        {
            // The block ends this view model before storage is read, so the later one can only get
            // the choices from there.
            SettingsViewModel vm(env);
            QVERIFY(QTest::qWaitFor([&] { return vm.isLoaded(); }));
            // Nothing is stored yet: the language comes from `shownLanguage`, which gives "en",
            // and the theme starts as dark.
            QCOMPARE(vm.languageCode(), QStringLiteral("en"));
            QCOMPARE(vm.languageName(), QStringLiteral("English"));
            QCOMPARE(vm.themeMode(), QStringLiteral("dark"));
            vm.selectLanguage(QStringLiteral("de"));
            vm.selectTheme(QStringLiteral("system"));
            QCOMPARE(applied, (QStringList{"locale:de", "theme:system"}));
            QCOMPARE(vm.languageName(), QStringLiteral("Deutsch"));
        }
        QCOMPARE(s.stack.stored(SecureStorageService::kAppLanguage),
                 std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(s.stack.stored(SecureStorageService::kAppTheme),
                 std::optional<QString>(QStringLiteral("system")));

        // Stored values the app does not know: the code "xx" is kept as it is while its name falls
        // back to English, and the theme label falls back to Light, not to the dark used when
        // nothing is stored.
        s.stack.vault.service.saveLanguage(QStringLiteral("xx"));
        s.stack.vault.service.saveThemeMode(QStringLiteral("sepia"));
        SettingsViewModel again(env);
        QVERIFY(QTest::qWaitFor([&] { return again.isLoaded(); }));
        QCOMPARE(again.languageName(), QStringLiteral("English"));
        QCOMPARE(again.languageCode(), QStringLiteral("xx"));
        QCOMPARE(again.themeLabel(), QStringLiteral("Light"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it, where the
// class is complete.
ORVEL_TEST(TstSettingsRemote)
#include "tst_settings_remote.moc"

#include "app/root_scope.h"
#include "core/platform/data_protector.h"
#include "core/router/router.h"
#include "core/router/session_lock.h"
#include "core/services/secure_storage_service.h"
#include "core/storage/box_store.h"
#include "core/storage/cache_service.h"
#include "core/storage/secure_storage.h"
#include "core/url_scheme/app_links_source.h"
#include "e2e/startup_test_support.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/profile/presentation/screens/profile_view_model.h"
#include "core/platform/adapters/file_dialogs.h"
#include "qml/camera_photo_session.h"
#include "support/stand_in.h"
#include "support/quick_find.h"
#include "support/test_registry.h"
#include "unit/api/http_test_support.h"

#include <QFile>
#include <QImageReader>
#include <QBuffer>
#include <QPointer>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include "support/qml_plugin_import.h"

ORVEL_IMPORT_QML_PLUGIN(OrvelId_AppPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_RouterPlugin)
ORVEL_IMPORT_QML_PLUGIN(OrvelId_L10nPlugin)

using namespace orvel;
using namespace orvel::test;

namespace {

// Several values here decide later checks: the lower-case "de" has to appear as Germany, the
// unverified email brings up the banner, and extraKey must survive in the cached copy. The middle
// name, phone and lastSeenPrivacy are left out, so the edit form has to supply its own values for
// them.
const Json kProfile = Json::parse(R"({"id":"u-demo","email":"demo@orvelid.example",
    "firstName":"Anna","lastName":"Berg","username":"anna","status":"Out hiking",
    "country":"de","dateOfBirth":"1990-05-07","kycStatus":"VERIFIED","emailVerified":false,
    "aiTwinEnabled":false,"aiTwinTimeoutSeconds":30,"newDeviceApproval":true,"extraKey":[1,2]})");

// The avatar's camera: none on this machine, or one that shows its picture where it was told
// and takes a large green still.
class AvatarTestCamera final : public CameraPhotoCapture
{
public:
    AvatarTestCamera(bool present, QObject *parent) : CameraPhotoCapture(parent), m_present(present) {}
    QCoro::Task<bool> open() override
    {
        // Makes the order of calls part of the test: a present camera opened before setPreview has
        // given it an output throws, and the exception reaches whoever awaits the task. The absent
        // camera skips the check and simply answers false.
        if (m_present && !m_preview)
            throw std::runtime_error("opened without a viewfinder");
        co_return m_present;
    }
    void setPreview(QObject *videoOutput) override { m_preview = videoOutput; }
    QCoro::Task<QImage> capture() override
    {
        // Square and larger than the 512 px limit, so the uploaded avatar must come out as 512 by
        // 512, a size no earlier upload in the test has.
        QImage still(900, 900, QImage::Format_RGB32);
        still.fill(QColor(20, 160, 60));
        co_return still;
    }
    void close() override {}

private:
    bool m_present;
    // A QPointer turns null when the video output is destroyed, so an output that is already gone
    // counts as no viewfinder in open().
    QPointer<QObject> m_preview;
};

} // namespace

// The profile, editing and AI twin screens inside the whole client, signed in against the
// stand-in and reached by clicking.
class TstProfileClient : public QObject
{
    Q_OBJECT

    StandIn m_standIn;
    // Null until startSignedIn() builds it and again after cleanup(). The helpers below
    // dereference it without a check, so they can be used only in between.
    std::unique_ptr<Client> m_client;

    Router &router() { return m_client->startup->router(); }
    QQuickItem *find(const QString &name) { return m_client->find(name); }
    // False both for an item that does not exist and for one hidden by itself or by a parent, so
    // it can be polled before the screen is built. An item scrolled out of view still counts as
    // shown.
    bool shown(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    // A missing item gives an empty string instead of a failure, which lets QTRY_COMPARE poll for
    // text on a page that is still to come.
    QString text(const QString &name)
    {
        QQuickItem *item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    // Calls a method or emits a signal by its name, with no mouse event involved. A failed check
    // returns from this helper only; the calling test carries on with its next line.
    void invoke(const QString &name, const char *method)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        QMetaObject::invokeMethod(item, method);
    }
    // A mouse click in the item's middle, as a user makes it (scrolled into view first).
    void click(const QString &name)
    {
        QQuickItem *item = find(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        // Walks up to the nearest Flickable and scrolls only that one; without such a parent the
        // item is clicked where it stands.
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            auto *content = p->property("contentItem").value<QQuickItem *>();
            // Measured against the content item, not the viewport, so the result does not depend
            // on how far the view is already scrolled.
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            // Content shorter than the view would give a negative limit, and qBound needs its
            // upper bound to be no lower than its lower one, hence the floor of 0.
            const qreal most =
                qMax<qreal>(0, p->property("contentHeight").toReal() - p->height());
            // Leaves 40 px above the item where the range allows. With content 1200 high in a view
            // of 700, an item at 300 scrolls to 260, while one at 900 would want 860 and stops at
            // 500.
            p->setProperty("contentY", qBound<qreal>(0, y - 40, most));
            // Lets the scroll take effect before the click position is worked out from the item's
            // place in the window.
            QTest::qWait(50);
            break;
        }
        clickAtCentre(m_client->startup->window(), item);
    }
    // Saves two pictures for each name, for example profile_loaded_light.png and
    // profile_loaded_dark.png. The event loop runs during the waits, so the client keeps working
    // meanwhile and timers or replies may arrive.
    void screenshots(const QString &name)
    {
        RootScope *scope = m_client->startup->rootScope();
        for (const auto &[mode, suffix] :
             {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
            scope->setThemeMode(mode);
            QTest::qWait(300);
            const QImage shot = m_client->startup->window()->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(artifactPath(name + u'_' + QString::fromLatin1(suffix) + ".png")));
        }
        // The loop ends in the dark theme, so light is set again for the steps that follow.
        scope->setThemeMode(ThemeMode::Light);
    }
    ProfileBloc &bloc() { return m_client->startup->rootScope()->profileBloc(); }
    // Null while the profile screen is not up or its viewModel has another type; callers check
    // before use.
    ProfileViewModel *profileModel()
    {
        QQuickItem *page = find(QStringLiteral("profileScreen"));
        return page ? page->property("viewModel").value<ProfileViewModel *>() : nullptr;
    }
    // Reads and writes share a path such as /profile, so the method tells them apart. A request
    // without a body still adds a null entry, which makes the array's size the number of matching
    // requests.
    Json bodiesOf(const QString &path, const char *method)
    {
        Json out = Json::array();
        for (const Json &r : recorded(m_standIn, 0, path))
            if (r.value("method", std::string()) == method)
                out.push_back(r.value("body", Json()));
        return out;
    }

    // Signs in without the login screens by writing the session into the client's own storage
    // before it starts. Delays, failures and seeded data must be set on the server before this
    // call, because the client already sends requests while starting.
    void startSignedIn()
    {
        m_client = std::make_unique<Client>(
            QStringList{QStringLiteral("--api-base"), m_standIn.baseUrl().toString()});
        {
            // This block ends before the client is started, so the test's own storage objects are
            // gone when the client begins to use the same data directory and keyring.
            PlatformDataProtector protector;
            BoxStore boxes(m_client->data.path());
            auto storage = SecureStorage::create(boxes, m_client->data.path(), m_client->keyring,
                                                 protector, m_client->keyringClock);
            // Initialising must report an empty string; any other text is shown as the failure and
            // ends the helper.
            QCOMPARE(runOnFakeClock(m_client->keyringClock, storage->initialize()), QString());
            const auto tokens = session(m_standIn, 0, QStringLiteral("u-demo"));
            // The session pair holds the access token first and the refresh token second; swapping
            // them would store each under the wrong key.
            storage->write(SecureStorageService::kAccessToken, tokens.first);
            storage->write(SecureStorageService::kRefreshToken, tokens.second);
            storage->write(SecureStorageService::kUserId, QStringLiteral("u-demo"));
            storage->write(SecureStorageService::kOnboardingSeen, QStringLiteral("true"));
        }
        control(m_standIn, 0, QStringLiteral("/mail/account"), Json{{"userId", "u-demo"}});
        QVERIFY(m_client->startAndWait());
        // The tests compare English wording such as "Verified" and "Germany", so the language is
        // fixed instead of following the machine's.
        m_client->startup->rootScope()->setLocale(QStringLiteral("en"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/messenger", 15000);
    }
    // From the shell's activity bar, as a user gets there.
    void openProfile()
    {
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("activity:/dashboard/profile")), 10000);
        invoke(QStringLiteral("activity:/dashboard/profile"), "tapped");
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/profile", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("profileScreen")), 10000);
    }

private slots:
    void initTestCase()
    {
        // Qt Quick Controls takes its style when the controls are first loaded, so this must come
        // before any client is created.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QVERIFY2(m_standIn.start(), qPrintable(m_standIn.error()));
    }
    // Runs before every test, and the reset has to precede the seeding. Requests are counted from
    // zero: editProfile and aiTwin each expect exactly one PUT to /profile, so a leftover from the
    // test before would break the count.
    void init()
    {
        m_standIn.reset(0);
        control(m_standIn, 0, QStringLiteral("/profile"),
                Json{{"userId", "u-demo"}, {"profile", kProfile}});
    }
    void cleanup()
    {
        // The client goes first, so nothing of it is still running when the singletons below are
        // cleared. They outlive it and would otherwise carry a start link or a held lock into the
        // next test.
        m_client.reset();
        AppLinksSource::instance().setStartLink(std::nullopt);
        SessionLock::instance().unlock();
        SessionLock::instance().takeHeld();
    }

    // Loading, then the page with its badge and QR code; the whole answer is kept; the
    // nickname request's body; the picture upload.
    void profilePage()
    {
        // The shell asks for the profile three times at start, in an order that varies with
        // load; all three wait, so the page opens while its own first load (no stored copy:
        // the skeleton) is still out.
        m_standIn.delay(0, 6000, 3, QStringLiteral("/profile"));
        startSignedIn();
        openProfile();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("profileSkeleton")), 10000);
        // The theme waits alone take 0.6 s, so the profile answers must be held back well beyond
        // this point for both pictures to show the skeleton.
        screenshots(QStringLiteral("profile_loading"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("profilePage")), 15000);
        QCOMPARE(text(QStringLiteral("profileName")), u"Anna Berg");
        QCOMPARE(text(QStringLiteral("profileBadge")), u"Verified");
        QVERIFY(shown(QStringLiteral("verifyEmailBanner")));
        QTRY_COMPARE(find(QStringLiteral("profileQr"))->property("status").toInt(), 1); // Ready
        const std::optional<Json> cached = m_client->registry.get<CacheService>().getProfile();
        QVERIFY(cached && cached->contains("extraKey") && cached->contains("newDeviceApproval"));
        screenshots(QStringLiteral("profile_loaded"));

        // Nickname: trimmed in the body; blanks send nothing.
        ProfileViewModel *vm = profileModel();
        QVERIFY(vm);
        vm->submitNickname(QStringLiteral("  anna2  "));
        QTRY_COMPARE(bodiesOf(QStringLiteral("/profile/username"), "PATCH").size(), 1u);
        // The body is compared as text, so an additional field would fail the test as much as a
        // wrong value.
        QCOMPARE(dumpJson(bodiesOf(QStringLiteral("/profile/username"), "PATCH")[0]),
                 u"{\"username\":\"anna2\"}");
        QTRY_COMPARE(text(QStringLiteral("profileHeaderUsername")), u"@anna2");
        vm->submitNickname(QStringLiteral("   "));
        vm->submitNickname(QStringLiteral("taken"));
        QTRY_COMPARE(text(QStringLiteral("snackBarText")),
                     u"Error: ApiException(409): Username is already taken");
        // Two requests, for "anna2" and "taken", show that the blank name in between sent nothing.
        // The count is read after the refusal has appeared, when the last request has been
        // answered.
        QCOMPARE(bodiesOf(QStringLiteral("/profile/username"), "PATCH").size(), 2u);

        // The picture: field "file" named "avatar.jpg", a JPEG of at most 512 px.
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(40, 120, 200));
        const QString file = m_client->data.path() + QStringLiteral("/photo.png");
        QVERIFY(photo.save(file));
        vm->uploadAvatarFile(QUrl::fromLocalFile(file));
        QTRY_COMPARE(text(QStringLiteral("snackBarText")), u"Avatar updated");
        const auto got = m_standIn.call(0, "GET", QStringLiteral("/__control/profile/avatar/u-demo"));
        QCOMPARE(got.status, 200);
        QCOMPARE(toQString(got.body.value("field", std::string())), u"file");
        QCOMPARE(toQString(got.body.value("filename", std::string())), u"avatar.jpg");
        // QBuffer keeps a pointer to this array and does not copy it, so the array must be a named
        // variable that outlives the reader.
        QByteArray bytes = QByteArray::fromBase64(
            QByteArray::fromStdString(got.body.value("base64", std::string())));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QImage sent = reader.read();
        // The longer side is brought down to 512 and the ratio kept: 1600 by 1200 times 0.32 gives
        // 512 by 384.
        QCOMPARE(sent.size(), QSize(512, 384));
        QTRY_COMPARE_WITH_TIMEOUT(find(QStringLiteral("profileAvatarImage"))->property("status").toInt(),
                                  1, 10000);

        // A large photo is read at the reduced size; a file that is no picture is said so
        // and sends nothing.
        QImage large(6000, 4000, QImage::Format_RGB32);
        large.fill(QColor(200, 80, 40));
        const QString big = m_client->data.path() + QStringLiteral("/large.jpg");
        QVERIFY(large.save(big, "JPEG", 90));
        vm->uploadAvatarFile(QUrl::fromLocalFile(big));
        // Read on a worker thread: the window's thread is back before the photo is decoded.
        QVERIFY(!vm->busy());
        // Polls the server's stored picture, because "Avatar updated" may still be on screen from
        // the first upload. 6000 by 4000 scales to 512 by 341.3, cut to 341, which differs from
        // the 384 of the picture before.
        QTRY_COMPARE_WITH_TIMEOUT(
            QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(
                                 m_standIn.call(0, "GET", QStringLiteral("/__control/profile/avatar/u-demo"))
                                     .body.value("base64", std::string()))))
                .size(),
            QSize(512, 341), 15000);
        const QString broken = m_client->data.path() + QStringLiteral("/broken.png");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        vm->uploadAvatarFile(QUrl::fromLocalFile(broken));
        QTRY_COMPARE(text(QStringLiteral("snackBarText")), u"This picture cannot be read");

        // The camera: without one its page says so in the scanner's words and Cancel leads
        // back to the profile; with one, the photo used goes up as the avatar and its file goes.
        const auto restore = qScopeGuard([] { setCameraPhotoCaptureFactory({}); });
        QQuickItem *page = find(QStringLiteral("profileScreen"));
        const auto openCamera = [&] {
            // Waits for a camera page from an earlier round to disappear, otherwise the lookup
            // below could find the old one.
            QTRY_VERIFY(!page->findChild<QObject *>(QStringLiteral("avatarCameraPage")));
            click(QStringLiteral("profileAvatar"));
            QTRY_VERIFY(shown(QStringLiteral("avatarCamera")));
            QTest::qWait(300); // the sheet's entrance
            click(QStringLiteral("avatarCamera"));
            QObject *cameraPage = nullptr;
            // The page is looked up anew on each try because it appears some time after the click;
            // while it is null, the "opened" property is not read.
            QTRY_VERIFY((cameraPage = page->findChild<QObject *>(QStringLiteral("avatarCameraPage"))) &&
                        cameraPage->property("opened").toBool());
        };
        setCameraPhotoCaptureFactory([](QObject *parent) { return new AvatarTestCamera(false, parent); });
        openCamera();
        QTRY_VERIFY(shown(QStringLiteral("cameraFailureText")));
        QCOMPARE(text(QStringLiteral("cameraFailureText")), u"No camera was found on this computer");
        QVERIFY(shown(QStringLiteral("cameraCancel")));
        QVERIFY(!shown(QStringLiteral("cameraShutter")));
        screenshots(QStringLiteral("profile_avatar_no_camera"));
        click(QStringLiteral("cameraCancel"));
        QTRY_VERIFY(!page->findChild<QObject *>(QStringLiteral("avatarCameraPage")));
        // Leaving the page must also make the view model give up its camera, not just hide the
        // view.
        QVERIFY(!vm->camera());
        QVERIFY(shown(QStringLiteral("profileScreen")));

        // This camera throws when opened without a preview, so getting as far as the shutter also
        // shows that the page handed over its video output first.
        setCameraPhotoCaptureFactory([](QObject *parent) { return new AvatarTestCamera(true, parent); });
        openCamera();
        QTRY_VERIFY(shown(QStringLiteral("cameraShutter")));
        click(QStringLiteral("cameraShutter"));
        QTRY_VERIFY(shown(QStringLiteral("cameraUse")));
        // The path is noted before the photo is used, since the view model may drop its camera
        // once the page closes.
        const QString shot = vm->camera()->photoUrl().toLocalFile();
        QVERIFY(QFile::exists(shot));
        click(QStringLiteral("cameraUse"));
        QTRY_COMPARE_WITH_TIMEOUT(
            QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(
                                 m_standIn.call(0, "GET", QStringLiteral("/__control/profile/avatar/u-demo"))
                                     .body.value("base64", std::string()))))
                .size(),
            QSize(512, 512), 15000);
        QTRY_VERIFY(!page->findChild<QObject *>(QStringLiteral("avatarCameraPage")));
        // Checked only after the upload has arrived and the page has closed; the temporary photo
        // must be gone by then.
        QVERIFY(!QFile::exists(shot));
    }

    // A failed first load: the error view; retry brings the page.
    void profileError()
    {
        // Several parts of the shell ask for the profile at start; each of the first few asks fails.
        m_standIn.fail(0, 503, Json{{"message", "Profile service is down"}}, 5,
                       QStringLiteral("/profile"));
        startSignedIn();
        openProfile();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("profileError")), 15000);
        QCOMPARE(text(QStringLiteral("profileErrorText")), u"Profile service is down");
        screenshots(QStringLiteral("profile_error"));
        // Retry until the service answers again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (shown(QStringLiteral("profileRetry")))
                    click(QStringLiteral("profileRetry"));
                return shown(QStringLiteral("profilePage"));
            }(),
            30000);
    }

    // The edit form from the profile page: the country sheet, then the save's body and the
    // way back.
    void editProfile()
    {
        startSignedIn();
        openProfile();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("entryEdit")), 15000);
        click(QStringLiteral("entryEdit"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/profile/edit", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("editProfileScreen")), 10000);
        QCOMPARE(text(QStringLiteral("countryField")), u"Germany");
        // The stored 1990-05-07 is shown day first; the save further down must send it back in its
        // stored form.
        QCOMPARE(text(QStringLiteral("birthDateField")), u"07.05.1990");
        QVERIFY(find(QStringLiteral("firstNameField"))->property("readOnly").toBool());
        screenshots(QStringLiteral("edit_profile"));

        click(QStringLiteral("countryField"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("countrySheet")) ||
                                     shown(QStringLiteral("countryList")), 10000);
        // Upper-case letters and only part of the name have to be enough to find Latvia; the rows
        // are named by country code.
        find(QStringLiteral("countrySearch"))->setProperty("text", QStringLiteral("LATV"));
        QTRY_VERIFY(shown(QStringLiteral("country:LV")));
        screenshots(QStringLiteral("edit_profile_country"));
        // Enter in the search takes the first country it leaves.
        QMetaObject::invokeMethod(find(QStringLiteral("countrySearch")), "accepted");
        QTRY_COMPARE(text(QStringLiteral("countryField")), u"Latvia");

        find(QStringLiteral("phoneField"))->setProperty("text", QStringLiteral(" +371 2000 "));
        // Setting the text from code does not count as typing, so the signal a user's edit would
        // send is raised by hand.
        QMetaObject::invokeMethod(find(QStringLiteral("phoneField")), "textEdited");
        invoke(QStringLiteral("editProfileSave"), "activated");
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/profile", 10000);
        const Json puts = bodiesOf(QStringLiteral("/profile"), "PUT");
        QCOMPARE(puts.size(), 1u);
        // Compared as text, so the order of the fields counts too. The phone has lost its outer
        // spaces, and middleName and lastSeenPrivacy are sent with the form's own values although
        // the seeded profile has neither.
        QCOMPARE(dumpJson(puts[0]),
                 u"{\"firstName\":\"Anna\",\"lastName\":\"Berg\",\"middleName\":\"\","
                 "\"status\":\"Out hiking\",\"lastSeenPrivacy\":\"EVERYONE\",\"phone\":\"+371 2000\","
                 "\"country\":\"LV\",\"dateOfBirth\":\"1990-05-07\"}");
    }

    // The AI twin from the profile page: billing's switch shown without dirtying; a save
    // sends the profile and the billing switch.
    void aiTwin()
    {
        // Billing says the twin is on while the profile says aiTwinEnabled is false, so the switch
        // can only come up checked if the screen follows billing.
        control(m_standIn, 0, QStringLiteral("/billing/seed"),
                Json{{"userId", "u-demo"},
                     {"toggles", Json::array({Json{{"featureKey", "ai_twin"}, {"enabled", true}}})}});
        startSignedIn();
        openProfile();
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("entryAiTwin")), 15000);
        click(QStringLiteral("entryAiTwin"));
        QTRY_COMPARE_WITH_TIMEOUT(router().location(), u"/dashboard/profile/ai-twin", 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("aiTwinScreen")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("aiTwinSwitch"))->property("checked").toBool(),
                                 10000);
        QVERIFY(shown(QStringLiteral("aiTwinTimeoutCard")));
        // Taking over billing's value must not count as a change by the user, so there is nothing
        // to save yet.
        QVERIFY(!find(QStringLiteral("aiTwinSave"))->property("actionable").toBool());
        screenshots(QStringLiteral("ai_twin"));

        find(QStringLiteral("aiTwinPromptField"))->setProperty("text", QStringLiteral(" Hi there "));
        QTRY_VERIFY(find(QStringLiteral("aiTwinSave"))->property("actionable").toBool());
        invoke(QStringLiteral("aiTwinSave"), "activated");
        QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("snackBarText")), u"Profile updated", 10000);
        // The billing switch is sent once with the save, although only the prompt was edited.
        QTRY_COMPARE(bodiesOf(QStringLiteral("/billing/settings/toggles/ai_twin"), "PATCH").size(), 1u);
        const Json puts = bodiesOf(QStringLiteral("/profile"), "PUT");
        QCOMPARE(puts.size(), 1u);
        // Only the three twin fields go out: enabled as billing had it, the profile's timeout of
        // 30, and the prompt without its outer spaces.
        QCOMPARE(dumpJson(puts[0]), u"{\"aiTwinEnabled\":true,\"aiTwinTimeoutSeconds\":30,"
                                    "\"aiTwinPrompt\":\"Hi there\"}");

        // The same screen outside the shell.
        router().go(QStringLiteral("/profile/ai-twin"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("aiTwinScreen")), 10000);
        screenshots(QStringLiteral("ai_twin_outside_shell"));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// after it, below.
ORVEL_TEST(TstProfileClient)
#include "tst_profile_client.moc"

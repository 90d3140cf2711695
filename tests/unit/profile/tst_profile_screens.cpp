/*
 * Checks the view models behind the profile, edit, AI twin and scanner screens as plain objects,
 * with no window. A test puts JSON into FakeProfileRepository, a real ProfileBloc reads it, and a
 * view model built on that holder is asked for its texts, flags and save maps. Saves travel back
 * the same way: view model, holder, repository, whose recorded maps are then compared as text.
 * Navigation, sharing, closing, the date of today and the scanner's time are passed in as lambdas,
 * so results are caught in local lists and counters. Those locals and the holder must outlive the
 * view model that uses them.
 */
#include "core/api/api_exception.h"
#include "core/utils/log_capture.h"
#include "features/profile/presentation/profile_bloc.h"
#include "features/profile/domain/profile_repository.h"
#include "features/profile/presentation/qr/qr_codes.h"
#include "features/profile/presentation/screens/ai_twin_view_model.h"
#include "features/profile/presentation/screens/edit_profile_view_model.h"
#include "core/services/picture_jpeg.h"
#include "features/profile/presentation/screens/profile_view_model.h"
#include "l10n/localization.h"
#include "support/test_registry.h"
#include "unit/billing/fake_billing_repository.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <qcoro/qcorotask.h>
#include <QTemporaryDir>
#include <QImageReader>
#include <QTest>

using namespace orvel;
using namespace orvel::test;

#include "support/json_metatype.h"

namespace {

// The service's profile as the holder reads it: answers at once from `profile`; an update
// merges its map in, or fails with `refuse`.
class FakeProfileRepository final : public IProfileRepository
{
public:
    // The record loaded by default has just an id and an e-mail. bannerBadgeAndErrors() drops the
    // e-mail to make the load fail.
    Json profile = Json::parse(R"({"id":"u1","email":"anna@x.test"})");
    // The maps passed to updateProfile(), oldest first, refused ones included.
    QList<Json> updates;
    // Empty means updates are accepted; otherwise it becomes the message of a 400 ApiException.
    QString refuse;

    // An exception from fromJson() is thrown inside the coroutine, so it reaches whoever awaits
    // the task, as a failed request would.
    QCoro::Task<UserEntity> getProfile() override { co_return UserEntity::fromJson(profile); }
    std::optional<UserEntity> getCachedProfile() override { return std::nullopt; }
    QCoro::Task<UserEntity> updateProfile(Json data) override
    {
        // Recorded before the refusal check, so aiTwin() can read the map of a save that was
        // refused.
        updates << data;
        if (!refuse.isEmpty())
            throw ApiException(400, refuse);
        // Keys in the map overwrite stored ones and the rest stay, so a later load() sees the
        // saved values.
        profile.update(data);
        co_return UserEntity::fromJson(profile);
    }
};

// A holder that has loaded `json`.
struct Loaded
{
    // Declared before the holder that refers to it: members are built in this order and destroyed
    // in reverse, so the holder never outlives its repository.
    FakeProfileRepository repository;
    ProfileBloc bloc{repository};
    explicit Loaded(const Json &json = Json())
    {
        // A null Json, the default argument, keeps the repository's own id and e-mail record.
        if (!json.is_null())
            repository.profile = json;
        bloc.load();
        // Polls while running the event loop, so it works whether the load ends inside load() or
        // later. Tests can then read the holder without waiting.
        QTRY_VERIFY(bloc.isLoaded());
    }
};

// Lays the keys of `extra` over a minimal readable record: {"firstName":"Anna"} gives id, email
// and firstName, while "{}" gives the bare record. A key present in both takes the value from
// `extra`.
Json profile(const char *extra)
{
    Json json = Json::parse(R"({"id":"u1","email":"anna@x.test"})");
    json.update(Json::parse(extra));
    return json;
}

// A frame source a test feeds by hand.
class FakeFrames final : public QrFrameSource
{
public:
    // Set by start() and stop(), so a test can see whether the scanner has switched its source on
    // or off.
    bool started = false;
    bool stopped = false;
    void start(QObject *) override { started = true; }
    void stop() override { stopped = true; }
    bool available() const override { return true; }
    // Emits in the caller's own thread; a directly connected scanner has dealt with the image by
    // the time feed() returns.
    void feed(const QImage &image) { emit frame(image); }
};

} // namespace

// The rules of the profile, editing, AI twin and scanner screens, without a window.
class TstProfileScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Localization::instance().setLocaleName(QStringLiteral("en")); }
    // Runs after each data row as well as each test, so the Russian row of profileLines() can't
    // leak its language into the tests that follow.
    void cleanup() { Localization::instance().setLocaleName(QStringLiteral("en")); }

    // What the page shows for a profile: names, dates and country as a user reads them.
    void profileLines_data()
    {
        // One row gives a stored profile, the language to read it in, and the seven texts expected
        // from the view model.
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("lines"); // name|initials|birth|country|header@|qr@|nick
        // Without names the e-mail stands in for the full name, and its first letter, in upper
        // case, for the initials.
        QTest::newRow("no names")
            << profile("{}") << "en"
            << QStringList{"anna@x.test", "A", "Not specified", "Not specified", "", "", "Not set"};
        // The middle name is part of the full name but not of the initials: Anna Maria Berg gives
        // "AB". The lower-case code "de" still finds Germany.
        QTest::newRow("full")
            << profile(R"({"firstName":"Anna","middleName":"Maria","lastName":"Berg",
                           "dateOfBirth":"1990-05-07","country":"de","username":"anna"})")
            << "en"
            << QStringList{"Anna Maria Berg", "AB", "07.05.1990", "Germany", "@anna", "@anna",
                           "@anna"};
        // An empty nickname is not the same as a missing one. Header and nickname lines show a
        // bare "@" here, where the first row has "" and "Not set"; the QR line stays empty in
        // both.
        QTest::newRow("russian, empty nickname")
            << profile(R"({"firstName":"анна","country":"de","username":""})") << "ru"
            << QStringList{"анна", "А", "Не указана", "Германия", "@", "", "@"};
        // A date that can't be parsed and a code with no known country are shown as stored, not
        // hidden or replaced by "Not specified".
        QTest::newRow("odd date and code")
            << profile(R"({"dateOfBirth":"May 1990","country":"XX"})") << "en"
            << QStringList{"anna@x.test", "A", "May 1990", "XX", "", "", "Not set"};
        // 23:30 at two hours behind UTC is 01:30 UTC on the next day, so 7 May is shown as
        // 08.05.1990.
        QTest::newRow("zoned time keeps its UTC date")
            << profile(R"({"dateOfBirth":"1990-05-07T23:30:00-02:00"})") << "en"
            << QStringList{"anna@x.test", "A", "08.05.1990", "Not specified", "", "", "Not set"};
    }
    void profileLines()
    {
        QFETCH(Json, json);
        QFETCH(QString, language);
        QFETCH(QStringList, lines);
        // Set before the view model is built and asked, so every text below is read in the row's
        // language.
        Localization::instance().setLocaleName(language);
        Loaded loaded(json);
        ProfileViewModel vm({&loaded.bloc});
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments. The order must match the `lines` column.
        QCOMPARE((QStringList{vm.fullName(), vm.initials(), vm.birthDateValue(), vm.countryValue(),
                              vm.headerUsername(), vm.qrUsername(), vm.nicknameValue()}),
                 lines);
        // The address is built from the id, which is "u1" in all rows, whatever the nickname or
        // language.
        QCOMPARE(vm.profileAddress(), u"orvelid://user/u1");
    }

    // The banner only while unconfirmed; the badge by status; the error view's texts.
    void bannerBadgeAndErrors()
    {
        // Banner and badge are independent: a VERIFIED status with an unconfirmed e-mail shows
        // both the banner and the pulsing badge. A missing emailVerified counts as unconfirmed,
        // and a missing kycStatus reads as "Unverified".
        for (const auto &[extra, banner, label, role, pulsing] :
             {std::tuple{"{}", true, "Unverified", "textSecondary", false},
              std::tuple{R"({"emailVerified":true,"kycStatus":"PENDING"})", false, "Pending",
                         "warning", false},
              std::tuple{R"({"emailVerified":false,"kycStatus":"VERIFIED"})", true, "Verified",
                         "primary", true},
              std::tuple{R"({"kycStatus":"REJECTED"})", true, "Rejected", "error", false}}) {
            Loaded loaded(profile(extra));
            ProfileViewModel vm({&loaded.bloc});
            QCOMPARE(vm.emailBannerShown(), banner);
            QCOMPARE(vm.badgeLabel(), QString::fromLatin1(label));
            QCOMPARE(vm.badgeRole(), QString::fromLatin1(role));
            QCOMPARE(vm.badgePulsing(), pulsing);
        }
        // Loaded is not used here because it waits for a successful load, and this one has to
        // fail.
        FakeProfileRepository repository;
        repository.profile = Json::parse(R"({"id":"u1"})"); // no e-mail: unreadable
        ProfileBloc bloc(repository);
        // The test doesn't call load() itself, so the Error body below also shows that building
        // the view model on an unloaded holder starts the load.
        ProfileViewModel initial({&bloc, nullptr});
        QTRY_COMPARE(initial.body(), ProfileViewModel::Error);
        QCOMPARE(initial.errorText(), u"Failed to load profile");
        // After the reset the holder no longer carries the load failure, and the error view falls
        // back to its general text.
        bloc.reset();
        QCOMPARE(initial.errorText(), u"Loading error");
    }

    // Sharing and the entries go where the page says; the nickname dialog's blanks send
    // nothing.
    void actions()
    {
        Loaded loaded(profile(R"({"firstName":"Anna"})"));
        // Both lists are filled by reference from the lambdas below, so they are declared before
        // the view model that keeps those lambdas.
        QStringList pushed, shared;
        ProfileViewModel::Deps d{&loaded.bloc};
        // Joins the location and the "email" extra with a space. A push without that extra
        // therefore ends in a space, which is why most expected entries do.
        d.push = [&](const QString &location, const QVariant &extra) {
            pushed << location + u' ' + extra.toMap().value(u"email"_qs).toString();
        };
        d.share = [&](const QString &text) { shared << text; };
        ProfileViewModel vm(std::move(d));
        // "nowhere" is no known entry and must push nothing: four entries and the e-mail page make
        // the five pushes expected below.
        for (const char *entry : {"edit", "sections", "notes", "ai-twin", "nowhere"})
            vm.openEntry(QString::fromLatin1(entry));
        vm.openVerifyEmail();
        vm.shareProfile();
        QCOMPARE(pushed, (QStringList{"/dashboard/profile/edit ", "/dashboard/profile/sections ",
                                      "/dashboard/notes ", "/dashboard/profile/ai-twin ",
                                      "/dashboard/profile/verify-email anna@x.test"}));
        QCOMPARE(shared, QStringList{"Add me in Orvel ID!\norvelid://user/u1"});
        vm.submitNickname(QStringLiteral("   ")); // no data source: a request would crash
    }

    // The picture as sent, from a camera still or from a file: at most 512 px on its long
    // side, aspect kept, a JPEG; nothing for what is no picture.
    void avatarPicture()
    {
        // The directory and the pictures in it are removed when this object goes out of scope.
        QTemporaryDir dir;
        // One wide, one tall and one small picture: 2000x1000 shrinks to 512x256, 300x900 to
        // 170x512 (170.67 cut to a whole number), and 200x100 keeps its size.
        for (const QSize &size : {QSize(2000, 1000), QSize(300, 900), QSize(200, 100)}) {
            QImage source(size, QImage::Format_RGB32);
            source.fill(Qt::red);
            const QString path = dir.filePath(QStringLiteral("p.png"));
            QVERIFY(source.save(path));
            // Scaled only when a side is over the limit, because QSize::scaled() would also
            // enlarge the small picture to 512x256.
            const QSize expected = size.width() > 512 || size.height() > 512
                                       ? size.scaled(512, 512, Qt::KeepAspectRatio)
                                       : size;
            // Both ways in must give the same result. waitFor() runs an event loop until the task
            // is done; the optional is a non-const copy because QBuffer needs a writable byte
            // array, which has to outlive the buffer.
            for (std::optional<QByteArray> bytes :
                 {QCoro::waitFor(pictureJpegFromImage(source)), QCoro::waitFor(pictureJpegFromFile(path))}) {
                QVERIFY(bytes);
                QBuffer buffer(&*bytes);
                QImageReader reader(&buffer);
                // Asked before read(), while the reader still stands at the start of the data. The
                // buffer has no file name, so the format comes from the bytes themselves.
                QCOMPARE(reader.format(), QByteArray("jpeg"));
                QCOMPARE(reader.read().size(), expected);
            }
        }
        // A null image and a file that doesn't exist both give an empty optional rather than an
        // exception or empty bytes.
        QVERIFY(!QCoro::waitFor(pictureJpegFromImage(QImage())));
        QVERIFY(!QCoro::waitFor(pictureJpegFromFile(dir.filePath(QStringLiteral("none.png")))));
    }

    // The save map: trimmed names and status always, phone only when given, the date as
    // YYYY-MM-DD, the country only once chosen; locked names are still sent.
    void editSaveMap_data()
    {
        // A null `stored` means the holder is never loaded, so the form keeps its own defaults.
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QString>("phone");    // typed; "<keep>" leaves it
        QTest::addColumn<QString>("country");  // chosen; "" chooses none
        QTest::addColumn<QString>("expected");
        // Without a profile the map still has names, middle name, status and privacy, with
        // EVERYONE as the default. Phone, date and country are left out, not sent empty.
        QTest::newRow("nothing loaded")
            << Json() << "<keep>" << ""
            << R"({"firstName":"","lastName":"","middleName":"","status":"","lastSeenPrivacy":"EVERYONE"})";
        // The phone typed as two spaces trims to nothing, so the key is absent although "+1" was
        // stored. The time part of the birth date is cut off.
        QTest::newRow("trimmed, phone emptied")
            << profile(R"({"firstName":" Anna ","lastName":"Berg","phone":"+1","status":" hi ",
                           "lastSeenPrivacy":"CONTACTS","dateOfBirth":"1990-05-07T10:00:00"})")
            << "  " << ""
            << R"({"firstName":"Anna","lastName":"Berg","middleName":"","status":"hi","lastSeenPrivacy":"CONTACTS","dateOfBirth":"1990-05-07"})";
        // " +49 1 " loses its outer spaces but keeps the inner one. The chosen DE replaces the
        // stored XX, which is not in the country table.
        QTest::newRow("locked names, country chosen")
            << profile(R"({"firstName":"Anna","kycStatus":"VERIFIED","country":"XX"})") << " +49 1 "
            << "DE"
            << R"({"firstName":"Anna","lastName":"","middleName":"","status":"","lastSeenPrivacy":"EVERYONE","phone":"+49 1","country":"DE"})";
    }
    void editSaveMap()
    {
        QFETCH(Json, stored);
        QFETCH(QString, phone);
        QFETCH(QString, country);
        QFETCH(QString, expected);
        FakeProfileRepository repository;
        ProfileBloc bloc(repository);
        if (!stored.is_null()) {
            repository.profile = stored;
            bloc.load();
            QTRY_VERIFY(bloc.isLoaded());
        }
        // A fixed today, 1 June 2026, keeps the form from depending on the day the test runs.
        EditProfileViewModel vm({&bloc, [] { return QDate(2026, 6, 1); }, {}});
        // is_object() has to come first: value() throws on a null Json, which is what the first
        // row stores.
        QCOMPARE(vm.namesLocked(),
                 stored.is_object() && stored.value("kycStatus", std::string()) == "VERIFIED");
        // The marker is told apart from blank text: "<keep>" leaves the loaded phone, whereas "  "
        // is really typed in.
        if (phone != u"<keep>")
            vm.setPhone(phone);
        if (!country.isEmpty())
            vm.chooseCountry(country);
        // Compared as text, so the order of the keys is part of the expectation, not just their
        // values.
        QCOMPARE(dumpJson(vm.saveMap()), expected);
    }

    // Form rules: filled once (later states never refill), the status stops at 70, a code
    // off the table is shown as stored, the picker's range and its start before 1920.
    void editFormRules()
    {
        // A country code outside the table and a birth date before the picker's first year, to see
        // that both survive the form untouched.
        Loaded loaded(profile(R"({"firstName":"Anna","country":"XX","dateOfBirth":"1910-03-04"})"));
        EditProfileViewModel vm({&loaded.bloc, [] { return QDate(2026, 6, 1); }, {}});
        QVERIFY(vm.filled());
        QCOMPARE(vm.countryText(), u"XX");
        QCOMPARE(vm.birthDateText(), u"04.03.1910");
        // Months count from zero, so this is 1 January 1920, the picker's earliest day, used
        // because the stored 1910 date is out of its range.
        QCOMPARE((QList<int>{vm.pickerYear(), vm.pickerMonth(), vm.pickerDay()}),
                 (QList<int>{1920, 0, 1}));
        // Starting the picker at 1920 changes nothing in the form: until a day is picked, the
        // stored 1910 date is the one saved.
        QCOMPARE(dumpJson(vm.saveMap()["dateOfBirth"]), u"\"1910-03-04\"");
        // Tries the days just outside the range and its upper end: 31 December 1919 and 2 June
        // 2026 are refused, while 1 June 2026, today itself, is accepted.
        QVERIFY(!vm.pickDate(1919, 11, 31));
        QVERIFY(!vm.pickDate(2026, 5, 2));
        QVERIFY(vm.pickDate(2026, 5, 1));
        QCOMPARE(vm.birthDateText(), u"01.06.2026");

        vm.setFirstName(QStringLiteral("Anja"));
        // A different name now comes from the service. Waiting until the holder has it proves that
        // the form has seen the new state and still kept "Anja".
        loaded.repository.profile["firstName"] = "Other";
        loaded.bloc.load();
        QTRY_COMPARE(loaded.bloc.user()->firstName, u"Other");
        QCOMPARE(vm.firstName(), u"Anja");

        // The text is cut, not rejected: 80 characters in, the limit of 70 kept.
        vm.setStatus(QString(80, u'x'));
        QCOMPARE(vm.status().size(), 70);
        // An empty choice falls back to the default instead of being stored.
        vm.setPrivacy(QString());
        QCOMPARE(vm.privacy(), u"EVERYONE");

        // The view model also works with no holder at all; with no stored date the picker starts
        // at 1 January 2000.
        EditProfileViewModel empty({nullptr, [] { return QDate(2026, 6, 1); }, {}});
        QCOMPARE((QList<int>{empty.pickerYear(), empty.pickerMonth(), empty.pickerDay()}),
                 (QList<int>{2000, 0, 1}));
    }

    // The picker's search: case-blind over both names and the code, untrimmed.
    void countrySearch_data()
    {
        // A row lists only the first expected codes and checks the total separately, so the "all"
        // row needn't spell out the whole table.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes"); // the first few, in table order
        QTest::addColumn<int>("count");
        QTest::newRow("all") << "" << QStringList{"AF", "AL", "DZ"} << 196;
        QTest::newRow("capitals") << "GERM" << QStringList{"DE"} << 1;
        QTest::newRow("russian") << "герм" << QStringList{"DE"} << 1;
        QTest::newRow("korea") << "korea" << QStringList{"KP", "KR"} << 2;
        // The leading space is part of the search, and no country name contains " germ", so
        // nothing is found.
        QTest::newRow("untrimmed") << " germ" << QStringList{} << 0;
    }
    void countrySearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        QFETCH(int, count);
        // The country list needs no holder, clock or close action, so they are left empty.
        EditProfileViewModel vm({nullptr, {}, {}});
        // Attached before the filter changes, so it watches the model's row signals through each
        // change and reports a broken model contract as a test failure.
        QAbstractItemModelTester tester(vm.countries(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.countries()->setFilterText(text);
        // Checked before codeAt(), so the loop below stays within the rows.
        QCOMPARE(vm.countries()->rowCount(), count);
        for (int i = 0; i < codes.size(); ++i)
            QCOMPARE(vm.countries()->codeAt(i), codes[i]);
        // A code finds its country and every name holding the two letters.
        vm.countries()->setFilterText(QStringLiteral("de"));
        // In this search DE matches by its code, BD by "Bangladesh" and CV by "Verde". Containment
        // is checked rather than a count, since other names may hold the letters too.
        QStringList found;
        for (int i = 0; i < vm.countries()->rowCount(); ++i)
            found << vm.countries()->codeAt(i);
        QVERIFY(found.contains(u"DE") && found.contains(u"BD") && found.contains(u"CV"));
    }

    // A save closes the screen only on its own outcome: a reload elsewhere does not, a
    // refusal shows the resolved text and keeps the form.
    void editOutcome()
    {
        Loaded loaded(profile(R"({"firstName":"Anna"})"));
        int closed = 0;
        QStringList notices;
        EditProfileViewModel vm({&loaded.bloc, {}, [&] { ++closed; }});
        connect(&vm, &EditProfileViewModel::notice, this,
                [&](const QString &text, bool) { notices << text; });
        // A reload from elsewhere publishes a loaded state just as a save does; the form must not
        // take it for its own success.
        loaded.repository.profile["firstName"] = "Other";
        loaded.bloc.load();
        QTRY_COMPARE(loaded.bloc.user()->firstName, u"Other");
        QCOMPARE(closed, 0);
        // The refusal carries a text key, and the notice below is its translation.
        loaded.repository.refuse = QStringLiteral("error.failedToUpdateProfile");
        vm.save();
        // Compares the whole list, which also shows that the reload above produced no notice.
        QTRY_COMPARE(notices, QStringList{"Failed to update profile"});
        QCOMPARE(closed, 0);
        // The same form is saved again without being refilled, so the refused attempt must have
        // left it usable.
        loaded.repository.refuse.clear();
        vm.save();
        QTRY_COMPARE(closed, 1);
        QCOMPARE(notices.last(), u"Profile updated");
    }

    // The AI twin: filled once, billing's switch shown without dirtying, the save's map and
    // the mirrored switch, outcomes of its own request only.
    void aiTwin()
    {
        // The first name is blank and the nickname has outer spaces, so the name shown later has
        // to be "ann", trimmed. 47 seconds lies between two steps of the slider.
        Loaded loaded(profile(R"({"firstName":"  ","username":" ann ","aiTwinEnabled":false,
                                  "aiTwinTimeoutSeconds":47,"aiTwinPrompt":"Be kind"})"));
        FakeBillingRepository billing;
        LogCapture logs;
        AiTwinViewModel vm({&loaded.bloc, &billing});
        // The profile is already loaded, so the switches are asked for as soon as the view model
        // is built.
        QCOMPARE(billing.made(), QStringList{"getToggles"});
        // Call 0 is getToggles. Billing says on where the profile says off; billing wins on
        // screen, yet the form counts as unchanged.
        billing.answer(0, [](auto &c) { c.toggles = {{"web_search", false}, {"ai_twin", true}}; });
        QVERIFY(vm.enabled());
        QVERIFY(!vm.dirty());
        QVERIFY(!vm.canSave());
        QCOMPARE(vm.timeout(), 47);
        QCOMPARE(vm.sliderValue(), 45); // drawn snapped, sent as stored
        // The owner's name is used twice in the hint, and both places must be filled in.
        QCOMPARE(vm.promptHint().count(u"ann"), 2);
        QCOMPARE(vm.comingSoonText(), u"Custom voice cloning coming soon. For now the AI speaks with ann's voice.");

        // Blank text differs from the stored "Be kind", so the form becomes savable; it is sent as
        // null, as the map below shows.
        vm.setInstructions(QStringLiteral("   "));
        QVERIFY(vm.canSave());
        QStringList notices;
        connect(&vm, &AiTwinViewModel::notice, this,
                [&](const QString &text, bool) { notices << text; });
        loaded.repository.refuse = QStringLiteral("Service says no");
        vm.save();
        // Read straight after save(), with no wait, because the map is recorded inside the call.
        // It holds billing's true for the switch, not the profile's false.
        QCOMPARE(dumpJson(loaded.repository.updates.last()),
                 u"{\"aiTwinEnabled\":true,\"aiTwinTimeoutSeconds\":47,\"aiTwinPrompt\":null}");
        // The switch is sent to billing alongside the profile save and doesn't wait for its
        // outcome, which is a refusal here.
        QCOMPARE(billing.made().last(), u"setToggle ai_twin 1");
        // This refusal is ordinary text rather than a known key, so it is shown as it came.
        QTRY_COMPARE(notices, QStringList{"Service says no"});
        QVERIFY(!vm.saving());
        // A refused save leaves the changes unsaved, so the user can try again.
        QVERIFY(vm.dirty());
        // Call 1 is setToggle, after getToggles at 0. Its failure is just logged; the list of
        // notices stays as it was.
        billing.failApi(1, QStringLiteral("boom"));
        QVERIFY(logs.contains(QStringLiteral("[AiTwin] setToggle failed (non-fatal): ")));

        loaded.repository.refuse.clear();
        // The slider's position is rounded to whole seconds: 20.4 is sent as 20.
        vm.moveSlider(20.4);
        vm.save();
        QTRY_COMPARE(notices.last(), u"Profile updated");
        // A stored save makes the current values the new baseline for comparison.
        QVERIFY(!vm.dirty());
        QCOMPARE(dumpJson(loaded.repository.updates.last()["aiTwinTimeoutSeconds"]), u"20");
        // A reload elsewhere while not saving changes nothing.
        loaded.bloc.load();
        // Nothing is expected to happen, so there is no condition to wait for; the event loop gets
        // 20 ms in which a wrong notice could appear. The two counted are the refusal and the
        // success.
        QTest::qWait(20);
        QCOMPARE(notices.size(), 2);
    }

    // Without a loaded profile: off, 30 s, empty, the default name; a failed switch read
    // keeps the profile's value.
    void aiTwinDefaults()
    {
        FakeProfileRepository repository;
        ProfileBloc bloc(repository);
        FakeBillingRepository billing;
        // Built before the holder has loaded, to see the defaults first and then the change when a
        // profile arrives.
        AiTwinViewModel vm({&bloc, &billing});
        QVERIFY(!vm.enabled());
        QCOMPARE(vm.timeout(), 30);
        QCOMPARE(vm.instructions(), QString());
        QVERIFY(vm.promptHint().contains(u"the owner"));
        // Billing is not asked until a profile is loaded; the load below triggers the request.
        QVERIFY(billing.calls.empty());
        LogCapture logs;
        repository.profile["aiTwinEnabled"] = true;
        bloc.load();
        QTRY_COMPARE(billing.made(), QStringList{"getToggles"});
        // With no answer from billing, the switch keeps the true that came from the profile.
        billing.failApi(0, QStringLiteral("offline"));
        QVERIFY(vm.enabled());
        QVERIFY(logs.contains(QStringLiteral("[AiTwin] getToggles fallback — keeping Profile value: ")));
    }

    // The QR code of a profile address decodes back to it.
    void qrRoundTrip()
    {
        const QString address = QStringLiteral("orvelid://user/6f1c2a9e-user");
        // Uses the app's own encoder and decoder together, so a change to either that breaks the
        // pair shows up here.
        const QImage code = qrCodeImage(address);
        QVERIFY(!code.isNull());
        // Exactly one code must be found, with its text unchanged.
        QCOMPARE(decodeQrCodes(code), QStringList{address});
    }

    // What the scanner accepts, fed through the frame source: scheme, host, a first segment
    // that is one safe segment; the first accepted code ends the page.
    void scannerAcceptance_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("route"); // empty: keeps scanning
        QTest::newRow("profile") << "orvelid://user/u42" << "/dashboard/user/u42";
        // Segments after the first are dropped, not refused.
        QTest::newRow("two segments") << "orvelid://user/u42/extra" << "/dashboard/user/u42";
        // The escape stays encoded in the route; decoded to "?", it would split the id into a path
        // and a query.
        QTest::newRow("encoded query") << "orvelid://user/x%3Fa" << "/dashboard/user/x%3Fa";
        QTest::newRow("other scheme") << "https://user/u42" << "";
        QTest::newRow("other host") << "orvelid://chat/u42" << "";
        QTest::newRow("no segment") << "orvelid://user/" << "";
        // "/dashboard/user/.." would lead out of the user pages, so this segment is refused.
        QTest::newRow("dot dot") << "orvelid://user/.." << "";
        QTest::newRow("plain text") << "hello" << "";
    }
    void scannerAcceptance()
    {
        QFETCH(QString, text);
        QFETCH(QString, route);
        auto frames = std::make_unique<FakeFrames>();
        // The scanner takes ownership of the source below. This plain pointer stays usable as long
        // as the view model lives.
        FakeFrames *source = frames.get();
        QStringList went;
        int closed = 0;
        // The scanner's time in milliseconds, moved by hand so that the interval can be tested
        // exactly without waiting.
        qint64 now = 0;
        QrScannerViewModel vm({std::move(frames), [&](const QString &r) { went << r; },
                               [&] { ++closed; }, [&] { return now; }});
        vm.start(nullptr);
        QVERIFY(source->started);
        // The first frame is decoded at time 0; the interval holds back just the frames that come
        // after it.
        source->feed(qrCodeImage(text));
        // An accepted code gives one route and one close; a refused one gives neither and leaves
        // the scanner running.
        QCOMPARE(went, route.isEmpty() ? QStringList{} : QStringList{route});
        QCOMPARE(closed, route.isEmpty() ? 0 : 1);
        QCOMPARE(vm.done(), !route.isEmpty());
        // Later frames: ignored once done, else decoded only after the interval.
        now += QrScannerViewModel::kDecodeIntervalMs - 1;
        // One millisecond short of the interval, so this valid code must still be skipped.
        source->feed(qrCodeImage(QStringLiteral("orvelid://user/late")));
        QCOMPARE(went.size(), route.isEmpty() ? 0 : 1);
        // Now exactly the interval has passed, which is enough for the next decode.
        now += 1;
        source->feed(qrCodeImage(QStringLiteral("orvelid://user/late")));
        // After a refused code the late one is taken; after an accepted one the first route stays
        // the last.
        QCOMPARE(went.last(), route.isEmpty() ? QStringLiteral("/dashboard/user/late") : route);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
ORVEL_TEST(TstProfileScreens)
#include "tst_profile_screens.moc"

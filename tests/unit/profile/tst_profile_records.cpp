/*
 * Pins down how a user record is read from JSON and written back, and what the country table and
 * its name lookup return. The reading tests start from the smallest accepted object, an id and an
 * email, and add or spoil one thing at a time: a tolerated value ends in a default or a converted
 * value, any other must throw JsonFormatError. The writing test sends records through text and
 * back and expects them equal. The country tests compare the whole code order, a selection of full
 * rows and the lookup's handling of case, language and unknown codes.
 */
#include "core/utils/countries.h"
#include "features/profile/domain/user_entity.h"
#include "support/test_registry.h"

#include <QSet>
#include <QTest>

using namespace orvel;

#include "support/json_metatype.h"

// The own profile record's strict reading and written form, and the country table.
class TstProfileRecords : public QObject
{
    Q_OBJECT

private slots:
    // Defaults of a minimal answer: a wrong default shows a wrong badge, switch or bot.
    void minimalRecordDefaults()
    {
        const UserEntity u = UserEntity::fromJson(Json::parse(R"({"id":"u1","email":"a@b.c"})"));
        QCOMPARE(u.id, u"u1");
        QCOMPARE(u.email, u"a@b.c");
        QCOMPARE(u.kycStatus, KycStatus::unverified);
        QVERIFY(!u.emailVerified);
        QVERIFY(!u.aiTwinEnabled);
        QCOMPARE(u.aiTwinTimeoutSeconds, 30);
        QCOMPARE(u.lastSeenPrivacy, u"EVERYONE");
        // The flags stand for analyst, outbound and informer in that order, so informer is the one
        // that is off by default.
        QCOMPARE(u.availableBots, (AvailableBots{true, true, false}));
        // Tests for absence, not emptiness: an optional holding an empty string would fail here.
        for (const auto &field : {u.phone, u.firstName, u.lastName, u.middleName, u.country,
                                  u.avatarUrl, u.postalCode, u.dateOfBirth, u.fcmToken,
                                  u.username, u.status, u.aiTwinPrompt, u.aiTwinVoiceId})
            QVERIFY(!field);
    }

    // Values that parse, one key at a time over the minimal record.
    void fieldRules_data()
    {
        // Merged over the minimal record, so a row names just the key it is about.
        QTest::addColumn<Json>("extra");
        QTest::addColumn<QString>("expected"); // the record's text form must contain this
        // An empty object is not the same as no bots: each missing flag takes its own default, as
        // the informer row also shows by changing one flag and keeping the other two.
        QTest::newRow("bots empty") << Json::parse(R"({"availableBots":{}})")
                                    << "availableBots: AvailableBots(analyst: true, outbound: "
                                       "true, informer: false)";
        QTest::newRow("bots informer") << Json::parse(R"({"availableBots":{"informer":true}})")
                                       << "AvailableBots(analyst: true, outbound: true, "
                                          "informer: true)";
        QTest::newRow("bots null") << Json::parse(R"({"availableBots":null})")
                                   << "AvailableBots(analyst: true, outbound: true, "
                                      "informer: false)";
        QTest::newRow("privacy null") << Json::parse(R"({"lastSeenPrivacy":null})")
                                      << "lastSeenPrivacy: EVERYONE";
        // Any text is kept as it is, unlike kycStatus, where an unknown word fails the parse.
        QTest::newRow("privacy other") << Json::parse(R"({"lastSeenPrivacy":"FRIENDS"})")
                                       << "lastSeenPrivacy: FRIENDS";
        // The comma at the end of the expected text closes the number; without it "45" would also
        // match 450 or 45.9.
        QTest::newRow("timeout cut") << Json::parse(R"({"aiTwinTimeoutSeconds":45.9})")
                                     << "aiTwinTimeoutSeconds: 45,";
        // Shows that the fraction is cut towards zero: -7.9 gives -7, where rounding down would
        // give -8. Negative values are not refused.
        QTest::newRow("timeout negative cut") << Json::parse(R"({"aiTwinTimeoutSeconds":-7.9})")
                                              << "aiTwinTimeoutSeconds: -7,";
        // Null counts as missing and gives the default of 30, not 0.
        QTest::newRow("timeout null") << Json::parse(R"({"aiTwinTimeoutSeconds":null})")
                                      << "aiTwinTimeoutSeconds: 30,";
        QTest::newRow("kyc null") << Json::parse(R"({"kycStatus":null})")
                                  << "kycStatus: KycStatus.unverified";
        // The JSON spelling is upper case, while the record's text form uses the enumerator's
        // name.
        QTest::newRow("kyc verified") << Json::parse(R"({"kycStatus":"VERIFIED"})")
                                      << "kycStatus: KycStatus.verified";
        // The text check covers emailVerified; for aiTwinEnabled the row shows that null does not
        // fail the parse.
        QTest::newRow("flags null") << Json::parse(R"({"emailVerified":null,"aiTwinEnabled":null})")
                                    << "emailVerified: false";
        // The expected text is the start of the plain minimal record, so the extra key neither
        // fails the parse nor shifts a field.
        QTest::newRow("unknown key") << Json::parse(R"({"newDeviceApproval":true})")
                                     << "UserEntity(id: u1, email: a@b.c, phone: null";
    }
    void fieldRules()
    {
        QFETCH(Json, extra);
        QFETCH(QString, expected);
        Json json = Json::parse(R"({"id":"u1","email":"a@b.c"})");
        // update() replaces whole top-level keys and leaves id and email alone, so the result
        // always has the two required ones.
        json.update(extra);
        const QString text = UserEntity::fromJson(json).toString();
        // A substring check, so that a row need not spell out the whole record; the full text is
        // printed on failure.
        QVERIFY2(text.contains(expected), qPrintable(text));
    }

    // Values outside the rules fail the whole parse: no half-read record reaches a screen.
    void rejected_data()
    {
        QTest::addColumn<Json>("json");
        // Email is required just as the id is; neither has a default to fall back on.
        QTest::newRow("no email") << Json::parse(R"({"id":"u1"})");
        QTest::newRow("id number") << Json::parse(R"({"id":7,"email":"a@b.c"})");
        QTest::newRow("phone number") << Json::parse(R"({"id":"u1","email":"a@b.c","phone":123})");
        // The match is case-sensitive: "VERIFIED" is read, "verified" is not.
        QTest::newRow("kyc lower case")
            << Json::parse(R"({"id":"u1","email":"a@b.c","kycStatus":"verified"})");
        QTest::newRow("kyc unknown")
            << Json::parse(R"({"id":"u1","email":"a@b.c","kycStatus":"EXPIRED"})");
        QTest::newRow("flag as text")
            << Json::parse(R"({"id":"u1","email":"a@b.c","emailVerified":"true"})");
        // A number with a fraction is cut, but digits inside a string are refused.
        QTest::newRow("timeout text")
            << Json::parse(R"({"id":"u1","email":"a@b.c","aiTwinTimeoutSeconds":"30"})");
        // An empty list is refused although an empty object is accepted: the type decides, not the
        // lack of content.
        QTest::newRow("bots list") << Json::parse(R"({"id":"u1","email":"a@b.c","availableBots":[]})");
        QTest::newRow("bot flag text")
            << Json::parse(R"({"id":"u1","email":"a@b.c","availableBots":{"analyst":"yes"}})");
        QTest::newRow("not an object") << Json::parse(R"(["u1"])");
    }
    void rejected()
    {
        QFETCH(Json, json);
        // The Json was already parsed in the data function, so the exception can only come from
        // fromJson().
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, UserEntity::fromJson(json));
    }

    // toJson writes all 21 keys in field order, nulls included, and reads back equal.
    void writtenForm()
    {
        const UserEntity minimal = UserEntity::fromJson(Json::parse(R"({"id":"u1","email":"a@b.c"})"));
        const Json written = minimal.toJson();
        QStringList keys;
        // Walks the object in its stored order, so this also relies on Json keeping insertion
        // order. A key-sorted object would begin with aiTwinEnabled instead of id.
        for (auto it = written.begin(); it != written.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"id", "email", "phone", "firstName", "lastName", "middleName",
                                    "country", "avatarUrl", "postalCode", "dateOfBirth",
                                    "kycStatus", "emailVerified", "fcmToken", "username",
                                    "status", "aiTwinEnabled", "aiTwinTimeoutSeconds",
                                    "aiTwinPrompt", "aiTwinVoiceId", "lastSeenPrivacy",
                                    "availableBots"}));
        // Absent fields are written as null rather than left out, which keeps the key list the
        // same for any record.
        QVERIFY(written["phone"].is_null());
        QCOMPARE(dumpJson(written["kycStatus"]), u"\"UNVERIFIED\"");
        QCOMPARE(dumpJson(written["availableBots"]),
                 u"{\"analyst\":true,\"outbound\":true,\"informer\":false}");

        // The scalar values set below differ from the defaults, so a field lost in writing or
        // reading comes back as its default and breaks the comparison.
        UserEntity full = minimal;
        full.phone = QStringLiteral("+49 30 1234");
        // Non-ASCII text, to show that the conversion to and from UTF-8 keeps it.
        full.firstName = QStringLiteral("Анна");
        full.dateOfBirth = QStringLiteral("1990-05-07");
        full.kycStatus = KycStatus::rejected;
        full.emailVerified = true;
        // A present but empty name, which is not the same as an absent one: if it were written as
        // null, it would read back as no value and the records would differ.
        full.username = QString();
        full.aiTwinEnabled = true;
        full.aiTwinTimeoutSeconds = 45;
        // Quotes and a line break have to be escaped in the dumped text and restored by the
        // parser.
        full.aiTwinPrompt = QStringLiteral("Say \"hi\"\n");
        full.lastSeenPrivacy = QStringLiteral("NOBODY");
        full.availableBots = AvailableBots{false, true, true};
        // Goes through dump() and parse() rather than handing the Json over directly, so escaping
        // and encoding are part of the check. The minimal record covers the nulls.
        for (const UserEntity &u : {minimal, full})
            QCOMPARE(UserEntity::fromJson(Json::parse(u.toJson().dump())), u);
    }

    // The table: 196 unique upper-case codes in the given order, with its fixed names.
    void countryTable()
    {
        const QList<CountryData> &rows = countries();
        QCOMPARE(rows.size(), 196);
        // The order follows the English names, not the codes: DZ stands third, after AL, because
        // Algeria follows Albania. Every piece but the last ends in a space, so the joined text
        // matches codes.join().
        const QString order = QStringLiteral(
            "AF AL DZ AD AO AG AR AM AU AT AZ BS BH BD BB BY BE BZ BJ BT BO BA BW BR BN BG BF BI "
            "CV KH CM CA CF TD CL CN CO KM CG CD CR CI HR CU CY CZ DK DJ DM DO EC EG SV GQ ER EE "
            "SZ ET FJ FI FR GA GM GE DE GH GR GD GT GN GW GY HT HN HU IS IN ID IR IQ IE IL IT JM "
            "JP JO KZ KE KI KP KR KW KG LA LV LB LS LR LY LI LT LU MG MW MY MV ML MT MH MR MU MX "
            "FM MD MC MN ME MA MZ MM NA NR NP NL NZ NI NE NG MK NO OM PK PW PS PA PG PY PE PH PL "
            "PT QA RO RU RW KN LC VC WS SM ST SA SN RS SC SL SG SK SI SB SO ZA SS ES LK SD SR SE "
            "CH SY TW TJ TZ TH TL TG TO TT TN TR TM TV UG UA AE GB US UY UZ VU VA VE VN YE ZM ZW");
        QStringList codes;
        QSet<QString> unique;
        for (const CountryData &row : rows) {
            codes << row.code;
            unique.insert(row.code);
            QVERIFY2(!row.nameEn.isEmpty() && !row.nameRu.isEmpty(), qPrintable(row.code));
        }
        QCOMPARE(codes.join(u' '), order);
        // Together with the order check this shows that the expected list itself holds no code
        // twice.
        QCOMPARE(unique.size(), 196);

        const struct
        {
            // Counted from 1, as in the list above: BS is the 12th code and is read from index 11.
            int position;
            // UTF-8 bytes, hence fromUtf8() below; reading them as Latin-1 would garble the
            // Cyrillic and names such as "Côte d'Ivoire".
            const char *code, *en, *ru;
        } fixed[] = {
            {1, "AF", "Afghanistan", "Афганистан"}, {12, "BS", "Bahamas", "Багамы"},
            {16, "BY", "Belarus", "Беларусь"}, {21, "BO", "Bolivia", "Боливия"},
            {25, "BN", "Brunei", "Бруней"}, {29, "CV", "Cabo Verde", "Кабо-Верде"},
            {33, "CF", "Central African Republic", "ЦАР"}, {39, "CG", "Congo", "Конго"},
            {40, "CD", "Congo (DRC)", "ДР Конго"}, {42, "CI", "Côte d'Ivoire", "Кот-д'Ивуар"},
            {46, "CZ", "Czechia", "Чехия"},
            {50, "DO", "Dominican Republic", "Доминиканская Республика"},
            {57, "SZ", "Eswatini", "Эсватини"}, {63, "GM", "Gambia", "Гамбия"},
            {79, "IR", "Iran", "Иран"}, {90, "KP", "North Korea", "КНДР"},
            {91, "KR", "South Korea", "Южная Корея"}, {93, "KG", "Kyrgyzstan", "Киргизия"},
            {94, "LA", "Laos", "Лаос"}, {109, "MH", "Marshall Islands", "Маршалловы Острова"},
            {113, "FM", "Micronesia", "Микронезия"}, {114, "MD", "Moldova", "Молдова"},
            {120, "MM", "Myanmar", "Мьянма"}, {124, "NL", "Netherlands", "Нидерланды"},
            {129, "MK", "North Macedonia", "Северная Македония"},
            {134, "PS", "Palestine", "Палестина"},
            {136, "PG", "Papua New Guinea", "Папуа — Новая Гвинея"},
            {144, "RU", "Russia", "Россия"},
            {146, "KN", "Saint Kitts and Nevis", "Сент-Китс и Невис"},
            {148, "VC", "Saint Vincent", "Сент-Винсент и Гренадины"},
            {151, "ST", "São Tomé and Príncipe", "Сан-Томе и Принсипи"},
            {160, "SB", "Solomon Islands", "Соломоновы Острова"},
            {162, "ZA", "South Africa", "ЮАР"}, {170, "SY", "Syria", "Сирия"},
            {171, "TW", "Taiwan", "Тайвань"}, {173, "TZ", "Tanzania", "Танзания"},
            {175, "TL", "Timor-Leste", "Восточный Тимор"}, {180, "TR", "Turkey", "Турция"},
            {185, "AE", "United Arab Emirates", "ОАЭ"},
            {186, "GB", "United Kingdom", "Великобритания"}, {187, "US", "United States", "США"},
            {191, "VA", "Vatican City", "Ватикан"}, {192, "VE", "Venezuela", "Венесуэла"},
            {193, "VN", "Vietnam", "Вьетнам"}, {196, "ZW", "Zimbabwe", "Зимбабве"},
        };
        // Compares code and both names at the fixed position, so a row that moved fails as surely
        // as a renamed one. The two names need not be the same length of form: VC is "Saint
        // Vincent" in English but has the full name in Russian.
        for (const auto &f : fixed) {
            const CountryData &row = rows.at(f.position - 1);
            QCOMPARE(row, (CountryData{QString::fromUtf8(f.code), QString::fromUtf8(f.en),
                                       QString::fromUtf8(f.ru)}));
        }
    }

    // Naming a code: only the exact "ru" picks Russian; unknown codes come back as given.
    void countryNames_data()
    {
        QTest::addColumn<QString>("code"); // "<null>" for none
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected"); // "<null>" for none
        // A lower-case code finds its upper-case row, so the code is matched without regard to
        // case, while the language is not.
        QTest::newRow("de ru") << "de" << "ru" << "Германия";
        QTest::newRow("de en") << "de" << "en" << "Germany";
        QTest::newRow("de fr") << "de" << "fr" << "Germany";
        // "RU" as a language is not "ru" and falls back to English, just as "fr" does.
        QTest::newRow("RU RU") << "RU" << "RU" << "Russia";
        QTest::newRow("RU ru") << "RU" << "ru" << "Россия";
        // The unknown code keeps its lower case: the caller gets its own text back, not an
        // upper-cased form used for the search.
        QTest::newRow("xk as given") << "xk" << "ru" << "xk";
        QTest::newRow("XX as given") << "XX" << "en" << "XX";
        QTest::newRow("empty") << "" << "en" << "";
        QTest::newRow("null") << "<null>" << "ru" << "<null>";
    }
    void countryNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // The "<null>" marker becomes an absent code here and is put back by value_or() below.
        // That keeps the null row apart from the empty one, where a present empty string must come
        // back as present and empty.
        const std::optional<QString> in =
            code == u"<null>" ? std::nullopt : std::optional<QString>(code);
        QCOMPARE(countryName(in, language).value_or(QStringLiteral("<null>")), expected);
    }
};

// As in the other test file, the .moc include must follow the Q_OBJECT class defined here.
ORVEL_TEST(TstProfileRecords)
#include "tst_profile_records.moc"

/*
 * Checks the plain functions behind the settings pages: password rules and failure messages, date
 * formatting, device rows, labels, palettes and the wallpaper's glyph layout. The table-driven
 * cases take their rows from the matching _data function, and the rest compare fixed inputs
 * directly. The functions that produce translated text receive the localization as an argument,
 * and one member set to English before the first case supplies it. No window, clock or storage is
 * involved, so the cases do not depend on their order.
 */
#include "core/api/api_exception.h"
#include "core/services/wallpaper_service.h"
#include "features/settings/domain/settings_values.h"
#include "l10n/localization.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstSettingsValues : public QObject
{
    Q_OBJECT

private:
    // Returns a reference into m_l10n, so it reads whatever locale that object has at the time of
    // the call.
    const AppLocalizations &en() { return m_l10n.current(); }
    Localization m_l10n;

private slots:
    // Qt Test runs this once before the first case. The expected texts in the cases are English,
    // so the locale has to be fixed here.
    void initTestCase() { m_l10n.setLocaleName(QStringLiteral("en")); }

    // The enum travels through the table as an int, and passwordRules() casts its result the same
    // way. The rows rest on three demands: eight characters, a letter and a digit.
    void passwordRules_data()
    {
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("expected");
        const int ok = int(PasswordCheck::Ok);
        const int weak = int(PasswordCheck::TooWeak);
        QTest::newRow("eight letters") << "abcdefgh" << "abcdefgh" << weak;
        QTest::newRow("eight digits") << "12345678" << "12345678" << weak;
        // Has both a letter and a digit but only seven characters, so length alone makes it weak;
        // one more letter in the next row makes it pass.
        QTest::newRow("seven mixed") << "abc1234" << "abc1234" << weak;
        QTest::newRow("eight mixed") << "abcd1234" << "abcd1234" << ok;
        // Six Cyrillic letters and two digits reach the eight characters, so only the letter rule
        // can refuse this one.
        QTest::newRow("cyrillic letters only count as no letter")
            << "пароль12" << "пароль12" << weak;
        // The blank at the end counts as typed. Trimming the confirmation would make the two equal
        // and the result Ok.
        QTest::newRow("trailing blank differs")
            << "abcd1234" << "abcd1234 " << int(PasswordCheck::Mismatch);
        // An empty field is reported as Incomplete and not as Mismatch, so the check for emptiness
        // has to come before the comparison.
        QTest::newRow("empty confirmation") << "abcd1234" << "" << int(PasswordCheck::Incomplete);
    }
    // Catches rule checks that let weak passwords through or trim what the user typed.
    void passwordRules()
    {
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(int, expected);
        // The current password is fixed and not empty, so Incomplete can come only from the two
        // fields under test.
        QCOMPARE(int(checkPasswordChange(QStringLiteral("old"), newPassword, confirmation)),
                 expected);
    }

    // Status 0 and an empty body are markers of the table for "nothing came back";
    // passwordFailure() turns them into absent values.
    void passwordFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << 401 << "{}" << "Wrong current password";
        // The service may send its message as a list or as plain text. A list is joined with a
        // comma and a blank.
        QTest::newRow("400 list") << 400 << R"({"message":["too short","no digit"]})"
                                  << "too short, no digit";
        QTest::newRow("400 text") << 400 << R"({"message":"Nope"})" << "Nope";
        // A 400 without a message still means the password was refused, so the rule text is shown
        // and not the general failure.
        QTest::newRow("400 without message")
            << 400 << "{}" << "Password too weak: at least 8 chars, letter and digit required";
        QTest::newRow("500") << 500 << "{}" << "Failed to change password";
        QTest::newRow("no answer") << 0 << "" << "Failed to change password";
    }
    // Catches a wrong mapping from the service's answer to the sheet's message.
    void passwordFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        std::optional<Json> data;
        if (!body.isEmpty())
            data = Json::parse(body.toStdString());
        // The error's own text, "error.timeout", must not reach the user: none of the expected
        // messages contains it.
        const ApiException error(status ? std::optional<int>(status) : std::nullopt,
                                 QStringLiteral("error.timeout"), data);
        QCOMPARE(passwordChangeFailure(en(), error), expected);
    }

    // The "present" column separates a missing value from an empty or unreadable string, which the
    // text column alone could not do.
    void formatWhen_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");
        // Built in the machine's local time and converted from there, so the expected text holds
        // in whatever time zone the test runs.
        const QDateTime local(QDate(2025, 3, 5), QTime(9, 7));
        QTest::newRow("local time") << local.toString(Qt::ISODate) << true << "05.03.2025 09:07";
        // This form ends in "Z" and carries milliseconds. It has to be converted back to local
        // time to give 09:07 again.
        QTest::newRow("utc with millis")
            << local.toUTC().toString(Qt::ISODateWithMs) << true << "05.03.2025 09:07";
        QTest::newRow("absent") << QString() << false << "";
        QTest::newRow("garbage") << "yesterday" << true << "";
    }
    // Catches times shown in UTC, without leading zeros, or a crash on unreadable input.
    void formatWhen()
    {
        QFETCH(QString, input);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        // The qualification is needed: inside this method the bare name would find the test slot
        // of the same name, not the function under test.
        QCOMPARE(orvel::formatWhen(present ? std::optional<QString>(input) : std::nullopt),
                 expected);
    }

    // Catches device rows that offer to revoke the current device or one without an id.
    void deviceRows()
    {
        const Json current = Json::parse(R"({"id":"a","isCurrent":true,"label":"Laptop",
            "lastLocation":"Berlin","lastIp":"10.0.0.1"})");
        // The row has an id, so being the current device is what makes it not revocable. No
        // sign-in time is given, so the subtitle ends after its label.
        DeviceRow row = deviceRow(en(), current);
        QVERIFY(row.current);
        QVERIFY(!row.revocable);
        QCOMPARE(row.subtitle, QStringLiteral("This device · Berlin · 10.0.0.1 · Last sign-in: "));

        // The text "true" is not the boolean true, so this is another device, and its id makes it
        // revocable. An empty label, with no deviceInfo to replace it, becomes a dash.
        row = deviceRow(en(), Json::parse(R"({"id":"b","isCurrent":"true","label":""})"));
        QVERIFY(!row.current);
        QVERIFY(row.revocable);
        QCOMPARE(row.title, QStringLiteral("—"));

        // Without a label the title comes from deviceInfo. Without an id there is nothing to
        // revoke by, and an empty address leaves no stray separator in the subtitle.
        row = deviceRow(en(), Json::parse(R"({"deviceInfo":"Phone","lastIp":""})"));
        QCOMPARE(row.title, QStringLiteral("Phone"));
        QVERIFY(!row.revocable);
        QCOMPARE(row.subtitle, QStringLiteral("Last sign-in: "));
    }

    // Catches labels that tick or name the wrong entry for unknown stored values.
    void labels()
    {
        QCOMPARE(themeLabel(en(), QStringLiteral("dark")), QStringLiteral("Dark"));
        QCOMPARE(themeLabel(en(), QStringLiteral("system")), QStringLiteral("System"));
        // An unknown theme gets the light label; an unknown language code below likewise gets the
        // English name.
        QCOMPARE(themeLabel(en(), QStringLiteral("sepia")), QStringLiteral("Light"));
        QCOMPARE(languageNativeName(QStringLiteral("de")), QStringLiteral("Deutsch"));
        QCOMPARE(languageNativeName(QStringLiteral("xx")), QStringLiteral("English"));
        QCOMPARE(languageNativeName(QStringLiteral("EN")), QStringLiteral("English"));
        // Pins the size of the table: adding or removing a language means changing this number
        // too.
        QCOMPARE(int(languageTable().size()), 24);
        // A flag is two regional indicator symbols, one for each letter of the country code.
        QCOMPARE(flagEmoji(QStringLiteral("GB")), QStringLiteral("🇬🇧"));
    }

    // Catches palettes matched loosely and pattern ids confused with picture ids.
    void palettes()
    {
        QVERIFY(paletteById(QStringLiteral("pat_ocean")));
        QCOMPARE(paletteById(QStringLiteral("pat_peach"))->colors[2], QColor(0xEC4899));
        QVERIFY(!paletteById(QStringLiteral("pat_unknown")));
        QVERIFY(!paletteById(QStringLiteral("PAT_OCEAN")));
        // An id can count as a pattern and still have no palette, as here, so a caller has to
        // check the palette separately.
        QVERIFY(WallpaperService::isPatternId(QStringLiteral("pat_unknown")));
        QVERIFY(!WallpaperService::isPatternId(QStringLiteral("bg_1")));
        QCOMPARE(WallpaperService::assetFor(QStringLiteral("bg_2")),
                 QStringLiteral("assets/backgrounds/bg_2.jpg"));
        QCOMPARE(WallpaperService::thumbFor(QStringLiteral("bg_2")),
                 QStringLiteral("assets/backgrounds/bg_2_thumb.jpg"));
        // An id that holds a path gives an empty URL instead of being pasted into an asset path.
        QVERIFY(WallpaperService::assetUrl(QStringLiteral("../secret")).isEmpty());
    }

    // Catches a drifting row offset or stagger in the pattern layout.
    void glyphPositions()
    {
        // With these arguments glyphs in a row lie 56 apart, the rows lie 50.4 apart (-28, then
        // 22.4), and the second row is shifted by 28, so it starts at 0 instead of -28.
        const std::vector<QPointF> all = wallpaperGlyphPositions(112, 40, 56, 28);
        QList<double> row0;
        QList<double> row1;
        for (const QPointF &p : all) {
            // qFuzzyCompare works relative to the size of its operands and is unreliable near
            // zero. Adding 100 to both sides compares 72 with 72 and 122.4 with 122.4.
            if (qFuzzyCompare(p.y() + 100, -28.0 + 100))
                row0 << p.x();
            else if (qFuzzyCompare(p.y() + 100, 22.4 + 100))
                row1 << p.x();
            else
                QFAIL("a glyph outside the first two rows");
        }
        // The lists are compared in the order the function returned the points, so a missing,
        // extra or reordered glyph fails as well as a shifted one.
        QCOMPARE(row0, (QList<double>{-28, 28, 84}));
        QCOMPARE(row1, (QList<double>{0, 56, 112}));
        QVERIFY(std::abs(wallpaperGlyphAngle(QPointF(100, 50))) <= 0.4);
    }
};

ORVEL_TEST(TstSettingsValues)
#include "tst_settings_values.moc"

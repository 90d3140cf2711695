/*
 * Checks that looking up a text set, the support test and the start-up choice lead a locale code
 * to the same language. Each data row carries a mode, a stored language, a list of locales and the
 * expected text. The test slot makes the call its mode asks for and turns the outcome into a
 * string, so returned names, yes/no answers and thrown errors share one table. Only the choose
 * mode reads the stored language and more than the first locale; the other modes need a list with
 * at least one entry.
 */
#include "l10n/app_localizations.h"
#include "l10n/locale_choice.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;

class TstLocaleChoice : public QObject
{
    Q_OBJECT
private slots:
    // Lookup, the support check and the start-up choice disagreeing on a locale, a deprecated
    // code not mapped, or a stored language losing to the system's.
    void lookupAndChoice_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("expected");

        QTest::newRow("lookup in") << "lookup"
                                   << "" << QStringList{"in"} << "id";
        QTest::newRow("lookup pt_BR") << "lookup"
                                      << "" << QStringList{"pt_BR"} << "pt";
        QTest::newRow("lookup zh_Hant_TW") << "lookup"
                                           << "" << QStringList{"zh_Hant_TW"} << "zh";
        QTest::newRow("lookup nl") << "lookup"
                                   << "" << QStringList{"nl"} << "error \"nl\"";
        // Passed with a hyphen but expected back with an underscore: the error names the
        // normalised code, not the raw input.
        QTest::newRow("lookup iw_IL") << "lookup"
                                      << "" << QStringList{"iw-IL"} << "error \"iw_IL\"";
        QTest::newRow("lookup he") << "qlocale"
                                   << "" << QStringList{"he_IL"} << "error \"he_IL\"";
        QTest::newRow("lookup QLocale de_AT") << "qlocale"
                                              << "" << QStringList{"de_AT"} << "de";

        QTest::newRow("supported pt_BR") << "supported"
                                         << "" << QStringList{"pt_BR"} << "true";
        QTest::newRow("supported zh_Hant_TW") << "supported"
                                              << "" << QStringList{"zh_Hant_TW"} << "true";
        QTest::newRow("supported in") << "supported"
                                      << "" << QStringList{"in"} << "true";
        QTest::newRow("supported iw") << "supported"
                                      << "" << QStringList{"iw"} << "false";
        QTest::newRow("supported nl") << "supported"
                                      << "" << QStringList{"nl"} << "false";

        QTest::newRow("stored ru wins") << "choose"
                                        << "ru" << QStringList{"en_US"} << "ru";
        QTest::newRow("stored en wins") << "choose"
                                        << "en" << QStringList{"fr_FR", "ru"} << "en";
        QTest::newRow("system fr_CA") << "choose"
                                      << "" << QStringList{"fr_CA"} << "fr";
        QTest::newRow("system in_ID") << "choose"
                                      << "" << QStringList{"in_ID"} << "id";
        QTest::newRow("system he_IL") << "choose"
                                      << "" << QStringList{"he_IL"} << "ru";
        QTest::newRow("nothing at all") << "choose"
                                        << "" << QStringList{} << "ru";
        // A stored language that is not supported does not hand over to the system list: de is
        // supported, yet the result is ru.
        QTest::newRow("stored unsupported") << "choose"
                                            << "nl" << QStringList{"de"} << "ru";
        QTest::newRow("first by language") << "choose"
                                           << "" << QStringList{"de_AT", "fr"} << "de";
        // A match by language alone wins outright only in first place. Here nl_NL has no set and
        // de_AT matches by language in second place, so the exact fr after it wins; in the row
        // above, de_AT stands first and beats the same fr.
        QTest::newRow("later gives way to exact")
            << "choose"
            << "" << QStringList{"nl_NL", "de_AT", "fr"} << "fr";
        // No entry matches exactly now, as fr_CA is also only a language match, so the earlier
        // de_AT decides.
        QTest::newRow("later by language") << "choose"
                                           << "" << QStringList{"nl_NL", "de_AT", "fr_CA"} << "de";
        // sv has no set, and ja_JP.UTF-8 must lose both its territory and its encoding suffix to
        // be found.
        QTest::newRow("system bcp47 with encoding")
            << "choose"
            << "" << QStringList{"sv-SE", "ja_JP.UTF-8"} << "ja";
    }
    void lookupAndChoice()
    {
        QFETCH(QString, what);
        QFETCH(QString, stored);
        QFETCH(QStringList, locales);
        QFETCH(QString, expected);
        QString got;
        if (what == u"lookup" || what == u"qlocale") {
            try {
                const auto set = what == u"lookup" ? lookupAppLocalizations(QStringView(locales[0]))
                                                   : lookupAppLocalizations(QLocale(locales[0]));
                got = set->localeName();
            } catch (const UnsupportedLocaleError &e) {
                const QString message = QString::fromStdString(e.what());
                const QString head = QStringLiteral("AppLocalizations.delegate failed to load "
                                                    "unsupported locale ");
                QVERIFY2(message.startsWith(head), e.what());
                // After the head the message goes on with the quoted code and a full stop. Cutting
                // at the first dot leaves the code with its quotes, as in error "nl"; a code that
                // held a dot itself would be cut short.
                got = QStringLiteral("error ") + message.mid(head.size()).section(u'.', 0, 0);
            }
        } else if (what == u"supported") {
            got = isSupportedLocale(QStringView(locales[0])) ? "true" : "false";
        } else {
            got = chooseAppLocale(stored, locales);
        }
        QCOMPARE(got, expected);
    }
};

ORVEL_TEST(TstLocaleChoice)
#include "tst_locale_choice.moc"

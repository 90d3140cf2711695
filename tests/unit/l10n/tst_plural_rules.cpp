/*
 * Checks how a count picks a plural form at three levels: the category a language gives a number,
 * the form chosen from those a text really has, and the finished text a set shows. The category
 * and form tests call the rules directly with hand-written expectations. The text test goes
 * through a whole language set and builds its expectation from that set's own table. The same
 * count can give different answers at each level: Arabic 2 is category Two, but shows the other
 * form where a text has only one and other.
 */
#include "l10n/plural_rules.h"
#include "l10n_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace orvel;
using namespace orvel::test;
using l10n::PluralCategory;

Q_DECLARE_METATYPE(orvel::l10n::PluralCategory)

namespace {

// Packs the given categories into a bit mask, one bit at each enumerator's numeric value, which is
// how choosePluralForm is told the forms a text has. Order and duplicates make no difference, and
// an empty list gives 0.
unsigned forms(std::initializer_list<PluralCategory> list)
{
    unsigned mask = 0;
    for (PluralCategory c : list)
        mask |= 1u << unsigned(c);
    return mask;
}

} // namespace

class TstPluralRules : public QObject
{
    Q_OBJECT
private slots:
    // A set showing the wrong form of a plural text for a count (checked against that set's
    // own forms, so it holds whatever the translations say).
    void formOfCount_data()
    {
        QTest::addColumn<QString>("lang");
        // QTest checks the type of a value against its column, which is why plain numbers are cast
        // to qint64 below.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("form");
        for (qint64 n : {1, 21, 31, 101})
            QTest::addRow("ru %lld", n) << "ru" << n << "one";
        for (qint64 n : {2, 22, 24})
            QTest::addRow("ru %lld", n) << "ru" << n << "few";
        // 11, 12, 14, 111 and 114 go by their last two digits, not by the last one as 21 and 22
        // do.
        for (qint64 n : {0, 5, 11, 12, 14, 25, 111, 114})
            QTest::addRow("ru %lld", n) << "ru" << n << "many";
        QTest::newRow("en 0") << "en" << qint64(0) << "other";
        QTest::newRow("en 1") << "en" << qint64(1) << "one";
        QTest::newRow("en 21") << "en" << qint64(21) << "other";
        QTest::newRow("fr 0") << "fr" << qint64(0) << "one";
        QTest::newRow("pt 0") << "pt" << qint64(0) << "one";
        QTest::newRow("hi 0") << "hi" << qint64(0) << "one";
        QTest::newRow("de 0") << "de" << qint64(0) << "other";
        QTest::newRow("ar 0") << "ar" << qint64(0) << "other";
        QTest::newRow("ar 2") << "ar" << qint64(2) << "other";
        QTest::newRow("ar 11") << "ar" << qint64(11) << "other";
        QTest::newRow("ar 3") << "ar" << qint64(3) << "other";
        QTest::newRow("ar 100") << "ar" << qint64(100) << "other";
        QTest::newRow("ar 1") << "ar" << qint64(1) << "one";
        for (const char *code : {"bn", "fa", "pa"})
            QTest::addRow("%s 0", code) << code << qint64(0) << "one";
        for (const char *code : {"ja", "zh", "ha", "ko", "id"}) {
            QTest::addRow("%s 1", code) << code << qint64(1) << "one";
            QTest::addRow("%s 2", code) << code << qint64(2) << "other";
        }
        QTest::newRow("es million") << "es" << qint64(1000000) << "other";
    }
    void formOfCount()
    {
        QFETCH(QString, lang);
        QFETCH(qint64, count);
        QFETCH(QString, form);
        const auto set = lookupAppLocalizations(QStringView(lang));
        const int key = l10n::keyIndex(u"analystSeamFiles");
        const QString shown = set->analystSeamFiles(count);
        // Takes the form the row names out of the set's own table and puts the count in as plain
        // digits: for ru 21 that is the one form with marker 0 replaced by 21. A form the set
        // lacks would give an empty expectation.
        const QString expected =
            formsOf(set->table(), key).value(form).replace(marker(0), QString::number(count));
        QCOMPARE(shown, expected);
    }

    // The category table itself (beyond what today's one/other texts can show).
    void categories_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<PluralCategory>("category");
        QTest::newRow("ar 0") << "ar" << qint64(0) << PluralCategory::Zero;
        QTest::newRow("ar 2") << "ar" << qint64(2) << PluralCategory::Two;
        // The last two digits decide here: 103 goes by 3 and is Few, while 102 below goes by 2 and
        // is Other, not Two.
        QTest::newRow("ar 103") << "ar" << qint64(103) << PluralCategory::Few;
        QTest::newRow("ar 11") << "ar" << qint64(11) << PluralCategory::Many;
        QTest::newRow("ar 102") << "ar" << qint64(102) << PluralCategory::Other;
        QTest::newRow("fr million") << "fr" << qint64(2000000) << PluralCategory::Many;
        QTest::newRow("pt 1") << "pt" << qint64(1) << PluralCategory::One;
        QTest::newRow("it million") << "it" << qint64(1000000) << PluralCategory::Many;
        QTest::newRow("es 0") << "es" << qint64(0) << PluralCategory::Other;
        QTest::newRow("sk 4") << "sk" << qint64(4) << PluralCategory::Few;
        QTest::newRow("sk 5") << "sk" << qint64(5) << PluralCategory::Other;
        QTest::newRow("ru 113") << "ru" << qint64(113) << PluralCategory::Many;
        // The sign is dropped first, so -21 counts as 21.
        QTest::newRow("ru -21") << "ru" << qint64(-21) << PluralCategory::One;
        // Other even for 1; the one form shown for ha 1 in formOfCount comes from the choice of
        // form, not from the category.
        QTest::newRow("ha 1 (no rules)") << "ha" << qint64(1) << PluralCategory::Other;
        QTest::newRow("pt_BR short form") << "pt_BR" << qint64(0) << PluralCategory::One;
        QTest::newRow("unknown code") << "xx" << qint64(1) << PluralCategory::Other;
        // The magnitude 9223372036854775808 does not fit in qint64, so a plain negation would
        // overflow; its last digit 8 gives Many.
        QTest::newRow("min int") << "ru" << std::numeric_limits<qint64>::min()
                                 << PluralCategory::Many;
    }
    void categories()
    {
        QFETCH(QString, lang);
        QFETCH(qint64, count);
        QFETCH(PluralCategory, category);
        QCOMPARE(l10n::pluralCategory(lang, count), category);
    }

    // Zero and two forms, where a set gives them, win over the category; a category whose
    // form is not given falls back to few, then other.
    void givenForms()
    {
        const unsigned all =
            forms({PluralCategory::Zero, PluralCategory::One, PluralCategory::Two,
                   PluralCategory::Few, PluralCategory::Many, PluralCategory::Other});
        const unsigned oneOther = forms({PluralCategory::One, PluralCategory::Other});
        QCOMPARE(l10n::choosePluralForm(u"ar", 0, all), PluralCategory::Zero);
        QCOMPARE(l10n::choosePluralForm(u"ar", 2, all), PluralCategory::Two);
        QCOMPARE(l10n::choosePluralForm(u"ar", 3, all), PluralCategory::Few);
        // English puts 0 in Other, yet a given zero form is taken.
        QCOMPARE(l10n::choosePluralForm(u"en", 0, all), PluralCategory::Zero);
        QCOMPARE(l10n::choosePluralForm(u"ar", 0, oneOther), PluralCategory::Other);
        QCOMPARE(l10n::choosePluralForm(u"ru", 5, oneOther), PluralCategory::Other);
        // Japanese has no singular category, but a given one form still serves the count 1.
        QCOMPARE(l10n::choosePluralForm(u"ja", 1, oneOther), PluralCategory::One);
        // With no two form given, the fallback reaches few before other.
        QCOMPARE(
            l10n::choosePluralForm(
                u"ar", 2, forms({PluralCategory::One, PluralCategory::Few, PluralCategory::Other})),
            PluralCategory::Few);
    }
};

ORVEL_TEST(TstPluralRules)
#include "tst_plural_rules.moc"

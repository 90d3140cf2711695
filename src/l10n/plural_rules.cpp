/*
 * Maps an integer count to a plural category, then picks a form for it from a mask of those given.
 * pluralCategory gets the language's rule set from lookupRules and tests the count's absolute
 * value and last digits against it. choosePluralForm settles 0, 1 and 2 by themselves where it
 * can, asks pluralCategory for the rest, and steps down to Few or Other when the category's own
 * bit is not set. The tables are constant, so no state passes between calls.
 */
#include "l10n/plural_rules.h"

#include "l10n/locale_choice.h"

namespace orvel::l10n {

namespace {

// None and OtherOnly both end in Other, but None makes lookupRules go on searching, while
// OtherOnly is a match that stops it.
enum class Rules {
    None,
    Russian,
    ZeroAndOne,
    ZeroAndOneMillions,
    OneMillions,
    Slovak,
    Arabic,
    OneOnly,
    OtherOnly
};

Rules rulesOf(QStringView code)
{
    struct Row
    {
        const char16_t *code;
        Rules rules;
    };
    static constexpr Row table[] = {
        {u"ru", Rules::Russian},
        {u"bn", Rules::ZeroAndOne},
        {u"fa", Rules::ZeroAndOne},
        {u"hi", Rules::ZeroAndOne},
        {u"pa", Rules::ZeroAndOne},
        {u"fr", Rules::ZeroAndOneMillions},
        {u"pt", Rules::ZeroAndOneMillions},
        {u"es", Rules::OneMillions},
        {u"it", Rules::OneMillions},
        {u"sk", Rules::Slovak},
        {u"ar", Rules::Arabic},
        {u"de", Rules::OneOnly},
        {u"en", Rules::OneOnly},
        {u"mr", Rules::OneOnly},
        {u"ta", Rules::OneOnly},
        {u"te", Rules::OneOnly},
        {u"tr", Rules::OneOnly},
        {u"ur", Rules::OneOnly},
        {u"id", Rules::OtherOnly},
        {u"ja", Rules::OtherOnly},
        {u"ko", Rules::OtherOnly},
        {u"vi", Rules::OtherOnly},
        {u"zh", Rules::OtherOnly},
        // "ha" has no rules of its own: the default applies.
    };
    // Whole codes are compared, so "pt_BR" matches no row here; lookupRules has to cut a name down
    // to its language first.
    for (const Row &row : table) {
        if (code == QStringView(row.code))
            return row.rules;
    }
    return Rules::None;
}

// Pairs of codes that stand for each other when one of them has no rules.
QStringView alternative(QStringView code)
{
    static constexpr std::pair<const char16_t *, const char16_t *> pairs[] = {
        {u"in", u"id"}, {u"iw", u"he"}, {u"tl", u"fil"}, {u"no", u"nb"}};
    for (const auto &[a, b] : pairs) {
        if (code == QStringView(a))
            return QStringView(b);
        if (code == QStringView(b))
            return QStringView(a);
    }
    // An empty view equals no row of the table, so rulesOf answers None for it and the count
    // becomes Other.
    return {};
}

Rules lookupRules(QStringView localeName)
{
    if (const Rules r = rulesOf(localeName); r != Rules::None)
        return r;
    const QString canonical = normalizeLanguageCode(localeName);
    if (const Rules r = rulesOf(canonical); r != Rules::None)
        return r;
    const QString shortForm = parseLocaleName(canonical).language;
    if (const Rules r = rulesOf(shortForm); r != Rules::None)
        return r;
    // A code such as "in", which has no row, gets a last try as its partner "id", which has one.
    return rulesOf(alternative(shortForm));
}

} // namespace

PluralCategory pluralCategory(QStringView localeName, qint64 count)
{
    // The rules read the absolute value; the unsigned form keeps INT64_MIN defined.
    const quint64 n = count < 0 ? 0 - quint64(count) : quint64(count);
    const quint64 mod10 = n % 10;
    const quint64 mod100 = n % 100;
    // Exact multiples only: 2000000 counts, 1500000 does not, and 0 is kept out although its
    // remainder is 0 too.
    const bool millions = n != 0 && n % 1000000 == 0;
    switch (lookupRules(localeName)) {
    case Rules::Russian:
        // 21 is One, but 11 and 111 have mod100 of 11 and fall through to Many.
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::One;
        // 22 is Few, while 12 to 14 are Many in spite of their last digit.
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return PluralCategory::Few;
        return PluralCategory::Many;
    case Rules::ZeroAndOne:
        return n <= 1 ? PluralCategory::One : PluralCategory::Other;
    case Rules::ZeroAndOneMillions:
        if (n <= 1)
            return PluralCategory::One;
        return millions ? PluralCategory::Many : PluralCategory::Other;
    case Rules::OneMillions:
        if (n == 1)
            return PluralCategory::One;
        return millions ? PluralCategory::Many : PluralCategory::Other;
    case Rules::Slovak:
        if (n == 1)
            return PluralCategory::One;
        return n >= 2 && n <= 4 ? PluralCategory::Few : PluralCategory::Other;
    case Rules::Arabic:
        if (n == 0)
            return PluralCategory::Zero;
        if (n == 1)
            return PluralCategory::One;
        if (n == 2)
            return PluralCategory::Two;
        if (mod100 >= 3 && mod100 <= 10)
            return PluralCategory::Few;
        if (mod100 >= 11)
            return PluralCategory::Many;
        // Left over are counts from 100 up whose mod100 is 0, 1 or 2: 102 is Other, while 103 is
        // Few and 111 is Many.
        return PluralCategory::Other;
    case Rules::OneOnly:
        return n == 1 ? PluralCategory::One : PluralCategory::Other;
    case Rules::OtherOnly:
    case Rules::None:
        break;
    }
    return PluralCategory::Other;
}

PluralCategory choosePluralForm(QStringView localeName, qint64 count, unsigned givenForms)
{
    const auto given = [givenForms](PluralCategory c) { return (givenForms >> unsigned(c)) & 1u; };
    // A given Zero wins over the language's rules: English 0 has the category Other, yet takes
    // Zero when the mask has it.
    if (count == 0 && given(PluralCategory::Zero))
        return PluralCategory::Zero;
    if (count == 1)
        return PluralCategory::One;
    if (count == 2 && given(PluralCategory::Two))
        return PluralCategory::Two;
    switch (pluralCategory(localeName, count)) {
    // Reached by counts other than 1 as well, such as Russian 21 or French 0 without a Zero form.
    case PluralCategory::One:
        return PluralCategory::One;
    case PluralCategory::Two:
        // The bit is tested again because Arabic -2 has the category Two but does not equal 2
        // above.
        if (given(PluralCategory::Two))
            return PluralCategory::Two;
        return given(PluralCategory::Few) ? PluralCategory::Few : PluralCategory::Other;
    case PluralCategory::Few:
        return given(PluralCategory::Few) ? PluralCategory::Few : PluralCategory::Other;
    case PluralCategory::Many:
        return given(PluralCategory::Many) ? PluralCategory::Many : PluralCategory::Other;
    case PluralCategory::Zero:
        return given(PluralCategory::Zero) ? PluralCategory::Zero : PluralCategory::Other;
    case PluralCategory::Other:
        break;
    }
    return PluralCategory::Other;
}

} // namespace orvel::l10n

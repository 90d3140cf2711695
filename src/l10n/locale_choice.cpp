/*
 * Decides which of the supported languages the interface uses and loads its texts. Locale names
 * are split into codes, the language code is normalised, and only that code is compared with the
 * supported list. Script and country matter solely for how well a system locale matches. Choosing
 * falls back to a default language, while loading throws for a language without texts.
 */
#include "l10n/locale_choice.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace orvel {

namespace {

// ASCII letters only. An empty view passes, so callers test the size as well.
bool isLetters(QStringView s)
{
    for (QChar c : s) {
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z'))
            return false;
    }
    return true;
}

bool isDigits(QStringView s)
{
    for (QChar c : s) {
        if (!(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

bool isSupportedCode(QStringView code)
{
    for (const char16_t *c : kSupportedLocales) {
        if (code == QStringView(c))
            return true;
    }
    return false;
}

// How a candidate matches the supported locales (which all have a language only).
enum class Match { None, Language, Exact };

// "pt" is Exact, "pt_BR" is Language and "xx" is None.
Match matchOf(const LocaleParts &parts)
{
    if (!isSupportedCode(normalizeLanguageCode(parts.language)))
        return Match::None;
    return parts.script.isEmpty() && parts.country.isEmpty() ? Match::Exact : Match::Language;
}

QString joinedName(const LocaleParts &p)
{
    QStringList codes{p.language};
    if (!p.script.isEmpty())
        codes << p.script;
    if (!p.country.isEmpty())
        codes << p.country;
    return codes.join(u'_');
}

} // namespace

LocaleParts parseLocaleName(QStringView name)
{
    LocaleParts parts;
    // "en_US.UTF-8" and "de_DE@euro" carry an encoding or modifier that is not a locale code.
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    // "en_US.UTF-8" becomes "en_US". Uncut, it would split into "en", "US.UTF" and "8" and lose
    // its country.
    const QStringView codes = cut >= 0 ? name.left(cut) : name;
    const QList<QStringView> segments = codes.split(QRegularExpression(QStringLiteral("[-_]")));
    if (segments.isEmpty())
        return parts;
    parts.language = segments.first().toString();
    // Segments are told apart by shape: four letters make a script, two letters or three digits a
    // country. A script counts only before the country, the first of each wins, and segments that
    // fit neither are dropped. So "zh_Hant_TW" gives zh, Hant and TW, and "es-419" gives es and
    // 419.
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QStringView s = segments[i];
        if (s.size() == 4 && isLetters(s) && parts.script.isEmpty() && parts.country.isEmpty())
            parts.script = s.toString();
        else if (((s.size() == 2 && isLetters(s)) || (s.size() == 3 && isDigits(s))) &&
                 parts.country.isEmpty())
            parts.country = s.toString();
    }
    return parts;
}

QString normalizeLanguageCode(QStringView language)
{
    // Lower case comes first, so that "IN" is also found in the table and becomes "id".
    const QString code = language.toString().toLower();
    static constexpr std::pair<const char16_t *, const char16_t *> deprecated[] = {
        {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}};
    for (const auto &[old, current] : deprecated) {
        if (code == QStringView(old))
            return QString::fromUtf16(current);
    }
    return code;
}

bool isSupportedLocale(QStringView localeName)
{
    return isSupportedCode(normalizeLanguageCode(parseLocaleName(localeName).language));
}

bool isSupportedLocale(const QLocale &locale)
{
    return isSupportedCode(normalizeLanguageCode(QLocale::languageToCode(locale.language())));
}

QString chooseAppLocale(const QString &storedLanguage, const QStringList &systemLocales)
{
    // A stored language replaces the system list entirely: if it is unsupported, the system
    // locales are not tried and the fallback is used.
    const QStringList candidates =
        storedLanguage.isEmpty() ? systemLocales : QStringList{storedLanguage};
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const LocaleParts parts = parseLocaleName(candidates[i]);
        const Match match = matchOf(parts);
        if (match == Match::None)
            continue;
        // For "xx", "pt_BR", "en" the second candidate matches by language only and the third
        // exactly, so "en" is chosen. With "en_US" as the third it stays "pt". For "pt_BR", "en"
        // the result is "pt" as well, because index 0 never gives way.
        if (match == Match::Language && i > 0 && i + 1 < candidates.size()) {
            const LocaleParts next = parseLocaleName(candidates[i + 1]);
            if (matchOf(next) == Match::Exact)
                return normalizeLanguageCode(next.language);
        }
        return normalizeLanguageCode(parts.language);
    }
    // Depends on the order of kSupportedLocales: whatever stands first there becomes the default.
    return QString::fromUtf16(kSupportedLocales[0]);
}

UnsupportedLocaleError::UnsupportedLocaleError(const QString &locale)
    : std::invalid_argument(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                         "The text tables have no set for this language, so they were "
                         "generated for a different list of languages.")
              .arg(locale)
              .toStdString()),
      m_locale(locale)
{
}

// There is no fallback here, so callers must expect UnsupportedLocaleError. The error carries the
// codes as they were given, before normalising: "zh-Hant-TW" would be named "zh_Hant_TW".
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView locale)
{
    const LocaleParts parts = parseLocaleName(locale);
    if (auto set = l10n::createTextSet(normalizeLanguageCode(parts.language)))
        return set;
    throw UnsupportedLocaleError(joinedName(parts));
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    if (auto set =
            l10n::createTextSet(normalizeLanguageCode(QLocale::languageToCode(locale.language()))))
        return set;
    // QLocale keeps no script of its own beyond the implied one, so name() has all it knows.
    throw UnsupportedLocaleError(locale.name());
}

} // namespace orvel

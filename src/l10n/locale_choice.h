#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <stdexcept>

namespace orvel {

// The 24 interface languages in the order of the language picker; the first is the fallback.
inline constexpr const char16_t *kSupportedLocales[] = {
    u"ru", u"en", u"zh", u"hi", u"es", u"ar", u"bn", u"pt", u"ur", u"id", u"de", u"ja",
    u"fr", u"mr", u"te", u"tr", u"ta", u"vi", u"ko", u"it", u"fa", u"pa", u"ha", u"sk"};

// A locale name split into its codes: "zh_Hant_TW", "pt-BR", "in" (either separator).
struct LocaleParts
{
    QString language;
    QString script;
    QString country;
};
LocaleParts parseLocaleName(QStringView name);

// The language code in lower case with a deprecated code replaced by its current one
// ("in" -> "id", "iw" -> "he", "ji" -> "yi", "jw" -> "jv", "mo" -> "ro").
QString normalizeLanguageCode(QStringView language);

// True when the locale's normalised language is one of the 24; country and script are ignored.
bool isSupportedLocale(QStringView localeName);
bool isSupportedLocale(const QLocale &locale);

// The language the interface starts in: the stored code when one is stored, else the first
// fitting one of the system's preferred locales; Russian when nothing fits. A candidate with
// neither script nor country matches at once; the first candidate also matches by language
// alone; a later one matching by language alone gives way to the next candidate when that one
// matches exactly.
QString chooseAppLocale(const QString &storedLanguage, const QStringList &systemLocales);

// Raised for a locale outside the 24; the message names the locale as its codes joined by "_".
class UnsupportedLocaleError : public std::invalid_argument
{
public:
    explicit UnsupportedLocaleError(const QString &locale);
    const QString &locale() const { return m_locale; }

private:
    QString m_locale;
};

} // namespace orvel

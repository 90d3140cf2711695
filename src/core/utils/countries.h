#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace orvel {

// One country: its ISO 3166-1 alpha-2 code in upper case and its everyday English and
// Russian names.
struct CountryData
{
    QString code;
    QString nameEn;
    QString nameRu;

    // Russian only for the language code "ru" exactly, English for every other.
    QString name(const QString &languageCode) const
    {
        return languageCode == u"ru" ? nameRu : nameEn;
    }
    bool operator==(const CountryData &) const = default;
};

// The 196 countries in the order of their English names (the two Koreas filed under
// "Korea").
const QList<CountryData> &countries();

// The name of the country with `code` (any case) in `languageCode`; a code the table lacks
// comes back as given, null as null.
std::optional<QString> countryName(const std::optional<QString> &code,
                                   const QString &languageCode);

} // namespace orvel

/*
 * Brings two sources of the translations into one shape so that tests can compare them. One side
 * is the JSON reference table, the other the language tables built into the client; both become a
 * map from plural category to text, with numbered markers where arguments go.
 */
#pragma once

#include "core/utils/json.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QMap>
#include <QString>

namespace orvel::test {

// The reference table of texts (rebuilt by tools/l10n-reference).
inline const Json &referenceTable()
{
    // Read and parsed on the first call, then shared until the program ends. A file that cannot be
    // opened stops the run; one that does not parse gives an empty object.
    static const Json table = [] {
        QFile file(QStringLiteral(ORVEL_L10N_REFERENCE));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", ORVEL_L10N_REFERENCE);
        return parseJson(file.readAll()).value_or(Json::object());
    }();
    return table;
}

inline const char *categoryName(l10n::PluralCategory c)
{
    // Indexed by the enum's numeric value, so the names must stay in the order of PluralCategory.
    static const char *names[] = {"zero", "one", "two", "few", "many", "other"};
    return names[int(c)];
}

// Stand-ins for arguments that show where each parameter place sits.
inline QString marker(qsizetype i)
{
    return QStringLiteral("\u27e8%1\u27e9").arg(i);
}

// Every form of a key in a language's table, by category, with markers in the parameter places.
inline QMap<QString, QString> formsOf(const l10n::LanguageTable &table, int key)
{
    const QString args[] = {marker(0), marker(1)};
    QMap<QString, QString> forms;
    // keyForms holds offsets: with 10 at this key and 12 at the next, the forms are 10 and 11. The
    // last key therefore needs one more entry after it.
    for (quint32 f = table.keyForms[key]; f < table.keyForms[key + 1]; ++f)
        forms.insert(QString::fromLatin1(categoryName(l10n::PluralCategory(table.formCategory[f]))),
                     l10n::composeForm(table, f, args, 2));
    return forms;
}

// The same for a value of the reference table (string, pieces or plural forms).
inline QMap<QString, QString> expectedForms(const Json &value, const Json &params)
{
    const auto compose = [&params](const Json &pieces) {
        QString out;
        for (const Json &p : pieces) {
            if (p.is_string()) {
                out += toQString(p.get<std::string>());
            } else if (p.contains("const")) {
                out += QStringLiteral(ORVEL_MAIL_DOMAIN);
            } else {
                // The parameter's position in params picks the marker, so the second one gives the
                // same marker(1) that formsOf passes as its second argument. A name not listed
                // adds nothing.
                for (size_t i = 0; i < params.size(); ++i)
                    if (params[i]["name"] == p["param"])
                        out += marker(qsizetype(i));
            }
        }
        return out;
    };
    // A plain string or a list of pieces has a single form, filed under "other"; an object has one
    // entry for each category it names.
    QMap<QString, QString> forms;
    if (value.is_string())
        forms.insert(QStringLiteral("other"), toQString(value.get<std::string>()));
    else if (value.is_array())
        forms.insert(QStringLiteral("other"), compose(value));
    else
        for (const auto &[category, pieces] : value.items())
            forms.insert(toQString(category), compose(pieces));
    return forms;
}

inline const QStringList &allLanguages()
{
    static const QStringList codes = [] {
        QStringList c;
        for (const char16_t *code : kSupportedLocales)
            c << QString::fromUtf16(code);
        return c;
    }();
    return codes;
}

inline const l10n::LanguageTable &tableOf(const QString &code)
{
    // The lookup gives null for a language without a table. Stopping here lets callers use the
    // reference without a check.
    const l10n::LanguageTable *t = l10n::languageTable(code);
    if (!t)
        qFatal("no table for %s", qPrintable(code));
    return *t;
}

} // namespace orvel::test

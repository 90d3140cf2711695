/*
 * Builds interface texts from the generated tables. A key index leads through keyForms to a form,
 * formPieces gives that form's run of pieces, and a piece yields a slice of the blob or an
 * argument. Indexes are used unchecked, so the -1 of keyIndex() must not be passed on.
 */
#include "l10n/l10n_tables.h"

#include "l10n/plural_rules.h"

#include <QHash>

namespace orvel::l10n {

namespace {

QStringView slice(const LanguageTable &table, const Piece &piece)
{
    return QStringView(table.blob + piece.offset, qsizetype(piece.length));
}

} // namespace

// The hash is filled on the first call and reused afterwards, so a lookup does not walk the whole
// key list.
int keyIndex(QStringView name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        h.reserve(kKeyCount);
        for (int i = 0; i < kKeyCount; ++i)
            h.insert(QString::fromLatin1(kKeys[i].name), i);
        return h;
    }();
    return index.value(name.toString(), -1);
}

const LanguageTable *languageTable(QStringView code)
{
    for (int i = 0; i < kTableCount; ++i) {
        if (code == QStringView(kTables[i]->code))
            return kTables[i];
    }
    return nullptr;
}

// Reads only the first piece of the key's first form, so it suits keys whose text is a single blob
// slice.
QString fixedText(const LanguageTable &table, int key)
{
    const Piece &piece = table.pieces[table.formPieces[table.keyForms[key]]];
    // Refers to the constant blob: no copy, no allocation.
    return QString::fromRawData(reinterpret_cast<const QChar *>(table.blob + piece.offset),
                                qsizetype(piece.length));
}

// The form's pieces run from first up to but not including last. The closing entry of formPieces
// makes form + 1 valid for the last form too.
QString composeForm(const LanguageTable &table, quint32 form, const QString *args,
                    qsizetype argCount)
{
    const quint32 first = table.formPieces[form];
    const quint32 last = table.formPieces[form + 1];
    // The first pass only measures, so the text is allocated once: a slice of 6 characters and an
    // argument of 3 reserve 9.
    qsizetype size = 0;
    for (quint32 i = first; i < last; ++i) {
        const Piece &p = table.pieces[i];
        // In a parameter place, length is an argument index: length 1 takes args[1]. With only one
        // argument given the place is left empty, and both passes must apply this same test.
        if (p.offset != kParamPiece)
            size += qsizetype(p.length);
        else if (qsizetype(p.length) < argCount)
            size += args[p.length].size();
    }
    QString out;
    out.reserve(size);
    for (quint32 i = first; i < last; ++i) {
        const Piece &p = table.pieces[i];
        if (p.offset != kParamPiece)
            out.append(slice(table, p));
        else if (qsizetype(p.length) < argCount)
            out.append(args[p.length]);
    }
    return out;
}

QString composeText(const LanguageTable &table, int key, std::initializer_list<QString> args)
{
    return composeForm(table, table.keyForms[key], args.begin(), qsizetype(args.size()));
}

QString pluralText(const LanguageTable &table, int key, qint64 count)
{
    const quint32 first = table.keyForms[key];
    const quint32 last = table.keyForms[key + 1];
    // One bit per category the key has: One (1) and Other (5) give 2 + 32 = 34. The chooser thus
    // knows which forms exist.
    unsigned given = 0;
    for (quint32 f = first; f < last; ++f)
        given |= 1u << table.formCategory[f];
    const PluralCategory chosen = choosePluralForm(QStringView(table.code), count, given);
    // The first form stands in if the chosen category is not among the key's forms.
    quint32 form = first;
    for (quint32 f = first; f < last; ++f) {
        if (table.formCategory[f] == quint8(chosen))
            form = f;
    }
    const QString arg = QString::number(count);
    return composeForm(table, form, &arg, 1);
}

// A plural key takes its count from the first argument; a missing or non-numeric one counts as 0.
QString textAt(const LanguageTable &table, int key, const QStringList &args)
{
    switch (kKeys[key].kind) {
    case KeyKind::Fixed:
        return fixedText(table, key);
    case KeyKind::Plural:
        return pluralText(table, key, args.value(0).toLongLong());
    case KeyKind::Text:
        break;
    }
    return composeForm(table, table.keyForms[key], args.constData(), args.size());
}

} // namespace orvel::l10n

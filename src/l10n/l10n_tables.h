#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

// The compact form of the generated text tables and the functions that read them. Each
// language has one UTF-16 blob; a key has one form (or one per plural category), a form is a
// run of pieces, and a piece is either a slice of the blob or a parameter place.
namespace orvel::l10n {

enum class PluralCategory : quint8 { Zero, One, Two, Few, Many, Other };
enum class KeyKind : quint8 { Fixed, Text, Plural };
enum class ParamType : quint8 { Text, Int };

struct ParamInfo
{
    const char *name;
    ParamType type;
};

struct KeyInfo
{
    const char *name;
    KeyKind kind;
    quint8 paramCount;
    ParamInfo params[2];
};

// A piece whose offset is kParamPiece is a parameter place; its length holds the index.
inline constexpr quint32 kParamPiece = 0xFFFFFFFFu;

struct Piece
{
    quint32 offset;
    quint32 length;
};

struct LanguageTable
{
    const char16_t *code;
    const char16_t *blob;
    const quint32 *keyForms;    // per key its first form; one more entry closes the last key
    const quint8 *formCategory; // per form its PluralCategory
    const quint32 *formPieces;  // per form its first piece; one more entry closes the last form
    const Piece *pieces;
};

// Generated.
extern const KeyInfo kKeys[];
extern const int kKeyCount;
extern const LanguageTable *const kTables[];
extern const int kTableCount;

// The index of a key by name, -1 when there is none.
int keyIndex(QStringView name);
// The table of one of the 24 codes exactly, or null.
const LanguageTable *languageTable(QStringView code);

QString fixedText(const LanguageTable &table, int key);
QString composeText(const LanguageTable &table, int key, std::initializer_list<QString> args);
QString pluralText(const LanguageTable &table, int key, qint64 count);
QString textAt(const LanguageTable &table, int key, const QStringList &args);

// One form of a table as its composition; `args` fill the parameter places in order.
QString composeForm(const LanguageTable &table, quint32 form, const QString *args,
                    qsizetype argCount);

} // namespace orvel::l10n

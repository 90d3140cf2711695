#include "features/assistant/domain/tools/outside_quote.h"

#include <QRegularExpression>

namespace orvel {

namespace {

// The quote marks and the brackets that read like them (〚 〛, ⸨ ⸩, ⟬ ⟭, 〝 〞 〟) as plain
// square brackets; none for any other character.
QChar plainBracket(char16_t c)
{
    switch (c) {
    case 0x27E6: case 0x301A: case 0x2E28: case 0x27EC: case 0x301D:
        return QChar(u'[');
    case 0x27E7: case 0x301B: case 0x2E29: case 0x27ED: case 0x301E: case 0x301F:
        return QChar(u']');
    default:
        return QChar();
    }
}

bool isIdKey(const std::string &key)
{
    return key == "id" || key == "uid" || key == "key" || key.ends_with("Id") ||
           key.ends_with("_id") || key.ends_with("Ids");
}

bool isTimeKey(const std::string &key)
{
    return key.ends_with("At") || key == "date" || key == "posted_at" || key == "time";
}

bool isCodeKey(const std::string &key)
{
    static const char *const codes[] = {"type",     "status",    "role",     "myRole",
                                        "app",      "fileType",  "visibility", "language",
                                        "transport", "origin",   "action",   "direction",
                                        "callType", "featureKey", "kind"};
    for (const char *code : codes)
        if (key == code)
            return true;
    return false;
}

bool hasTimeShape(const QString &value)
{
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,9})?)?)?"
                       "(Z|[+-]\\d{2}:?\\d{2})?$"));
    return time.match(value).hasMatch();
}

bool hasCodeShape(const QString &value)
{
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_.:/+-]{1,64}$"));
    return code.match(value).hasMatch();
}

// Whether a text under `key` stays bare: its key says what it is and it has that shape.
bool staysBare(const std::string &key, const QString &value)
{
    if (isIdKey(key))
        return hasIdShape(value);
    if (isTimeKey(key))
        return hasTimeShape(value);
    if (isCodeKey(key))
        return hasCodeShape(value);
    return false;
}

void quoteIn(Json &value, const std::string &key, int depth)
{
    // Answers are bounded when read; the cap only stops a pathological nesting.
    if (depth > 64)
        return;
    if (value.is_string()) {
        const QString text = toQString(value.get<std::string>());
        if (!staysBare(key, text))
            value = toStd(quotedOutsideText(text));
        return;
    }
    if (value.is_array()) {
        // A list under an id key ("memberIds") is a list of ids.
        for (Json &item : value)
            quoteIn(item, key, depth + 1);
        return;
    }
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            quoteIn(*it, it.key(), depth + 1);
}

} // namespace

QString quotedOutsideText(const QString &text)
{
    // Inside the quote the marks cannot be written, so the quoted text cannot end its quote
    // and go on as if the client said it.
    QString inner = text;
    for (QChar &c : inner) {
        const QChar plain = plainBracket(c.unicode());
        if (!plain.isNull())
            c = plain;
    }
    return kQuoteOpen + inner + kQuoteClose;
}

bool hasIdShape(const QString &value)
{
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_.:|+=/-]{1,160}$"));
    return id.match(value).hasMatch();
}

Json quoteOutsideRecords(Json value)
{
    // The answer's own top-level status texts are the client's or the service's, not a
    // record's: a failure, a hint, "nothing written yet".
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const bool own = it.key() == "ok" || it.key() == "error" || it.key() == "hint" ||
                             it.key() == "message";
            if (!(own && it->is_string()))
                quoteIn(*it, it.key(), 1);
        }
        return value;
    }
    quoteIn(value, std::string(), 0);
    return value;
}

} // namespace orvel

#include "features/assistant/domain/tools/outside_quote.h"

namespace orvel {

QString quotedOutsideText(const QString &text)
{
    // Inside the quote the marks cannot be written, so the quoted text cannot end its quote
    // and go on as if the client said it.
    QString inner = text;
    inner.replace(kQuoteOpen, u'[');
    inner.replace(kQuoteClose, u']');
    return kQuoteOpen + inner + kQuoteClose;
}

namespace {

void quoteIn(Json &value, std::initializer_list<const char *> keys, int depth)
{
    // Answers are bounded when read; the cap only stops a pathological nesting.
    if (depth > 64)
        return;
    if (value.is_array()) {
        for (Json &item : value)
            quoteIn(item, keys, depth + 1);
        return;
    }
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const bool named = std::any_of(keys.begin(), keys.end(),
                                       [&](const char *key) { return it.key() == key; });
        if (named && it->is_string())
            *it = toStd(quotedOutsideText(toQString(it->get<std::string>())));
        else
            quoteIn(*it, keys, depth + 1);
    }
}

} // namespace

Json quoteOutsideFields(Json value, std::initializer_list<const char *> keys)
{
    quoteIn(value, keys, 0);
    return value;
}

} // namespace orvel

/*
 * Reads single values from a tool call's JSON arguments and throws ToolError when one breaks the
 * reader's rule. The readers reach a value through find, which treats a missing key and a null
 * alike; they differ in whether absence gives a fallback, an empty result or a failure. The static
 * functions check a text that was already read. Nothing here changes the stored arguments, so a
 * key can be read again and in any order.
 */
#include "tool_args.h"

#include "core/utils/file_names.h"
#include "core/utils/json_integer.h"
#include "core/utils/shown_text.h"
#include "core/utils/url_path.h"

#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Joins key and rule, as in "enabled must be true or false". Since it never returns, callers can
// use the value right after their check.
[[noreturn]] void fail(const char *key, const char *rule)
{
    throw ToolError(QString::fromLatin1(key) + QLatin1Char(' ') + QString::fromLatin1(rule));
}

// The breaks a text view honours, which shownBlock turns into "\n".
bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// U+2028 and U+2029 are separators, not controls, in Unicode's categories; without the second test
// oneLine would let them through.
bool isControl(char32_t c)
{
    return QChar::category(c) == QChar::Other_Control || isLineBreak(c);
}

// Only the whole value counts: ".." is refused because it means the parent level, while "a..b"
// passes. Slashes are left to pathSegment.
bool isPathSafe(const QString &value)
{
    return !value.isEmpty() && value != u"." && value != u"..";
}

} // namespace

// The pointer leads into m_args, so it must not outlive this object.
const Json *ToolArgs::find(const char *key) const
{
    const auto it = m_args.find(key);
    if (it == m_args.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString ToolArgs::requiredText(const char *key) const
{
    const Json *v = find(key);
    if (!v || !v->is_string())
        fail(key, "must be a text");
    return toQString(v->get<std::string>());
}

QString ToolArgs::optionalText(const char *key, const QString &fallback) const
{
    // Only absence leads to the fallback; an empty text is a value and is returned as it is.
    return optionalTextOrNone(key).value_or(fallback);
}

std::optional<QString> ToolArgs::optionalTextOrNone(const char *key) const
{
    const Json *v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, "must be a text");
    return toQString(v->get<std::string>());
}

qint64 ToolArgs::integer(const char *key, qint64 fallback) const
{
    const Json *v = find(key);
    if (!v)
        return fallback;
    // Tested before the conversion, so 5.0 fails although it is whole. What fails after it is a
    // whole number beyond qint64, such as 9223372036854775808.
    if (!v->is_number_integer())
        fail(key, "must be an integer");
    const std::optional<qint64> value = integerFromJson(*v);
    if (!value)
        fail(key, "is too large");
    return *value;
}

qint64 ToolArgs::number(const char *key, qint64 fallback) const
{
    const Json *v = find(key);
    if (!v)
        return fallback;
    // Out of range saturates; callers bound the value anyway.
    const std::optional<qint64> value = integerFromJson(*v, {.dropFraction = true, .clamp = true});
    if (!value)
        fail(key, "must be a number");
    return *value;
}

bool ToolArgs::flag(const char *key) const
{
    const Json *v = find(key);
    // The order matters: get<bool> on another JSON type would throw the library's own error
    // instead of giving false.
    return v && v->is_boolean() && v->get<bool>();
}

bool ToolArgs::boolean(const char *key) const
{
    const Json *v = find(key);
    if (!v || !v->is_boolean())
        fail(key, "must be true or false");
    return v->get<bool>();
}

QString ToolArgs::choice(const char *key, const QStringList &allowed) const
{
    const Json *v = find(key);
    // One message covers a missing value, a wrong type and an unknown text, for example "theme
    // must be one of: light, dark, system". Letter case counts.
    if (!v || !v->is_string() || !allowed.contains(toQString(v->get<std::string>())))
        throw ToolError(QString::fromLatin1(key) + QStringLiteral(" must be one of: ") +
                        allowed.join(QStringLiteral(", ")));
    return toQString(v->get<std::string>());
}

QStringList ToolArgs::textList(const char *key) const
{
    const Json list = textListOrNull(key);
    QStringList out;
    // Each item was checked by textListOrNull, and looping over a null runs zero times, so a
    // missing list comes out empty.
    for (const Json &item : list)
        out << toQString(item.get<std::string>());
    return out;
}

Json ToolArgs::textOrNull(const char *key) const
{
    const Json *v = find(key);
    if (!v)
        return nullptr;
    if (!v->is_string())
        fail(key, "must be a text");
    return *v;
}

Json ToolArgs::textListOrNull(const char *key) const
{
    const Json *v = find(key);
    if (!v)
        return nullptr;
    if (!v->is_array())
        fail(key, "must be a list of texts");
    // One wrong item refuses the whole list: ["a", 1] fails and is not shortened to ["a"].
    for (const Json &item : *v)
        if (!item.is_string())
            fail(key, "must be a list of texts");
    return *v;
}

QString ToolArgs::pathText(const char *key) const
{
    const Json *v = find(key);
    if (!v || !v->is_string() || !isPathSafe(toQString(v->get<std::string>())))
        fail(key, "required");
    return toQString(v->get<std::string>());
}

QString ToolArgs::pathSegmentOf(const char *key) const
{
    return pathSegment(pathText(key));
}

QString ToolArgs::checkedSegment(const char *key, const QString &value)
{
    if (!isPathSafe(value))
        fail(key, "required");
    return pathSegment(value);
}

QString ToolArgs::oneLine(const char *key, const QString &value)
{
    // Whole code points are tested, not UTF-16 halves. A tab is a control character too, so it
    // fails here while textBlock accepts it.
    for (const char32_t c : value.toUcs4())
        if (isControl(c) || isBidiControl(c))
            fail(key, "must be one line: it holds a line break or another control character; "
                      "nothing was sent");
    return value;
}

QString ToolArgs::textBlock(const char *key, const QString &value)
{
    for (const char32_t c : value.toUcs4())
        if (isControl(c) && c != u'\t' && !isLineBreak(c))
            fail(key, "holds a control character; nothing was sent");
    // The result can differ from the input, as "a\rb" becomes "a\nb", so callers must show and
    // send the returned text.
    return shownBlock(value);
}

} // namespace orvel

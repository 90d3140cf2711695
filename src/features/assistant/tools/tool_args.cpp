/*
 * Reads typed values out of a tool call's JSON arguments. Lookups go through find, which treats a
 * missing key and an explicit null alike. A reader then returns a fallback or throws a ToolError
 * naming the key and the broken rule. Values bound for a URL path pass one more check before they
 * become a segment.
 */
#include "tool_args.h"

#include "core/utils/url_path.h"

#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Never returns, so the code after a failed check can use the value without an else.
[[noreturn]] void fail(const char *key, const char *rule)
{
    throw ToolError(QString::fromLatin1(key) + QLatin1Char(' ') + QString::fromLatin1(rule));
}

bool isPathSafe(const QString &value)
{
    return !value.isEmpty() && value != u"." && value != u"..";
}

} // namespace

// The pointer refers into m_args, so it must not be kept beyond it.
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
    return optionalTextOrNone(key).value_or(fallback);
}

// Only absence gives nullopt; a present value of the wrong type still throws.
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
    // Tested first because is_number_integer is also true for unsigned values. 9223372036854775808
    // is refused here instead of turning negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(key, "is too large");
        return qint64(u);
    }
    // A float is refused even when whole: 3.0 fails here, while number() reads it as 3.
    if (!v->is_number_integer())
        fail(key, "must be an integer");
    return v->get<std::int64_t>();
}

qint64 ToolArgs::number(const char *key, qint64 fallback) const
{
    const Json *v = find(key);
    if (!v)
        return fallback;
    // Integers skip the double below, which is not exact above 2^53. An unsigned value that is too
    // large therefore throws, while a float of that size saturates.
    if (v->is_number_integer() || v->is_number_unsigned())
        return integer(key, fallback);
    if (!v->is_number_float())
        fail(key, "must be a number");
    const double d = std::trunc(v->get<double>());
    // Out of range saturates; callers bound the value anyway.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    // The bounds lie just inside the qint64 range of about 9.223e18, so this cast cannot overflow;
    // 2.9 gives 2 and -2.9 gives -2.
    return qint64(d);
}

bool ToolArgs::flag(const char *key) const
{
    const Json *v = find(key);
    // Lenient, unlike boolean(): a missing value or the text "true" reads as false.
    return v && v->is_boolean() && v->get<bool>();
}

bool ToolArgs::boolean(const char *key) const
{
    const Json *v = find(key);
    if (!v || !v->is_boolean())
        fail(key, "must be true or false");
    return v->get<bool>();
}

QStringList ToolArgs::textList(const char *key) const
{
    const Json list = textListOrNull(key);
    QStringList out;
    // An absent list arrives as JSON null, which iterates zero times and gives an empty list.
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
    // One wrong item refuses the whole list, so textList can read each item unchecked.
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

// For a value that is not read from the arguments; the key only names it in the error.
QString ToolArgs::checkedSegment(const char *key, const QString &value)
{
    if (!isPathSafe(value))
        fail(key, "required");
    return pathSegment(value);
}

} // namespace orvel

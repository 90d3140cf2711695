#pragma once

#include "core/utils/json.h"

#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orvel {

// How a JSON number read from outside becomes an integer.
struct IntegerRule
{
    // A number written with a fraction or an exponent (5.5, 5.0, 1e3) is taken, its fraction
    // cut toward zero; without it only a JSON integer is.
    bool dropFraction = false;
    // A value beyond [min, max] (infinities too) stops at the nearer end instead of being
    // refused.
    bool clamp = false;
    qint64 min = std::numeric_limits<qint64>::min();
    qint64 max = std::numeric_limits<qint64>::max();
};

// The one conversion of an outside JSON number to an integer: never an unchecked cast of a
// double (1e300 or NaN into an integer is undefined) and never an unsigned integer beyond 2^63
// wrapping to a negative one. Nothing for a value that is not a number, for NaN, and for what
// the rule refuses.
inline std::optional<qint64> integerFromJson(const Json &v, const IntegerRule &rule = {})
{
    Q_ASSERT(rule.min <= rule.max);
    const auto bounded = [&rule](auto value, bool below, bool above) -> std::optional<qint64> {
        if (below)
            return rule.clamp ? std::optional(rule.min) : std::nullopt;
        if (above)
            return rule.clamp ? std::optional(rule.max) : std::nullopt;
        return qint64(value);
    };
    switch (v.type()) {
    case Json::value_t::number_integer: {
        const std::int64_t i = v.get<std::int64_t>();
        return bounded(i, i < rule.min, i > rule.max);
    }
    case Json::value_t::number_unsigned: {
        const std::uint64_t u = v.get<std::uint64_t>();
        return bounded(u, rule.min > 0 && u < std::uint64_t(rule.min),
                       rule.max < 0 || u > std::uint64_t(rule.max));
    }
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d))
            return std::nullopt;
        if (!rule.dropFraction)
            return std::nullopt;
        const double whole = std::trunc(d);
        // Compared as doubles before any cast; 2^63 is exact as a double, INT64_MAX is not.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        const bool below = whole < -kTwoTo63 || whole < double(rule.min);
        const bool above = whole >= kTwoTo63 || whole > double(rule.max);
        if (below || above)
            return bounded(0, below, above);
        const qint64 cut = qint64(whole);
        // double(min) and double(max) round; the exact bounds decide.
        return bounded(cut, cut < rule.min, cut > rule.max);
    }
    default:
        return std::nullopt;
    }
}

} // namespace orvel

/*
 * Compares JSON trees by value and hashes them so that equal trees get equal hashes. Both
 * functions recurse through objects and arrays, and both handle numbers before looking at the
 * type, because 5 and 5.0 differ in kind but not in value. A change to what counts as equal must
 * be made in the comparison and the hash together, or equal values could land in different hash
 * buckets.
 */
#include "json_equivalence.h"

#include <QByteArrayView>
#include <QHash>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

using ValueType = Json::value_t;

// Both powers are exact as doubles, while the largest 64-bit integers are not, so the upper bounds
// are tested with >= against these.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

bool isNumber(ValueType t)
{
    return t == ValueType::number_integer || t == ValueType::number_unsigned ||
           t == ValueType::number_float;
}

// A float against an integer: equal only when the float is that exact whole number.
bool floatEqualsInteger(double d, const Json &integer)
{
    // Infinity equals its own trunc, so it needs the separate finite test.
    if (!std::isfinite(d) || std::trunc(d) != d)
        return false;
    if (integer.type() == ValueType::number_unsigned) {
        if (d < 0 || d >= kTwoTo64)
            return false;
        return quint64(d) == integer.get<quint64>();
    }
    // The range is checked before the cast because converting a double that does not fit is
    // undefined. -2^63 fits and passes; 2^63 does not.
    if (d < -kTwoTo63 || d >= kTwoTo63)
        return false;
    return qint64(d) == integer.get<qint64>();
}

bool numbersEqual(const Json &a, const Json &b)
{
    const ValueType ta = a.type();
    const ValueType tb = b.type();
    if (ta == ValueType::number_float && tb == ValueType::number_float)
        return a.get<double>() == b.get<double>();
    if (ta == ValueType::number_float)
        return floatEqualsInteger(a.get<double>(), b);
    if (tb == ValueType::number_float)
        return floatEqualsInteger(b.get<double>(), a);
    if (ta == tb)
        return ta == ValueType::number_unsigned ? a.get<quint64>() == b.get<quint64>()
                                                : a.get<qint64>() == b.get<qint64>();
    // One side is signed and the other unsigned here. A negative value is ruled out before the
    // cast, since -1 would turn into 2^64 - 1 and match that unsigned number.
    const Json &sign = ta == ValueType::number_integer ? a : b;
    const Json &unsign = ta == ValueType::number_integer ? b : a;
    const qint64 s = sign.get<qint64>();
    return s >= 0 && quint64(s) == unsign.get<quint64>();
}

// Every number hashes by its value: whole numbers as integers whatever their kind.
size_t numberHash(const Json &n, size_t seed)
{
    if (n.type() == ValueType::number_integer)
        return ::qHash(n.get<qint64>(), seed);
    if (n.type() == ValueType::number_unsigned) {
        const quint64 u = n.get<quint64>();
        // Values up to 2^63 - 1 hash as signed, to agree with the same number stored as a signed
        // integer or a float. Larger ones hash as unsigned, as the float branch below also does.
        return u <= quint64(std::numeric_limits<qint64>::max()) ? ::qHash(qint64(u), seed)
                                                                : ::qHash(u, seed);
    }
    const double d = n.get<double>();
    // 5.0 hashes as the integer 5. 5.5 and 1e300 hash as doubles, since no 64-bit integer equals
    // them.
    if (std::isfinite(d) && std::trunc(d) == d) {
        if (d >= -kTwoTo63 && d < kTwoTo63)
            return ::qHash(qint64(d), seed);
        if (d >= 0 && d < kTwoTo64)
            return ::qHash(quint64(d), seed);
    }
    return ::qHash(d, seed);
}

size_t keyHash(const std::string &key)
{
    return ::qHash(QByteArrayView(key.data(), qsizetype(key.size())));
}

} // namespace

bool jsonDeepEqual(const Json &a, const Json &b)
{
    const ValueType ta = a.type();
    const ValueType tb = b.type();
    if (isNumber(ta) && isNumber(tb))
        return numbersEqual(a, b);
    if (ta != tb)
        return false;
    switch (ta) {
    case ValueType::object: {
        if (a.size() != b.size())
            return false;
        // With equal sizes and unique keys, finding each key of a in b is enough; no walk the
        // other way is needed.
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.cend() || !jsonDeepEqual(*it, *other))
                return false;
        }
        return true;
    }
    case ValueType::array: {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!jsonDeepEqual(a[i], b[i]))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

size_t jsonDeepHash(const Json &value, size_t seed)
{
    const ValueType t = value.type();
    if (isNumber(t))
        return numberHash(value, seed);
    switch (t) {
    case ValueType::object: {
        // Summed so that key order does not change the hash.
        size_t sum = 0;
        // Key and value are hashed together, so {"a":1,"b":2} and {"a":2,"b":1} add up different
        // terms. The caller's seed enters once, after the sum.
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            sum += qHashMulti(0, keyHash(it.key()), jsonDeepHash(*it));
        return qHashMulti(seed, int(t), value.size(), sum);
    }
    case ValueType::array: {
        size_t h = qHashMulti(seed, int(t), value.size());
        // Each hash seeds the next, which makes the order of elements count.
        for (const Json &element : value)
            h = jsonDeepHash(element, h);
        return h;
    }
    case ValueType::string:
        return qHashMulti(seed, int(t), keyHash(value.get_ref<const std::string &>()));
    case ValueType::boolean:
        return qHashMulti(seed, int(t), value.get<bool>());
    default:
        return qHashMulti(seed, int(t), value.size());
    }
}

} // namespace orvel

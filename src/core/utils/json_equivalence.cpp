#include "json_equivalence.h"

#include <cmath>
#include <functional>

namespace orvel {

namespace {

bool numbersEqual(const Json &a, const Json &b)
{
    if (a.is_number_float() || b.is_number_float())
        return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // Mixed signed/unsigned: a negative never equals an unsigned.
    if (a.is_number_unsigned())
        return b.get<std::int64_t>() >= 0 && a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (b.is_number_unsigned())
        return a.get<std::int64_t>() >= 0 && a.get<std::uint64_t>() == b.get<std::uint64_t>();
    return a.get<std::int64_t>() == b.get<std::int64_t>();
}

void mix(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

bool jsonEquivalent(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number())
        return numbersEqual(a, b);
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonEquivalent(it.value(), *other))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonEquivalent(a[i], b[i]))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

std::size_t jsonHash(const Json &value)
{
    std::size_t seed = 0;
    switch (value.type()) {
    case Json::value_t::object: {
        // Order-free: combine entry hashes with a commutative sum.
        std::size_t sum = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::size_t entry = std::hash<std::string>{}(it.key());
            mix(entry, jsonHash(it.value()));
            sum += entry;
        }
        mix(seed, 1);
        mix(seed, sum);
        return seed;
    }
    case Json::value_t::array:
        mix(seed, 2);
        for (const Json &e : value)
            mix(seed, jsonHash(e));
        return seed;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        // Equal numbers hash alike whatever their JSON kind.
        const double d = value.get<double>();
        mix(seed, 3);
        mix(seed, std::hash<double>{}(d == 0.0 ? 0.0 : d));
        return seed;
    }
    default:
        return std::hash<std::string>{}(value.dump());
    }
}

} // namespace orvel

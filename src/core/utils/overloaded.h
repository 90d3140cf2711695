#pragma once

namespace orvel {

// A visitor made of several lambdas, for std::visit over an event or state variant. The
// deduction guide is needed: clang 16 has no deduction for aggregates.
template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace orvel

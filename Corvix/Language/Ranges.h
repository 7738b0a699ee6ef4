#pragma once
// Ranges of ordered values, as the query language and its pre-filters use them.

namespace corvix {

// [lowerBound, upperBound): the lower bound included, the upper excluded.
template <typename T>
struct HalfOpenRange {
    T lowerBound{};
    T upperBound{};

    bool contains(const T& value) const { return lowerBound <= value && value < upperBound; }
    bool isEmpty() const { return !(lowerBound < upperBound); }
    T count() const { return upperBound - lowerBound; }
    bool operator==(const HalfOpenRange&) const = default;
};

// [lowerBound, upperBound]: both bounds included.
template <typename T>
struct ClosedRange {
    T lowerBound{};
    T upperBound{};

    bool operator==(const ClosedRange&) const = default;
};

}  // namespace corvix

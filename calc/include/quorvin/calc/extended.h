// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorvin {

// The 80-bit extended format's arithmetic (64-bit significand, round to nearest, ties to even),
// done in integers so that every compiler and processor gives the same bits: long double is
// that format only on x86 with GCC or Clang. Exponents are unbounded here; the figures of the
// calculation never come near the format's limits.
class Extended {
public:
    constexpr Extended() = default;

    static Extended FromInt(std::int64_t value);
    // Exact: every finite double fits into 64 significand bits.
    static Extended FromDouble(double value);
    // Builds significand * 2^exponent exactly; the significand must be normalised or zero.
    static constexpr Extended Raw(bool negative, std::uint64_t significand, int exponent) {
        Extended e;
        e.negative_ = negative;
        e.significand_ = significand;
        e.exponent_ = significand == 0 ? 0 : exponent;
        return e;
    }

    // Rounds to the nearest double, ties to even (the store of an extended into a double).
    double ToDouble() const;
    // Truncates toward zero; saturates outside the 64-bit range.
    std::int64_t TruncToInt() const;

    bool IsZero() const { return significand_ == 0; }
    bool IsNegative() const { return negative_; }
    std::uint64_t Significand() const { return significand_; }
    int Exponent() const { return exponent_; }

    friend Extended operator+(const Extended& a, const Extended& b);
    friend Extended operator-(const Extended& a, const Extended& b);
    friend Extended operator*(const Extended& a, const Extended& b);
    friend Extended operator/(const Extended& a, const Extended& b);
    friend bool operator==(const Extended&, const Extended&) = default;

private:
    bool negative_ = false;
    std::uint64_t significand_ = 0; // top bit set unless the value is zero
    int exponent_ = 0;              // value = significand * 2^exponent
};

} // namespace quorvin

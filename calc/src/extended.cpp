// SPDX-License-Identifier: MIT
#include <quorvin/calc/extended.h>
#include <quorvin/calc/wide.h>

#include <bit>
#include <cmath>
#include <limits>

namespace quorvin {
namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// Rounds significand + rest / 2^64 (+ a little more when sticky) to 64 bits, ties to even.
Extended Round(bool negative, std::uint64_t significand, std::uint64_t rest, bool sticky,
               int exponent) {
    const bool up = rest > kTopBit || (rest == kTopBit && (sticky || (significand & 1) != 0));
    if (up) {
        ++significand;
        if (significand == 0) {
            significand = kTopBit;
            ++exponent;
        }
    }
    return Extended::Raw(negative, significand, exponent);
}

bool MagnitudeLess(const Extended& a, const Extended& b) {
    if (a.IsZero() || b.IsZero()) {
        return a.IsZero() && !b.IsZero();
    }
    if (a.Exponent() != b.Exponent()) {
        return a.Exponent() < b.Exponent();
    }
    return a.Significand() < b.Significand();
}

Extended Negated(const Extended& e) {
    return Extended::Raw(!e.IsNegative(), e.Significand(), e.Exponent());
}

} // namespace

Extended Extended::FromInt(std::int64_t value) {
    if (value == 0) {
        return {};
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN defined.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    return Raw(negative, magnitude << shift, -shift);
}

Extended Extended::FromDouble(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) {
        // Zero or subnormal: no hidden bit, exponent as for the smallest normal.
        if (fraction == 0) {
            return Raw(negative, 0, 0);
        }
        const int shift = std::countl_zero(fraction);
        return Raw(negative, fraction << shift, -1074 - shift);
    }
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    return Raw(negative, significand << 11, biased - 1075 - 11);
}

double Extended::ToDouble() const {
    if (IsZero()) {
        return negative_ ? -0.0 : 0.0;
    }
    constexpr int kDropped = 64 - 53;
    constexpr std::uint64_t kHalf = std::uint64_t{1} << (kDropped - 1);
    std::uint64_t kept = significand_ >> kDropped;
    const std::uint64_t rest = significand_ & ((std::uint64_t{1} << kDropped) - 1);
    int exponent = exponent_ + kDropped;
    if (rest > kHalf || (rest == kHalf && (kept & 1) != 0)) {
        ++kept;
        if (kept == std::uint64_t{1} << 53) {
            kept >>= 1;
            ++exponent;
        }
    }
    const int biased = exponent + 52 + 1023;
    if (biased < 1 || biased > 2046) {
        // Far outside anything the calculation meets; the library scales and saturates.
        const double magnitude = std::ldexp(static_cast<double>(kept), exponent);
        return negative_ ? -magnitude : magnitude;
    }
    const std::uint64_t bits = (negative_ ? std::uint64_t{1} << 63 : 0) |
                               (static_cast<std::uint64_t>(biased) << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1));
    return std::bit_cast<double>(bits);
}

std::int64_t Extended::TruncToInt() const {
    if (IsZero() || exponent_ <= -64) {
        return 0;
    }
    if (exponent_ >= 0) {
        return negative_ ? std::numeric_limits<std::int64_t>::min()
                         : std::numeric_limits<std::int64_t>::max();
    }
    const std::uint64_t magnitude = significand_ >> -exponent_;
    if (magnitude >= kTopBit) {
        return negative_ ? std::numeric_limits<std::int64_t>::min()
                         : std::numeric_limits<std::int64_t>::max();
    }
    const auto result = static_cast<std::int64_t>(magnitude);
    return negative_ ? -result : result;
}

Extended operator+(const Extended& a, const Extended& b) {
    if (a.IsZero() && b.IsZero()) {
        return Extended::Raw(a.IsNegative() && b.IsNegative(), 0, 0);
    }
    if (a.IsZero()) {
        return b;
    }
    if (b.IsZero()) {
        return a;
    }
    const Extended& big = MagnitudeLess(a, b) ? b : a;
    const Extended& small = MagnitudeLess(a, b) ? a : b;

    // Both significands as 128-bit numbers in units of 2^(big exponent - 64); the bits of the
    // smaller one that fall off the bottom only matter as a sticky flag.
    const auto distance = static_cast<unsigned>(big.Exponent() - small.Exponent());
    std::uint64_t y_hi = small.Significand(), y_lo = 0;
    bool sticky = false;
    if (distance >= 128) {
        y_hi = 0;
        sticky = true;
    } else if (distance >= 64) {
        sticky = distance > 64 && (y_hi << (128 - distance)) != 0;
        y_lo = distance == 64 ? y_hi : y_hi >> (distance - 64);
        y_hi = 0;
    } else if (distance > 0) {
        y_lo = y_hi << (64 - distance);
        y_hi >>= distance;
    }

    std::uint64_t s_hi = big.Significand(), s_lo = 0;
    int exponent = big.Exponent();
    if (a.IsNegative() == b.IsNegative()) {
        s_lo = y_lo;
        const std::uint64_t hi = s_hi + y_hi;
        const bool carry = hi < s_hi;
        s_hi = hi;
        if (carry) {
            sticky = sticky || (s_lo & 1) != 0;
            s_lo = (s_lo >> 1) | (s_hi << 63);
            s_hi = (s_hi >> 1) | kTopBit;
            ++exponent;
        }
    } else {
        // With sticky bits the true subtrahend lies just above the truncated one; taking one
        // unit more keeps the true difference strictly between the result and the next unit.
        if (sticky) {
            ++y_lo;
            if (y_lo == 0) {
                ++y_hi;
            }
        }
        s_lo = 0 - y_lo;
        s_hi = s_hi - y_hi - (y_lo != 0 ? 1 : 0);
        if (s_hi == 0 && s_lo == 0 && !sticky) {
            return {};
        }
        const int shift = s_hi != 0 ? std::countl_zero(s_hi) : 64 + std::countl_zero(s_lo);
        if (shift >= 64) {
            s_hi = s_lo << (shift - 64);
            s_lo = 0;
        } else if (shift > 0) {
            s_hi = (s_hi << shift) | (s_lo >> (64 - shift));
            s_lo <<= shift;
        }
        exponent -= shift;
    }
    return Round(big.IsNegative(), s_hi, s_lo, sticky, exponent);
}

Extended operator-(const Extended& a, const Extended& b) {
    return a + Negated(b);
}

Extended operator*(const Extended& a, const Extended& b) {
    const bool negative = a.IsNegative() != b.IsNegative();
    if (a.IsZero() || b.IsZero()) {
        return Extended::Raw(negative, 0, 0);
    }
    wide::U128 p = wide::Multiply(a.Significand(), b.Significand());
    int exponent = a.Exponent() + b.Exponent() + 64;
    if ((p.hi & kTopBit) == 0) {
        p.hi = (p.hi << 1) | (p.lo >> 63);
        p.lo <<= 1;
        --exponent;
    }
    return Round(negative, p.hi, p.lo, false, exponent);
}

Extended operator/(const Extended& a, const Extended& b) {
    const bool negative = a.IsNegative() != b.IsNegative();
    if (a.IsZero()) {
        return Extended::Raw(negative, 0, 0);
    }
    // The callers never divide by zero; a zero divisor is a programming error.
    const std::uint64_t n = a.Significand(), d = b.Significand();
    // Scale the dividend so that the quotient has exactly 64 bits.
    const bool shift_less = n >= d;
    const std::uint64_t hi = shift_less ? n >> 1 : n;
    const std::uint64_t lo = shift_less ? n << 63 : 0;
    const int exponent = a.Exponent() - b.Exponent() - (shift_less ? 63 : 64);
    const wide::QuotientRemainder qr = wide::Divide(hi, lo, d);
    // Compare the remainder with half the divisor without overflowing.
    const std::uint64_t rest = qr.remainder > d - qr.remainder    ? kTopBit + 1
                               : qr.remainder == d - qr.remainder ? kTopBit
                               : qr.remainder != 0                ? kTopBit - 1
                                                                  : 0;
    return Round(negative, qr.quotient, rest, false, exponent);
}

} // namespace quorvin

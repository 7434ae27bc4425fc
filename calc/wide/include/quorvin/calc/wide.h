// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>

// 128-bit products and their division by 64 bits, the one home of this arithmetic for the
// calculator's extended format and the planner's exact counts. The compiler's 128-bit integers are
// used where it has them, unless QUORVIN_PORTABLE_WIDE asks for the portable form; both give the
// same bits, and both are always built so that tests can hold one against the other.
namespace quorvin::wide {

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    friend bool operator==(const U128&, const U128&) = default;
};

struct QuotientRemainder {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    friend bool operator==(const QuotientRemainder&, const QuotientRemainder&) = default;
};

inline U128 MultiplyPortable(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kMask = 0xFFFFFFFFu;
    const std::uint64_t a0 = a & kMask, a1 = a >> 32;
    const std::uint64_t b0 = b & kMask, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kMask) + (p10 & kMask);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kMask)};
}

// Divides hi:lo by a divisor above hi (so that the quotient fits 64 bits), any divisor but 0.
inline QuotientRemainder DividePortable(std::uint64_t hi, std::uint64_t lo, std::uint64_t divisor) {
    // Normalised, the divisor's top half gives each trial digit at most two too large. Shifting
    // the dividend as far keeps it below the divisor, and the remainder shifts back exactly.
    const int shift = std::countl_zero(divisor);
    if (shift != 0) {
        divisor <<= shift;
        hi = (hi << shift) | (lo >> (64 - shift));
        lo <<= shift;
    }
    // Long division in base 2^32, two quotient digits.
    constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
    const std::uint64_t d1 = divisor >> 32, d0 = divisor & (kBase - 1);
    const std::uint64_t n1 = lo >> 32, n0 = lo & (kBase - 1);

    auto digit = [&](std::uint64_t top, std::uint64_t next) {
        std::uint64_t q = top / d1;
        std::uint64_t rest = top - q * d1;
        while (q >= kBase || q * d0 > ((rest << 32) | next)) {
            --q;
            rest += d1;
            if (rest >= kBase) {
                break;
            }
        }
        return q;
    };

    const std::uint64_t q1 = digit(hi, n1);
    const std::uint64_t partial = ((hi << 32) | n1) - q1 * divisor;
    const std::uint64_t q0 = digit(partial, n0);
    const std::uint64_t remainder = ((partial << 32) | n0) - q0 * divisor;
    return {(q1 << 32) | q0, remainder >> shift};
}

#if defined(__SIZEOF_INT128__) && !defined(QUORVIN_PORTABLE_WIDE)
__extension__ typedef unsigned __int128 Builtin128;

inline U128 Multiply(std::uint64_t a, std::uint64_t b) {
    const Builtin128 p = static_cast<Builtin128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

// As DividePortable: the divisor above hi and not 0.
inline QuotientRemainder Divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t divisor) {
#if defined(__x86_64__)
    // The quotient fits into 64 bits (hi < divisor), which is all the processor's own division
    // asks; the library's general 128-bit division costs several times more.
    std::uint64_t quotient = 0, remainder = 0;
    __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : "a"(lo), "d"(hi), [d] "rm"(divisor));
    return {quotient, remainder};
#else
    const Builtin128 n = (static_cast<Builtin128>(hi) << 64) | lo;
    const auto quotient = static_cast<std::uint64_t>(n / divisor);
    return {quotient, lo - quotient * divisor};
#endif
}

// True when Multiply and Divide use the compiler's 128-bit integers.
constexpr bool UsesBuiltin128() {
    return true;
}
#else
inline U128 Multiply(std::uint64_t a, std::uint64_t b) {
    return MultiplyPortable(a, b);
}

inline QuotientRemainder Divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t divisor) {
    return DividePortable(hi, lo, divisor);
}

constexpr bool UsesBuiltin128() {
    return false;
}
#endif

} // namespace quorvin::wide

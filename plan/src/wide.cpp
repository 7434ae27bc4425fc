// SPDX-License-Identifier: MIT
#include "wide.h"

#include <stdexcept>

namespace quorvin::plan::detail {
namespace {

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

#if defined(__SIZEOF_INT128__) && !defined(QUORVIN_PORTABLE_WIDE)
__extension__ typedef unsigned __int128 Native128;

U128 Multiply(std::uint64_t a, std::uint64_t b) {
    const Native128 product = static_cast<Native128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

std::uint64_t Divide(U128 n, std::uint64_t d, std::uint64_t& remainder) {
    if (d == 0) {
        throw std::overflow_error("division by zero");
    }
    if (n.hi >= d) {
        throw std::overflow_error("the result does not fit 64 bits");
    }
    if (n.hi == 0) {
        remainder = n.lo % d;
        return n.lo / d;
    }
    const Native128 whole = (static_cast<Native128>(n.hi) << 64) | n.lo;
    remainder = static_cast<std::uint64_t>(whole % d);
    return static_cast<std::uint64_t>(whole / d);
}
#else
U128 Multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFF'FFFFu;
    const std::uint64_t aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFF'FFFFu;
    const std::uint64_t bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo;
    const std::uint64_t lh = aLo * bHi;
    const std::uint64_t hl = aHi * bLo;
    const std::uint64_t hh = aHi * bHi;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFF'FFFFu) + (hl & 0xFFFF'FFFFu);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFF'FFFFu)};
}

// Quotient and remainder of a 128-bit number by a 64-bit one, one bit at a time.
std::uint64_t Divide(U128 n, std::uint64_t d, std::uint64_t& remainder) {
    if (d == 0) {
        throw std::overflow_error("division by zero");
    }
    if (n.hi >= d) {
        throw std::overflow_error("the result does not fit 64 bits");
    }
    std::uint64_t rest = n.hi;
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rest >> 63) != 0;
        rest = (rest << 1) | ((n.lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || rest >= d) {
            rest -= d;
            quotient |= 1u;
        }
    }
    remainder = rest;
    return quotient;
}
#endif

} // namespace

std::uint64_t MulDivFloor(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t remainder = 0;
    return Divide(Multiply(a, b), c, remainder);
}

std::uint64_t MulDivCeil(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = Divide(Multiply(a, b), c, remainder);
    return remainder == 0 ? quotient : CheckedAdd(quotient, 1);
}

int CompareProducts(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    const U128 left = Multiply(a, b);
    const U128 right = Multiply(c, d);
    if (left.hi != right.hi) {
        return left.hi < right.hi ? -1 : 1;
    }
    if (left.lo != right.lo) {
        return left.lo < right.lo ? -1 : 1;
    }
    return 0;
}

std::uint64_t CheckedAdd(std::uint64_t a, std::uint64_t b) {
    if (a > UINT64_MAX - b) {
        throw std::overflow_error("the result does not fit 64 bits");
    }
    return a + b;
}

} // namespace quorvin::plan::detail

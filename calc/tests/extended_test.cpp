// SPDX-License-Identifier: MIT
#include <quorvin/calc/extended.h>
#include <quorvin/calc/printers.h>
#include <quorvin/calc/wide.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>

namespace quorvin {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

TEST(Wide, PortableMatchesBuiltin) {
    if (!wide::UsesBuiltin128()) {
        GTEST_SKIP() << "this build has no 128-bit builtin to compare with";
    }
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t a = rng(), b = rng();
        ASSERT_EQ(wide::MultiplyPortable(a, b), wide::Multiply(a, b)) << a << " * " << b;
        const std::uint64_t d = b | kTop;
        const std::uint64_t hi = (i % 4 == 0) ? d - 1 : a % d;
        const std::uint64_t lo = (i % 8 == 1) ? ~std::uint64_t{0} : rng();
        ASSERT_EQ(wide::DividePortable(hi, lo, d), wide::Divide(hi, lo, d))
            << hi << ":" << lo << " / " << d;
        // The planner divides by any divisor: small ones take the normalising shift.
        const std::uint64_t small = (b >> (i % 64)) | 1;
        const std::uint64_t under = (i % 4 == 2) ? small - 1 : a % small;
        ASSERT_EQ(wide::DividePortable(under, lo, small), wide::Divide(under, lo, small))
            << under << ":" << lo << " / " << small;
    }
}

TEST(Wide, PortableEdgeCases) {
    const std::uint64_t max = ~std::uint64_t{0};
    EXPECT_EQ(wide::MultiplyPortable(max, max), (wide::U128{max - 1, 1}));
    EXPECT_EQ(wide::MultiplyPortable(0, max), (wide::U128{0, 0}));
    EXPECT_EQ(wide::DividePortable(max - 1, max, max), (wide::QuotientRemainder{max, max - 1}));
    EXPECT_EQ(wide::DividePortable(0, 5, kTop), (wide::QuotientRemainder{0, 5}));
    EXPECT_EQ(wide::DividePortable(kTop - 1, 0, kTop), (wide::QuotientRemainder{max - 1, 0}));
    EXPECT_EQ(wide::DividePortable(0, max, 1), (wide::QuotientRemainder{max, 0}));
    EXPECT_EQ(wide::DividePortable(2, 7, 3), (wide::QuotientRemainder{0xAAAAAAAAAAAAAAADu, 0}));
    EXPECT_EQ(wide::DividePortable(0, 10, 3), (wide::QuotientRemainder{3, 1}));
}

struct RoundRow {
    const char* name;
    Extended value;
    double expected;
    friend void PrintTo(const RoundRow& row, std::ostream* os) { *os << row.name; }
};

TEST(Extended, RoundsToDoubleTiesToEven) {
    const RoundRow rows[] = {
        {"Exact", Extended::FromInt(3), 3.0},
        {"TieDown", Extended::Raw(false, kTop | 0x400, -63), 1.0},
        {"TieUp", Extended::Raw(false, kTop | 0xC00, -63), 1.0 + 0x2p-52},
        {"AboveTie", Extended::Raw(false, kTop | 0x401, -63), 1.0 + 0x1p-52},
        {"CarryIntoExponent", Extended::Raw(false, ~std::uint64_t{0}, -63), 2.0},
        {"Negative", Extended::Raw(true, kTop | 0xC00, -63), -(1.0 + 0x2p-52)},
    };
    for (const RoundRow& row : rows) {
        EXPECT_EQ(row.value.ToDouble(), row.expected) << row.name;
    }
}

TEST(Extended, IntegersAndDoublesEnterExactly) {
    for (const std::int64_t v :
         {std::int64_t{1}, std::int64_t{-1}, std::int64_t{8388608},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const Extended e = Extended::FromInt(v);
        EXPECT_EQ(e.TruncToInt(), v);
        EXPECT_EQ(e.IsNegative(), v < 0);
    }
    for (const double d : {0.0055, -0.033, 1e300, 0x1p-1000, 953464.75}) {
        EXPECT_EQ(Extended::FromDouble(d).ToDouble(), d);
    }
}

TEST(Extended, TruncatesTowardZero) {
    EXPECT_EQ(Extended::FromDouble(807794.994).TruncToInt(), 807794);
    EXPECT_EQ(Extended::FromDouble(-2.5).TruncToInt(), -2);
    EXPECT_EQ(Extended::FromDouble(0.999).TruncToInt(), 0);
    EXPECT_EQ(Extended::FromDouble(1e30).TruncToInt(), std::numeric_limits<std::int64_t>::max());
}

TEST(Extended, SubtractionCancelsExactly) {
    const Extended a = Extended::FromInt(1000001), b = Extended::FromInt(1000000);
    EXPECT_EQ((a - b).TruncToInt(), 1);
    EXPECT_TRUE((a - a).IsZero());
    EXPECT_FALSE((a - a).IsNegative());
    EXPECT_EQ((b - a).TruncToInt(), -1);
}

// Where long double is the extended format, every operation must give its very bits.
TEST(Extended, OperationsMatchNativeExtended) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the 80-bit extended format here";
    }
    auto native = [](const Extended& e) {
        return (e.IsNegative() ? -1.0L : 1.0L) *
               std::ldexp(static_cast<long double>(e.Significand()), e.Exponent());
    };
    auto from_native = [](long double v) {
        if (v == 0.0L) {
            return Extended::Raw(std::signbit(v), 0, 0);
        }
        int exponent = 0;
        const long double fraction = std::frexp(std::fabs(v), &exponent);
        return Extended::Raw(v < 0, static_cast<std::uint64_t>(std::ldexp(fraction, 64)),
                             exponent - 64);
    };
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> spread(-70, 70);
    for (int i = 0; i < 300000; ++i) {
        const Extended a = Extended::Raw(rng() % 2 == 0, rng() | kTop, spread(rng));
        // Nearby exponents and near-equal significands are where rounding goes wrong.
        const std::uint64_t near = a.Significand() ^ (rng() >> (rng() % 64));
        const Extended b = Extended::Raw(rng() % 2 == 0, (i % 3 == 0 ? near : rng()) | kTop,
                                         a.Exponent() + spread(rng) % (i % 2 == 0 ? 3 : 70));
        const long double x = native(a), y = native(b);
        ASSERT_EQ(a + b, from_native(x + y)) << i;
        ASSERT_EQ(a - b, from_native(x - y)) << i;
        ASSERT_EQ(a * b, from_native(x * y)) << i;
        ASSERT_EQ(a / b, from_native(x / y)) << i;
        ASSERT_EQ(a.ToDouble(), static_cast<double>(x)) << i;
    }
}

} // namespace
} // namespace quorvin

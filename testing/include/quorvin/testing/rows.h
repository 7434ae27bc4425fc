// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

// Names for the rows of parameterized tables, so that every row has a stable name in `ctest -N`
// and in gtest's messages. A row type carries a `name`; a type without one (an enum column of a
// Combine) gets a RowNameOf overload in its own namespace, where lookup finds it.
namespace quorvin::testing {

template <typename Row>
concept NamedRow = requires(const Row& row) {
    std::string_view(row.name);
};

template <NamedRow Row>
std::string RowNameOf(const Row& row) {
    return std::string(row.name);
}

template <typename... Columns>
std::string RowNameOf(const std::tuple<Columns...>& row) {
    std::string joined;
    std::apply(
        [&joined](const auto&... column) {
            ((joined += (joined.empty() ? "" : "_") + RowNameOf(column)), ...);
        },
        row);
    return joined;
}

// The name generator to pass to INSTANTIATE_TEST_SUITE_P.
struct RowName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return RowNameOf(info.param);
    }
};

} // namespace quorvin::testing

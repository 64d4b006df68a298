// SPDX-License-Identifier: MIT
// The rows of a table, a parameterised test, are aggregates whose first
// field is `const char* name`, built with designated initializers:
//     AnswerCase{.name = "SeveralIDsOnALine", .input = "1 52\n", .out = ...}
// The name ends the name of each test and is what GoogleTest prints for the
// row. Each test file keeps its rows in an unnamed namespace that is
// inline, so that GoogleTest finds the printer below for them.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace cardname_test {

template <typename Case>
concept NamedCase = requires(const Case& c)
{
    {
        c.name
        } -> std::same_as<const char* const&>;
};

template <NamedCase Case>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

// The last argument of INSTANTIATE_TEST_SUITE_P: names each test after its row.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

}  // namespace cardname_test

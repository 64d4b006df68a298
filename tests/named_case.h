// SPDX-License-Identifier: MIT
// The rows of a parameterised test are structs that start with a NamedCase:
// its name ends the name of each test, and is what GoogleTest prints for
// the row.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace cardname_test {

struct NamedCase {
    const char* name;

    friend std::ostream& operator<<(std::ostream& os, const NamedCase& c)
    {
        return os << c.name;
    }
};

// The last argument of INSTANTIATE_TEST_SUITE_P: names each test after its row.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

}  // namespace cardname_test

// SPDX-License-Identifier: MIT
// The labels that tests/CMakeLists.txt gives the test that runs, as ctest
// hands them to it: a test that needs what a label stands for checks that
// it carries that label, so that ctest -L and -LE choose it rightly.
#pragma once

#include <string_view>

namespace cardname_test {

// Fails the test where ctest runs it without the label given, saying why
// the test needs it; run other than by ctest, checks nothing.
void expectLabel(std::string_view label, std::string_view because);

}  // namespace cardname_test

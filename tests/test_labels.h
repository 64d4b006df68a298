// SPDX-License-Identifier: MIT
// The labels that ctest gives the test that runs, by the rule in
// tests/test_labels.cmake, and hands to it: a test that does what a label
// stands for checks that it carries that label, and a test that carries
// the label traced or terminal is checked, once it ends, to have done so,
// so that ctest -L and -LE choose it rightly.
#pragma once

#include <string_view>

namespace cardname_test {

// Notes that the running test does what the label given stands for, and
// fails it where ctest runs it without that label, saying why it needs
// it; run other than by ctest, checks nothing.
void useLabel(std::string_view label, std::string_view because);

// From the start of the run on, fails each test that ends carrying the
// label traced or terminal without having used it.
void checkLabelsAreUsed();

}  // namespace cardname_test

// SPDX-License-Identifier: MIT
// Runs the tests, each checked to carry the labels it needs and no label
// for what it never does.
#include <gtest/gtest.h>

#include "test_labels.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    cardname_test::checkLabelsAreUsed();
    return RUN_ALL_TESTS();
}

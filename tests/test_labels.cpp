// SPDX-License-Identifier: MIT
#include "test_labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace cardname_test {

void expectLabel(std::string_view label, std::string_view because)
{
    const char* given = std::getenv("CARDNAME_TEST_LABELS");
    if (given == nullptr) {
        return;
    }
    // Each label between commas, so that no label is found inside another.
    std::string labels(",");
    labels.append(given).append(",");
    std::string wanted(",");
    wanted.append(label).append(",");
    if (labels.find(wanted) == std::string::npos) {
        ADD_FAILURE() << "this test " << because << ", so tests/CMakeLists.txt must give it the"
                      << " label " << label << " (it has " << given << ")";
    }
}

}  // namespace cardname_test

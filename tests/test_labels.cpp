// SPDX-License-Identifier: MIT
#include "test_labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace cardname_test {
inline namespace {

// The labels of the running test, as ctest hands them over, each between
// commas so that no label is found inside another; empty where ctest did
// not start it.
std::string givenLabels()
{
    const char* given = std::getenv("CARDNAME_TEST_LABELS");
    if (given == nullptr) {
        return "";
    }
    // Appended, since g++ 12 warns wrongly (-Wrestrict) of "," + a string.
    std::string labels(",");
    return labels.append(given).append(",");
}

bool carries(const std::string& labels, std::string_view label)
{
    std::string wanted(",");
    wanted.append(label).append(",");
    return labels.find(wanted) != std::string::npos;
}

// The labels that the running test has used so far.
std::set<std::string, std::less<>>& usedLabels()
{
    static std::set<std::string, std::less<>> used;
    return used;
}

// Fails a test that ended carrying a label for something it never did,
// before the result is printed; a skipped test did nothing.
class UnusedLabels : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& /*test*/) override
    {
        usedLabels().clear();
    }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        const std::string labels = givenLabels();
        if (labels.empty() || test.result()->Skipped()) {
            return;
        }
        for (const std::string_view label : {"traced", "terminal"}) {
            if (carries(labels, label) && !usedLabels().contains(label)) {
                ADD_FAILURE() << "this test carries the label " << label << " but never needed it,"
                              << " so its suite's name, " << test.test_suite_name()
                              << ", must not name that kind (tests/test_labels.cmake)";
            }
        }
    }
};

}  // namespace

// GoogleTest tells the listeners of a test's end in the reverse order of
// their appending, so this one, appended after the printer, is told first,
// and a failure it adds is printed with the test's result.
void checkLabelsAreUsed()
{
    testing::UnitTest::GetInstance()->listeners().Append(new UnusedLabels);
}

void useLabel(std::string_view label, std::string_view because)
{
    usedLabels().emplace(label);
    const std::string labels = givenLabels();
    if (!labels.empty() && !carries(labels, label)) {
        ADD_FAILURE() << "this test " << because << ", so its suite's name must name the kind "
                      << label << " (tests/test_labels.cmake; it has "
                      << labels.substr(1, labels.size() - 2) << ")";
    }
}

}  // namespace cardname_test

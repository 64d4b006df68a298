// SPDX-License-Identifier: MIT
#include "waits.h"

#include <unistd.h>

#include <cstdlib>

namespace cardname_test {

milliseconds deadline()
{
    // Set once, on the first call, so a later change to the environment has no effect and all
    // waits share one length.
    static const milliseconds given = [] {
        const char* seconds = std::getenv("CARDNAME_TEST_DEADLINE");
        // Text with no leading number parses as 0 and, like a negative value, falls back to 120;
        // "30s" gives 30.
        const long parsed = seconds != nullptr ? std::strtol(seconds, nullptr, 10) : 0;
        return milliseconds(1000 * (parsed > 0 ? parsed : 120));
    }();
    return given;
}

testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& holds,
                                 const std::function<std::string()>& seen)
{
    const auto end = Clock::now() + deadline();
    // The condition is tried before the clock, so one that already holds passes even with the time
    // used up. A call to holds that blocks is not cut short.
    while (!holds()) {
        if (Clock::now() >= end) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << waitedInVainFor(what);
            if (seen) {
                failure << "; " << seen();
            }
            return failure;
        }
        // How often the condition is looked at, not a guess at how long
        // anything takes.
        usleep(1000);
    }
    return testing::AssertionSuccess();
}

std::string waitedInVainFor(std::string_view what)
{
    std::string text = "waited " + std::to_string(deadline().count() / 1000) + " s in vain for ";
    text += what;
    return text;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // Clamped because poll takes a negative timeout as waiting forever; 0 makes it return at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace cardname_test

#include "tsimport/sys/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
namespace {

using namespace std::chrono_literals;

// Each case runs in a process of its own: the watchdog ends the process it watches.
// Regression: an interrupt that came just after the new output was moved into place ended the run
// with status 3, "interrupted", though the output had been replaced.
TEST(WatchdogDeathTest, AnInterruptEndsTheRunOnlyUntilItsOutputGoesIntoPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tsimport::sys::WatchInterrupts();
            tsimport::sys::SetActivity("writing svg");
            std::raise(SIGINT);
            std::this_thread::sleep_for(5s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "interrupted while writing svg");
    EXPECT_EXIT(
        {
            tsimport::sys::WatchInterrupts();
            tsimport::sys::BeginCommit();
            std::raise(SIGINT);
            std::this_thread::sleep_for(1500ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
#endif

// The helper that runs programs for the suites: a sanitizer's report in a
// program's error output fails the test, also when the program ends with the
// status the test expects (a sanitized tunara that leaks while it fails ends
// with 1 as well).

#include "support/run_program.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace tunara::test {
namespace {

TEST(RunProgram, ASanitizerReportFailsTheTest) {
    const std::string reports[] = {
        "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010",
        "==7==ERROR: LeakSanitizer: detected memory leaks",
        "WARNING: ThreadSanitizer: data race (pid=7)",
        "song.cpp:3:40: runtime error: signed integer overflow",
    };
    for (const auto& report : reports) {
        SCOPED_TRACE(report);
        EXPECT_NONFATAL_FAILURE(run_program("/bin/sh", {"-c", "echo 'Song failed' >&2; echo '" +
                                                                  report + "' >&2; exit 1"}),
                                report);
    }
    // An error of the program's own is no report.
    EXPECT_EQ(run_program("/bin/sh", {"-c", "echo 'error: no such song' >&2; exit 1"}).status, 1);
}

}  // namespace
}  // namespace tunara::test

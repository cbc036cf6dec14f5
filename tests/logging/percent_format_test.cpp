/*
 * Pins down the %-style text formatting behind log output at three levels. percent_format gets
 * format strings with typed arguments directly, LogRecord::message() shows when a message is
 * formatted at all, and format_record expands %(field)s layouts from a filled record. The expected
 * texts follow Python's conventions, such as True for a bool or 1e+16 for a large double. A format
 * that does not fit its arguments is no error: it comes back unchanged with the arguments behind
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>

#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

struct Case {
    const char* format;
    std::vector<LogArg> args;
    const char* expected;
};

TEST(PercentFormat, ConvertsLikeTheLogMessagesExpect) {
    // Rules to read from the rows: %d cuts toward zero (-3.9 gives -3) and still prints every
    // digit of 1e20, which no 64-bit integer holds. Width counts letters: the three-letter word of
    // five bytes in [%4s] gets one blank. Zero padding goes between sign and digits, so -42 in
    // %05d is -0042. The star takes its width from the argument before the value.
    const std::vector<Case> cases = {
        {"Saved errors to %s", {std::string("errors.txt")}, "Saved errors to errors.txt"},
        {"%s and %s", {true, false}, "True and False"},
        {"%s", {1.0}, "1.0"},
        {"%s", {0.1}, "0.1"},
        {"%s", {-0.0}, "-0.0"},
        {"%s", {2.5e-5}, "2.5e-05"},
        {"%s", {1e15}, "1000000000000000.0"},
        {"%s", {1e16}, "1e+16"},
        {"%s", {std::numeric_limits<double>::infinity()}, "inf"},
        {"%s", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"%r", {std::string("abc")}, "'abc'"},
        {"%r", {std::string("it's")}, "\"it's\""},
        {"%r", {std::string("a\nb\\")}, "'a\\nb\\\\'"},
        {"%r", {true}, "True"},
        {"Took %d seconds", {3.9}, "Took 3 seconds"},
        {"%d", {-3.9}, "-3"},
        {"%d", {1e20}, "100000000000000000000"},
        {"%d", {true}, "1"},
        {"%i", {std::int64_t{42}}, "42"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"[%5d]", {std::int64_t{42}}, "[   42]"},
        {"[%-5d]", {std::int64_t{42}}, "[42   ]"},
        {"[%05d]", {std::int64_t{-42}}, "[-0042]"},
        {"[%+d]", {std::int64_t{5}}, "[+5]"},
        {"[%.3d]", {std::int64_t{7}}, "[007]"},
        {"[%*d]", {std::int64_t{4}, std::int64_t{7}}, "[   7]"},
        {"%.2f", {3.14159}, "3.14"},
        {"%f", {std::int64_t{2}}, "2.000000"},
        {"[%8.3f]", {-1.5}, "[  -1.500]"},
        {"%.1f%%", {99.95}, "100.0%"},
        {"%x %X", {std::int64_t{255}, std::int64_t{255}}, "ff FF"},
        {"%#x", {std::int64_t{255}}, "0xff"},
        {"%x", {std::int64_t{-255}}, "-ff"},
        {"%o", {std::int64_t{8}}, "10"},
        {"[%5s][%-5s]", {std::string("ab"), std::string("ab")}, "[   ab][ab   ]"},
        {"%.2s", {std::string("abc")}, "ab"},
        {"[%4s]", {std::string("\xc3\xa9t\xc3\xa9")}, "[ \xc3\xa9t\xc3\xa9]"},
        {"%c%c", {std::int64_t{65}, std::string("\xc3\xa9")}, "A\xc3\xa9"},
        {"100%% of %s", {std::string("x")}, "100% of x"},
        {"%ld", {std::int64_t{5}}, "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_format(c.format, c.args), c.expected) << "format: " << c.format;
    }
}

TEST(PercentFormat, MismatchReturnsTheFormatWithTheArguments) {
    // The format is kept whole, with nothing half converted, and the arguments follow, each after
    // a blank; with no arguments there is no trailing blank. Unlike %d, %x does not cut a double,
    // so 1.5 counts as a mismatch.
    const std::vector<Case> cases = {
        {"%s and %s", {std::string("a")}, "%s and %s a"},
        {"%s", {std::string("a"), std::int64_t{2}}, "%s a 2"},
        {"%d songs", {std::string("x")}, "%d songs x"},
        {"%x", {1.5}, "%x 1.5"},
        {"%f", {std::string("x")}, "%f x"},
        {"100%", {std::string("x")}, "100% x"},
        {"%z", {std::int64_t{1}}, "%z 1"},
        {"%(name)s", {std::string("x")}, "%(name)s x"},
        {"%s", {}, "%s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_format(c.format, c.args), c.expected) << "format: " << c.format;
    }
}

TEST(PercentFormat, MessageWithoutArgumentsIsTakenAsItIs) {
    LogRecord record;
    // With args empty the format step is skipped, otherwise the stray % would matter here.
    record.msg = "100% done %s";
    EXPECT_EQ(record.message(), "100% done %s");
    // One argument for two conversions: formatting now runs and takes the mismatch path.
    record.args = {std::string("now")};
    record.msg = "%s: %s";
    EXPECT_EQ(record.message(), "%s: %s now");
}

TEST(FormatRecord, FillsTheRecordFields) {
    LogRecord record;
    record.name = "tunara.utils.config";
    record.levelno = 20;
    record.levelname = "INFO";
    record.msg = "Saved %s";
    record.args = {std::string("a.json")};
    record.pathname = "/src/tunara/utils/config.cpp";
    record.filename = "config.cpp";
    record.module = "config";
    record.funcName = "save";
    record.lineno = 42;
    record.threadName = "Thread-3";
    record.process = 77;
    // The fraction .25 is what %(msecs)03d and the tail of %(asctime)s must both show as 250.
    record.created = 1700000000.25;

    EXPECT_EQ(format_record("%(threadName)s - %(message)s", record), "Thread-3 - Saved a.json");
    EXPECT_EQ(format_record("%(levelname)-8s|%(levelno)d|%(name)s", record),
              "INFO    |20|tunara.utils.config");
    EXPECT_EQ(format_record("%(filename)s:%(lineno)d %(module)s.%(funcName)s %(pathname)s", record),
              "config.cpp:42 config.save /src/tunara/utils/config.cpp");
    // processName is not set above, so MainProcess is the record's default.
    EXPECT_EQ(format_record("%(process)d %(processName)s %(msecs)03d", record),
              "77 MainProcess 250");
    EXPECT_EQ(format_record("%(created)f", record), "1700000000.250000");
    // The pattern fixes the shape and the milliseconds; the digits of date and time stay open.
    EXPECT_TRUE(std::regex_match(format_record("%(asctime)s", record),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,250)")));
    // A field the record lacks and a stray "%" stay as written; "%%" is one "%".
    EXPECT_EQ(format_record("%(nope)s %%|%(message)s|100%", record), "%(nope)s %|Saved a.json|100%");
}

}  // namespace
}  // namespace tunara

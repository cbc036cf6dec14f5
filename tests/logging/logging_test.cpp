/*
 * Checks how a log call becomes text: which level lets it through, which handler above the logger
 * receives it, and how formatter and handler turn it into coloured or plain lines. The fixture
 * logs to a capturing console, whose text is then compared exactly, or by pattern where times and
 * line numbers vary. Loggers are shared by name between tests, so logging that was started has to
 * be shut down again, or later tests would still write to an old console.
 */
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/errors.hpp"
#include "tunara/term/console.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

TUNARA_DECLARE_ERROR(LoggingTestError);

using test::lines_of;

// Each test starts logging on a console of its own and stops it afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void start(const char* level, std::optional<std::string> format = std::nullopt,
               bool color = false, int width = 80) {
        console_ = Console::capturing(color, width);
        init_logging(level, format, console_);
    }
    void TearDown() override { shutdown_logging(); }

    std::string output() const { return console_->captured(); }

    Logger& log_ = get_logger("tunara.test.logging");
    std::shared_ptr<Console> console_;
};

TEST_F(LoggingTest, InfoShowsMarkupOfSongTitlesLiterallyInGreen) {
    start("INFO", std::nullopt, true);
    log_.info("Downloaded \"%s\": %d files", "Song [red] [/] title", 3);
    // Information lines get no highlighting: the quotes and the number stay green.
    EXPECT_EQ(output(), "\x1b[32mDownloaded \"Song [red] [/] title\": 3 files\x1b[0m\n");

    LogRecord record;
    record.levelno = logging::INFO;
    record.msg = "Song [red] title";
    // The formatter itself returns markup: the level's tag is real, while the bracket from the
    // message is escaped, so the console later shows [red] as text.
    EXPECT_EQ(TunaraFormatter().format(record), "[green]Song \\[red] title");
}

TEST_F(LoggingTest, OtherLevelsAreHighlighted) {
    start("WARNING", std::nullopt, true);
    log_.warning("Found %d songs via GET", 3);
    EXPECT_EQ(output(),
              "\x1b[33mFound \x1b[0m\x1b[1;36m3\x1b[0m\x1b[33m songs via \x1b[0m"
              "\x1b[1;33mGET\x1b[0m\n");
}

TEST_F(LoggingTest, LevelColourTags) {
    const std::vector<std::pair<int, std::string>> cases = {
        {logging::MATCH, "[magenta]"}, {logging::DEBUG, "[blue]"},  {logging::INFO, "[green]"},
        {logging::WARNING, "[yellow]"}, {logging::ERROR, "[red]"}, {logging::CRITICAL, "[bold red]"},
        {25, ""},                       {0, ""},
    };
    // The tag stands before the whole formatted line, level name included, and nothing closes it.
    // The levels 25 and 0 have no colour and so get no tag.
    const TunaraFormatter formatter("%(levelname)s %(message)s");
    for (const auto& [level, tag] : cases) {
        LogRecord record;
        record.levelno = level;
        record.levelname = level_name(level);
        record.msg = "x";
        EXPECT_EQ(formatter.format(record), tag + record.levelname + " x") << level;
    }

    // A level without a name of its own shows without any colour.
    start("INFO", std::nullopt, true);
    log_.log(25, "custom level");
    EXPECT_EQ(output(), "custom level\n");
}

TEST_F(LoggingTest, DebugLinesCarryTimeLevelThreadAndPosition) {
    start("DEBUG");
    log_.debug("Searching for %s", "x");
    // Has to stay on the line right after the debug call, as it finds that call's line number by
    // counting back one.
    const int line_of_call = __LINE__ - 1;
    std::thread worker([&] {
        set_thread_name("ThreadPoolExecutor-0_1");
        log_.info("Done");
    });
    worker.join();
    log_.debug("first\nsecond");

    const auto lines = lines_of(output());
    ASSERT_EQ(lines.size(), 4u) << output();
    const std::string position = "logging_test.cpp:" + std::to_string(line_of_call);
    const std::regex first(R"(\[\d\d:\d\d:\d\d\] DEBUG    MainThread - Searching for x +)" +
                           position);
    EXPECT_TRUE(std::regex_match(lines[0], first)) << lines[0];
    EXPECT_EQ(lines[0].size(), 80u);  // the position ends at the console's edge
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(\[\d\d:\d\d:\d\d\] INFO     ThreadPoolExecutor-0_1 - Done +logging_test\.cpp:\d+)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(\[\d\d:\d\d:\d\d\] DEBUG    MainThread - first +logging_test\.cpp:\d+)")))
        << lines[2];
    // The time with its space takes 11 cells and the level, padded to 8, takes 9 with its space,
    // so a continued line is indented by 20. It carries no position.
    EXPECT_EQ(lines[3], std::string(20, ' ') + "second");
}

TEST_F(LoggingTest, DebugPositionFollowsALongMessage) {
    start("DEBUG", std::nullopt, false, 40);
    // At 40 columns there is no room to push the position to the edge: it follows after one space,
    // and the message is neither cut nor wrapped.
    log_.debug("a message that is far too long for forty columns");
    EXPECT_TRUE(std::regex_match(
        lines_of(output()).at(0),
        std::regex(R"(\[[^\]]+\] DEBUG    MainThread - a message that is far too long for forty columns logging_test\.cpp:\d+)")))
        << output();
}

TEST_F(LoggingTest, UserFormatReplacesTheThreadFormatButKeepsTheColumns) {
    // The format fills only the part between the level column and the position, so DEBUG appears
    // twice. TestBody is the function in which GoogleTest places the body of a test.
    start("DEBUG", "%(levelname)s|%(name)s|%(funcName)s|%(message)s");
    log_.debug("hello %s", "you");
    EXPECT_TRUE(std::regex_match(
        lines_of(output()).at(0),
        std::regex(R"(\[\d\d:\d\d:\d\d\] DEBUG    DEBUG\|tunara\.test\.logging\|TestBody\|hello you +logging_test\.cpp:\d+)")))
        << output();
}

TEST_F(LoggingTest, OtherLevelsShowTheMessageAlone) {
    start("INFO");
    log_.info("one");
    log_.debug("hidden");
    log_.error("two\nthree");
    EXPECT_EQ(output(), "one\ntwo\nthree\n");
}

TEST_F(LoggingTest, MatchTraceShowsOnlyAtLevelMatch) {
    // MATCH lies below DEBUG, so a logger at DEBUG drops these records. The second start makes a
    // new console, which is why its output is empty and does not hold the earlier line.
    start("MATCH", std::nullopt, true);
    EXPECT_EQ(level_name(logging::MATCH), "MATCH");
    log_.match("[%s|%s] %s", "song", "result", "ok");
    EXPECT_EQ(output(), "\x1b[35m[song|result] ok\x1b[0m\n");
    shutdown_logging();

    start("DEBUG");
    log_.match("[%s|%s] %s", "song", "result", "hidden");
    EXPECT_EQ(output(), "");
}

TEST_F(LoggingTest, NotsetFallsBackToTheRootLevel) {
    // NOTSET means no level of its own: the search goes on up to the root, whose WARNING then
    // hides info and match.
    start("NOTSET");
    EXPECT_EQ(get_logger("tunara").level(), logging::NOTSET);
    EXPECT_EQ(log_.effective_level(), logging::WARNING);
    log_.info("hidden");
    log_.match("hidden");
    log_.warning("shown");
    log_.critical("shown too");
    EXPECT_EQ(output(), "shown\nshown too\n");
}

TEST_F(LoggingTest, UnknownLevelIsRefused) {
    // Names are case-sensitive, so debug is refused just as XYZ is.
    EXPECT_ERROR(init_logging("XYZ", std::nullopt, Console::capturing(false)), std::invalid_argument,
                 "Unknown level: 'XYZ'");
    EXPECT_ERROR(init_logging("debug", std::nullopt, Console::capturing(false)), std::invalid_argument,
                 "Unknown level: 'debug'");
    for (const auto& [name, level] : NAME_TO_LEVEL()) {
        EXPECT_EQ(level_from_name(name), level);
    }
}

TEST_F(LoggingTest, InitAgainReplacesTheHandler) {
    start("INFO");
    auto first = console_;
    // The handler is replaced, not added to: otherwise the warning would reach the first console
    // too.
    start("WARNING");
    log_.warning("once");
    EXPECT_EQ(first->captured(), "");
    EXPECT_EQ(output(), "once\n");
}

TEST_F(LoggingTest, ErrorsAreReportedWithTheirCauses) {
    start("INFO");
    std::exception_ptr error;
    try {
        try {
            throw std::runtime_error("disk full");
        } catch (...) {
            // throw_with_nested() takes the exception being handled as the cause, so it must be
            // called inside the catch block. The type it throws derives from LoggingTestError, and
            // the report still shows the plain name.
            std::throw_with_nested(LoggingTestError("could not write [x]"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    log_.exception(error, "An error occurred");
    EXPECT_EQ(output(),
              "An error occurred\n"
              "LoggingTestError: could not write [x]\n"
              "Caused by: runtime_error: disk full\n");

    console_->clear_captured();
    report_uncaught_error(LoggingTestError("bad config"));
    EXPECT_EQ(output(), "Uncaught error\nLoggingTestError: bad config\n");
}

TEST_F(LoggingTest, MarkupCanBeTurnedOffPerRecord) {
    start("INFO", std::nullopt, true);
    TunaraHandler handler(console_, logging::NOTSET, false);
    LogRecord record;
    record.levelno = logging::INFO;
    // false forces plain text, while an unset value falls back to reading markup, so [green]
    // becomes a style and only x is left.
    record.markup = false;
    EXPECT_EQ(handler.render_message(record, "[green]x").plain, "[green]x");
    record.markup.reset();
    EXPECT_EQ(handler.render_message(record, "[green]x").plain, "x");
}

TEST(LoggerTree, ChildrenTakeTheNearestAncestorsLevel) {
    // The leaf is made first and its ancestors later, so its parent changes from the root to
    // treetest and then to treetest.a. The names must not be used by another test, because a
    // logger stays registered with its level.
    Logger& leaf = get_logger("treetest.a.b.c");
    EXPECT_EQ(leaf.effective_level(), logging::WARNING);  // the root's
    Logger& top = get_logger("treetest");
    top.set_level(logging::ERROR);
    EXPECT_EQ(leaf.parent(), &top);
    EXPECT_EQ(leaf.effective_level(), logging::ERROR);

    // A logger created between them later becomes the parent.
    Logger& middle = get_logger("treetest.a");
    middle.set_level(logging::DEBUG);
    EXPECT_EQ(leaf.parent(), &middle);
    EXPECT_EQ(leaf.effective_level(), logging::DEBUG);
    EXPECT_TRUE(leaf.is_enabled_for(logging::DEBUG));
    EXPECT_FALSE(leaf.is_enabled_for(logging::MATCH));
    EXPECT_EQ(&get_logger("treetest.a.b.c"), &leaf);
    // Names are compared by dotted parts: treetest.ab begins with the text treetest.a but is not
    // below it.
    EXPECT_EQ(get_logger("treetest.ab").parent(), &top);
}

TEST(LoggerTree, RecordsPassUpToTheHandlerOfTunara) {
    auto console = Console::capturing(false);
    init_logging("INFO", std::nullopt, console);
    get_logger("tunara.utils.config").info("from a child");
    ::testing::internal::CaptureStderr();
    get_logger("tunarax").warning("not ours");  // no handler above it: the plain fallback
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "not ours\n");
    shutdown_logging();
    EXPECT_EQ(console->captured(), "from a child\n");
}

TEST(LoggerTree, BeforeInitWarningsArePlainLinesOnStandardError) {
    // Brings logging back to its state before init, whatever test ran earlier. The fallback then
    // drops the info line and prints the brackets of the warning as they are.
    shutdown_logging();
    ::testing::internal::CaptureStderr();
    get_logger("tunara.test.early").info("not shown");
    get_logger("tunara.test.early").warning("careful [red] %d", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "careful [red] 1\n");
}

TEST(LogThreadNames, MainThreadAndNumberedWorkers) {
    EXPECT_EQ(thread_name(), "MainThread");
    std::string first;
    std::string named;
    // A name belongs to the thread that sets it, so the main thread's is unchanged at the end.
    // first and named are read only after join() and need no lock.
    std::thread worker([&] {
        first = thread_name();
        set_thread_name("ThreadPoolExecutor-0_1");
        named = thread_name();
    });
    worker.join();
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(Thread-\d+)"))) << first;
    EXPECT_EQ(named, "ThreadPoolExecutor-0_1");
    EXPECT_EQ(thread_name(), "MainThread");
}

TEST_F(LoggingTest, ConcurrentLoggingKeepsLinesWhole) {
    start("DEBUG", std::nullopt, true, 120);
    constexpr int THREADS = 8;
    constexpr int LINES = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([this, t] {
            set_thread_name("worker-" + std::to_string(t));
            for (int i = 0; i < LINES; ++i) {
                // The run of x varies from 0 to 49. The longest message, at i = 299, ends at cell
                // 96, and a position with a three-digit line number needs 21 more with its space,
                // which stays within the 120 columns.
                log_.debug("line %d of %d [%s]", i, t, std::string(static_cast<std::size_t>(i % 50), 'x'));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::string plain = output();
    plain = std::regex_replace(plain, std::regex("\x1b\\[[0-9;]*m"), "");
    // The pattern takes one digit for the thread, so THREADS must not exceed 10.
    const std::regex whole(R"(\[\d\d:\d\d:\d\d\] DEBUG    worker-(\d) - line (\d+) of (\d) \[x*\] +logging_test\.cpp:\d+)");
    std::map<int, int> per_thread;
    const auto lines = lines_of(plain);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(THREADS * LINES));
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        // One number comes from the thread's name and the other from the message; a mismatch would
        // mean that records of two threads were mixed.
        EXPECT_EQ(match[1], match[3]);
        ++per_thread[std::stoi(match[1])];
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(per_thread[t], LINES);
    }
}

}  // namespace
}  // namespace tunara

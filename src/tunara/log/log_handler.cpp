// Part of the logging unit (logging.hpp).
// The console log handler, its formatter, the start of logging and the
// report of errors that nobody caught.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "tunara/errors.hpp"
#include "tunara/base/text.hpp"
#include "tunara/term/console.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/log/detail/local_time.hpp"

namespace tunara {
namespace {

// Turns log records into styled console lines and reports errors that nobody caught. init_logging
// hangs one handler on the "tunara" logger; for a record, handle calls render, which has the
// formatter build the text, adds time, level and source columns when details are on, and appends
// the chain of an attached error. The handler and console in use sit in one shared state behind a
// mutex: a second init_logging replaces the handler, and shutdown_logging detaches and flushes it.
// Uncaught errors are printed on that console, or on the shared one while logging is not set up.
constexpr std::string_view DEBUG_FORMAT = "%(threadName)s - %(message)s";
constexpr std::string_view DEFAULT_FORMAT = "%(message)s";
constexpr std::size_t LEVEL_COLUMN = 8;

// Both pointers are null before init_logging and after shutdown_logging; read or change them only
// under the mutex.
struct LoggingState {
    std::mutex mutex;
    std::shared_ptr<TunaraHandler> handler;
    std::shared_ptr<Console> console;
};

LoggingState& state() {
    // Never deleted, so the mutex and pointers stay usable when on_terminate or a late report runs
    // during static destruction.
    static auto* instance = new LoggingState;
    return *instance;
}

std::shared_ptr<Console> logging_console() {
    auto& current = state();
    std::lock_guard lock(current.mutex);
    // The pointer is copied under the lock, so the console outlives a shutdown_logging that runs
    // while the caller prints.
    return current.console ? current.console : shared_console();
}

std::string_view level_tag(int level) {
    switch (level) {
    case logging::DEBUG: return "[blue]";
    case logging::MATCH: return "[magenta]";
    case logging::INFO: return "[green]";
    case logging::WARNING: return "[yellow]";
    case logging::ERROR: return "[red]";
    case logging::CRITICAL: return "[bold red]";
    default: return "";
    }
}

// "[05:48:21]": the time of day as the locale writes it.
std::string time_column(double created) { return "[" + local_time(created, "%X") + "]"; }

struct ErrorLine {
    std::string type;
    std::string message;
};

// Adds the error and then, by recursion, the cause nested in it, so the outermost error comes
// first. Started on an empty list, it ends with at most 17 entries, which bounds the recursion on
// a very long chain.
void collect(const std::exception& error, std::vector<ErrorLine>& out) {
    out.push_back({error_type_name(error), error.what()});
    // std::throw_with_nested makes an object that is both the error and a nested_exception, hence
    // the cast.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (nested == nullptr || !nested->nested_ptr() || out.size() > 16) {
        return;
    }
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& cause) {
        collect(cause, out);
    } catch (...) {
        out.push_back({"UnknownError", "an error of an unknown kind"});
    }
}

std::vector<ErrorLine> error_chain(const std::exception_ptr& error) {
    std::vector<ErrorLine> out;
    if (!error) {
        return out;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        collect(caught, out);
    } catch (...) {
        out.push_back({"UnknownError", "an error of an unknown kind"});
    }
    return out;
}

std::vector<Text> report_text(const std::vector<ErrorLine>& chain) {
    std::vector<Text> lines;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        Text line;
        if (i > 0) {
            line.append("Caused by: ", "error.message");
        }
        line.append(chain[i].type, "error.type");
        line.append(": " + chain[i].message, "error.message");
        // A message with line breaks becomes several lines, since the result holds one Text for
        // each printed line.
        for (Text& part : line.split_lines()) {
            lines.push_back(std::move(part));
        }
    }
    return lines;
}

void write_uncaught(const std::vector<ErrorLine>& chain) {
    std::vector<Text> lines = {Text("Uncaught error", "error.title")};
    for (Text& line : report_text(chain)) {
        lines.push_back(std::move(line));
    }
    logging_console()->print_lines(lines);
}

[[noreturn]] void on_terminate() noexcept {
    // std::terminate can also be reached with no error in flight, for instance by destroying a
    // joinable thread; that case ends in abort.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const ProcessExit& exit) {
            // _Exit runs no destructors and need not flush streams, so stdio is flushed by hand
            // first. A ProcessExit ends with its own status and prints no report.
            std::fflush(nullptr);
            std::_Exit(exit.status);
        } catch (...) {
            // Building or printing the report may itself throw, and an exception leaving this
            // noexcept function would call terminate again.
            try {
                write_uncaught(error_chain(current));
            } catch (...) {
                std::fputs("Uncaught error\n", stderr);
            }
        }
        std::fflush(nullptr);
        std::_Exit(1);
    }
    std::abort();
}

}  // namespace

TunaraFormatter::TunaraFormatter(std::string record_format) : format_(std::move(record_format)) {}

std::string TunaraFormatter::format(const LogRecord& record) const {
    std::string text(level_tag(record.levelno));
    // Only the record's text is escaped, so brackets in a message stay literal while the level tag
    // in front still works as markup.
    text += escape_markup(format_record(format_, record));
    return text;
}

TunaraHandler::TunaraHandler(std::shared_ptr<Console> console, int level, bool show_details)
    : LogHandler(level), console_(std::move(console)), show_details_(show_details) {}

Text TunaraHandler::render_message(const LogRecord& record, std::string_view text) const {
    Text message = record.markup.value_or(markup_) ? parse_markup(text) : Text(std::string(text));
    if (record.levelno != logging::INFO) {
        highlight_auto(message);
        highlight_words(message, keywords_.empty() ? DEFAULT_KEYWORDS() : keywords_,
                        "logging.keyword");
    }
    return message;
}

std::vector<Text> TunaraHandler::render(const LogRecord& record) const {
    std::vector<Text> body = render_message(record, formatter_.format(record)).split_lines();
    std::vector<Text> lines;
    if (!show_details_) {
        lines = std::move(body);
    } else {
        Text prefix;
        prefix.append(time_column(record.created), "logging.time");
        prefix.append(" ");
        std::string level = record.levelname;
        // Short names are filled up to 8, so "INFO" gets four blanks and messages line up; a
        // longer name is not cut.
        if (level.size() < LEVEL_COLUMN) {
            level.append(LEVEL_COLUMN - level.size(), ' ');
        }
        prefix.append(level, "logging.level." + ascii_lower(record.levelname));
        prefix.append(" ");
        const std::size_t indent = prefix.cell_length();

        Text first = prefix;
        first.append(body.front());
        if (!record.filename.empty()) {
            const std::string where = record.filename + ":" + std::to_string(record.lineno);
            const std::size_t width = static_cast<std::size_t>(std::max(console_->width(), 0));
            // With width 80, a first line that ends at cell 50 and a 12-cell location, 18 blanks
            // put the location flush right.
            const std::size_t used = first.cell_length();
            const std::size_t needed = cell_len(where);
            // Right-aligned at the edge when it fits, else right after the message.
            first.append(std::string(used + 1 + needed <= width ? width - used - needed : 1, ' '));
            first.append(where, "logging.path");
        }
        lines.push_back(std::move(first));
        for (std::size_t i = 1; i < body.size(); ++i) {
            Text line(std::string(indent, ' '));
            line.append(body[i]);
            lines.push_back(std::move(line));
        }
    }
    // Error lines come last and without indent, whether or not details are shown.
    if (record.exc_info) {
        for (Text& line : report_text(error_chain(record.exc_info))) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void TunaraHandler::handle(const LogRecord& record) {
    try {
        console_->print_lines(render(record));
    } catch (const std::exception&) {
        // A log line must never take the program down; show what we have.
        console_->write(record.msg + "\n");
    }
}

void TunaraHandler::flush() { console_->flush(); }

void init_logging(std::string_view log_level, const std::optional<std::string>& log_format) {
    init_logging(log_level, log_format, shared_console());
}

void init_logging(std::string_view log_level, const std::optional<std::string>& log_format,
                  std::shared_ptr<Console> console) {
    // An unknown level throws before anything has been changed, so an earlier setup stays in
    // force.
    const std::optional<int> level = level_from_name(log_level);
    if (!level) {
        throw std::invalid_argument("Unknown level: '" + std::string(log_level) + "'");
    }
    for (const auto& [name, quiet_level] : QUIET_LOGGERS()) {
        get_logger(name).set_level(quiet_level);
    }
    console->push_theme(THEME());
    add_level_name(logging::MATCH, "MATCH");

    auto handler = std::make_shared<TunaraHandler>(console, *level, *level == logging::DEBUG);
    std::string format(log_format ? std::string_view(*log_format)
                                  : *level == logging::DEBUG ? DEBUG_FORMAT : DEFAULT_FORMAT);
    handler->set_formatter(TunaraFormatter(std::move(format)));

    Logger& top = get_logger("tunara");
    top.set_level(*level);
    {
        auto& current = state();
        std::lock_guard lock(current.mutex);
        // Without this a second call would leave two handlers on the logger, and a record would be
        // printed twice.
        if (current.handler) {
            top.remove_handler(current.handler);
        }
        current.handler = handler;
        current.console = console;
    }
    top.add_handler(handler);

    // The terminate handler is installed once per process and stays after shutdown_logging, when
    // reports go to the shared console.
    static std::once_flag installed;
    std::call_once(installed, [] { std::set_terminate(on_terminate); });
}

void shutdown_logging() {
    auto& current = state();
    std::shared_ptr<TunaraHandler> handler;
    {
        // The handler is moved out under the lock but detached and flushed after it, so the mutex
        // is not held during console output. A second call finds no handler and only resets the
        // level.
        std::lock_guard lock(current.mutex);
        handler = std::move(current.handler);
        current.handler.reset();
        current.console.reset();
    }
    Logger& top = get_logger("tunara");
    if (handler) {
        top.remove_handler(handler);
        handler->flush();
    }
    top.set_level(logging::NOTSET);
}

// Prints the report and returns; ending the program is left to the caller.
void report_uncaught_error(const std::exception& error) {
    std::vector<ErrorLine> chain;
    collect(error, chain);
    write_uncaught(chain);
}

// The same lines as the uncaught report, without its title and styles; a null pointer gives no
// lines.
std::vector<std::string> error_report_lines(const std::exception_ptr& error) {
    std::vector<std::string> lines;
    for (const Text& line : report_text(error_chain(error))) {
        lines.push_back(line.plain);
    }
    return lines;
}

}  // namespace tunara

#pragma once
// Named loggers below "tunara" with numeric levels (MATCH 5 up to CRITICAL
// 50), printf-style messages ("%s", "%d") and record formats
// ("%(threadName)s - %(message)s").
//
//   static auto& log = tunara::get_logger("tunara.utils.config");
//   log.info("Saved errors to %s", path);

#include "tunara/base/thread_name.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tunara {

namespace logging {
inline constexpr int CRITICAL = 50;
inline constexpr int FATAL = 50;
inline constexpr int ERROR = 40;
inline constexpr int WARNING = 30;
inline constexpr int WARN = 30;
inline constexpr int INFO = 20;
inline constexpr int DEBUG = 10;
inline constexpr int MATCH = 5;
inline constexpr int NOTSET = 0;
}  // namespace logging

// The level names accepted by --log-level, in this order, with their numbers.
const std::vector<std::pair<std::string, int>>& NAME_TO_LEVEL();
// The reverse table, without the aliases FATAL and WARN.
const std::vector<std::pair<int, std::string>>& LEVEL_TO_NAME();
// The number of a level name; nullopt for an unknown name.
std::optional<int> level_from_name(std::string_view name);
// The name of a level number; "Level N" for a number without a name.
std::string level_name(int level);
// Gives a level number its name (init_logging registers MATCH this way).
void add_level_name(int level, std::string name);

// Loggers of the libraries the program drives, with the level that keeps
// their chatter out of the console. init_logging sets them; code that routes
// a library's own messages into logging logs them under these names.
const std::vector<std::pair<std::string, int>>& QUIET_LOGGERS();

// One argument of a printf-style message. %s of a bool prints True/False.
using LogArg = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

template <class T>
LogArg to_log_arg(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return LogArg(static_cast<bool>(value));
    } else if constexpr (std::is_floating_point_v<V>) {
        return LogArg(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        return LogArg(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<V>) {
        return LogArg(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
        return LogArg(value.string());
    } else if constexpr (std::is_base_of_v<std::exception, V>) {
        return LogArg(std::string(value.what()));
    } else if constexpr (std::is_constructible_v<std::string, const V&>) {
        return LogArg(std::string(value));
    } else {
        static_assert(sizeof(V) == 0, "unsupported log argument type");
    }
}

// Fills a printf-style format with its arguments ("%s", "%d", "%i", "%f",
// "%.2f", "%r", "%x", "%%", widths and flags). %s of a bool gives True/False,
// of a double its shortest exact form ("1.0", "0.1", "1e+16"); %d of a double
// drops the fraction. A format that does not fit its arguments is returned
// with the arguments appended, never an error.
std::string percent_format(std::string_view format, const std::vector<LogArg>& args);

// A message format together with the place in the source that logs it.
struct LogFormat {
    std::string_view text;
    std::source_location where;

    LogFormat(const char* text_, std::source_location where_ = std::source_location::current())
        : text(text_), where(where_) {}
    LogFormat(std::string_view text_, std::source_location where_ = std::source_location::current())
        : text(text_), where(where_) {}
    LogFormat(const std::string& text_,
              std::source_location where_ = std::source_location::current())
        : text(text_), where(where_) {}
};

struct LogRecord {
    std::string name;           // logger name
    int levelno = 0;
    std::string levelname;
    std::string msg;            // the format as given
    std::vector<LogArg> args;
    std::string pathname;       // source file as compiled
    std::string filename;       // its last component
    std::string module;         // filename without extension
    std::string funcName;
    int lineno = 0;
    double created = 0;         // seconds since the epoch
    std::string threadName;
    std::uint64_t thread = 0;
    int process = 0;
    std::exception_ptr exc_info;  // an error to report with the line
    std::optional<bool> markup;   // overrides the handler's markup setting

    // msg with args filled in.
    [[nodiscard]] std::string message() const;
};

// Fills a record format: %(name)s, %(levelname)s, %(levelno)d, %(message)s,
// %(asctime)s, %(created)f, %(msecs)d, %(relativeCreated)d, %(pathname)s,
// %(filename)s, %(module)s, %(funcName)s, %(lineno)d, %(thread)d,
// %(threadName)s, %(process)d, %(processName)s.
std::string format_record(std::string_view format, const LogRecord& record);

class LogHandler;
class Console;
class Text;

class Logger {
public:
    explicit Logger(std::string name);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }
    // The nearest existing ancestor in the dotted-name tree, up to the root.
    [[nodiscard]] Logger* parent() const;

    // The logger's own level (NOTSET: defer to the parent).
    void set_level(int level);
    [[nodiscard]] int level() const;
    // The first level set on the way up to the root, whose level is WARNING.
    [[nodiscard]] int effective_level() const;
    [[nodiscard]] bool is_enabled_for(int level) const;

    template <class... A>
    void log(int level, LogFormat format, A&&... args) {
        if (is_enabled_for(level)) {
            emit(level, format, {to_log_arg(std::forward<A>(args))...}, nullptr);
        }
    }
    template <class... A>
    void match(LogFormat format, A&&... args) {
        log(logging::MATCH, format, std::forward<A>(args)...);
    }
    template <class... A>
    void debug(LogFormat format, A&&... args) {
        log(logging::DEBUG, format, std::forward<A>(args)...);
    }
    template <class... A>
    void info(LogFormat format, A&&... args) {
        log(logging::INFO, format, std::forward<A>(args)...);
    }
    template <class... A>
    void warning(LogFormat format, A&&... args) {
        log(logging::WARNING, format, std::forward<A>(args)...);
    }
    template <class... A>
    void error(LogFormat format, A&&... args) {
        log(logging::ERROR, format, std::forward<A>(args)...);
    }
    template <class... A>
    void critical(LogFormat format, A&&... args) {
        log(logging::CRITICAL, format, std::forward<A>(args)...);
    }
    // Logs at ERROR together with the report of an error.
    template <class... A>
    void exception(std::exception_ptr error, LogFormat format, A&&... args) {
        if (is_enabled_for(logging::ERROR)) {
            emit(logging::ERROR, format, {to_log_arg(std::forward<A>(args))...}, error);
        }
    }

    // Hands a finished record to the handlers of this logger and its
    // ancestors (no level test at the loggers, only at the handlers). With no
    // handler anywhere, warnings and above go to standard error as they are.
    void handle(const LogRecord& record) const;

    void add_handler(std::shared_ptr<LogHandler> handler);
    void remove_handler(const std::shared_ptr<LogHandler>& handler);
    [[nodiscard]] std::vector<std::shared_ptr<LogHandler>> handlers() const;
    // Whether records go on to the parent's handlers (default true).
    void set_propagate(bool propagate);
    [[nodiscard]] bool propagate() const;

private:
    friend Logger& get_logger(std::string_view name);

    void emit(int level, const LogFormat& format, std::vector<LogArg> args,
              std::exception_ptr error) const;

    std::string name_;
    std::atomic<int> level_{logging::NOTSET};
    std::atomic<Logger*> parent_{nullptr};
    std::atomic<bool> propagate_{true};
    mutable std::mutex handlers_mutex_;
    std::vector<std::shared_ptr<LogHandler>> handlers_;
};

// The logger of that dotted name ("tunara.download.downloader"); the same
// object on every call. "" and "root" name the root. Thread-safe.
Logger& get_logger(std::string_view name);

// Receives the records of a logger it is attached to.
class LogHandler {
public:
    explicit LogHandler(int level = logging::NOTSET) : level_(level) {}
    virtual ~LogHandler() = default;

    void set_level(int level) { level_ = level; }
    [[nodiscard]] int level() const { return level_; }

    virtual void handle(const LogRecord& record) = 0;
    virtual void flush() {}

private:
    std::atomic<int> level_;
};

// Turns a record into console markup: the record format filled in, every
// markup sequence in it escaped, and the colour tag of the level in front
// ("[green]" for INFO; none for a level without its own colour).
class TunaraFormatter {
public:
    explicit TunaraFormatter(std::string record_format = "%(message)s");

    [[nodiscard]] const std::string& record_format() const { return format_; }
    [[nodiscard]] std::string format(const LogRecord& record) const;

private:
    std::string format_;
};

// The console handler. With details on (log level DEBUG) every line shows
// "[time]", the level name and "file.cpp:line"; otherwise the message alone.
// Records that carry an error are followed by the report of that error.
class TunaraHandler : public LogHandler {
public:
    TunaraHandler(std::shared_ptr<Console> console, int level, bool show_details);

    void set_formatter(TunaraFormatter formatter) { formatter_ = std::move(formatter); }
    [[nodiscard]] const TunaraFormatter& formatter() const { return formatter_; }
    void set_markup(bool markup) { markup_ = markup; }
    // Words styled as log keywords; empty means DEFAULT_KEYWORDS.
    void set_keywords(std::vector<std::string> keywords) { keywords_ = std::move(keywords); }
    [[nodiscard]] const std::shared_ptr<Console>& console() const { return console_; }

    // The formatted text of a record as a styled line: markup parsed (unless
    // the record turns it off) and, for every level but INFO, highlighted.
    [[nodiscard]] Text render_message(const LogRecord& record, std::string_view text) const;
    // Every console line of one record, laid out.
    [[nodiscard]] std::vector<Text> render(const LogRecord& record) const;

    void handle(const LogRecord& record) override;
    void flush() override;

private:
    std::shared_ptr<Console> console_;
    bool show_details_ = false;
    bool markup_ = true;
    std::vector<std::string> keywords_;
    TunaraFormatter formatter_;
};

// Starts logging: quiets library loggers, pushes the theme, attaches one
// TunaraHandler to "tunara" with the level and record format, and installs
// the report of uncaught errors. An unknown level name fails with
// std::invalid_argument ("Unknown level: 'XYZ'"). Calling it again replaces
// the handler.
void init_logging(std::string_view log_level, const std::optional<std::string>& log_format);
// The same on a console of the caller's choice (tests capture output so).
void init_logging(std::string_view log_level, const std::optional<std::string>& log_format,
                  std::shared_ptr<Console> console);

// Detaches the handler and flushes; later records fall back to the default
// (warnings and above as plain lines on standard error).
void shutdown_logging();

// The formatted report of an error that nobody caught: a header line, then
// "<TypeName>: <message>" and any errors it was caused by, in red on the
// logging console.
void report_uncaught_error(const std::exception& error);

// The report lines of an error: "<TypeName>: <message>", then one line per
// nested cause.
std::vector<std::string> error_report_lines(const std::exception_ptr& error);

}  // namespace tunara

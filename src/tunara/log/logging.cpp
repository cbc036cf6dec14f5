// Levels and the tree of named loggers.

#include "tunara/log/logging.hpp"

#include <chrono>
#include <map>
#include <thread>

#include "tunara/errors.hpp"
#include "tunara/term/console.hpp"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tunara {
namespace {

// --- Level names ------------------------------------------------------------

struct LevelNames {
    std::mutex mutex;
    std::map<int, std::string> names = {
        {logging::CRITICAL, "CRITICAL"}, {logging::ERROR, "ERROR"}, {logging::WARNING, "WARNING"},
        {logging::INFO, "INFO"},         {logging::DEBUG, "DEBUG"}, {logging::NOTSET, "NOTSET"},
    };
};

LevelNames& level_names() {
    static auto* names = new LevelNames;
    return *names;
}

int process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// --- The logger tree --------------------------------------------------------

Logger& root_logger() {
    static Logger* root = [] {
        auto* logger = new Logger("root");
        logger->set_level(logging::WARNING);
        return logger;
    }();
    return *root;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

Registry& registry() {
    // Never destroyed: loggers are referenced from statics everywhere.
    static auto* instance = new Registry;
    return *instance;
}

// The bare function name out of a compiler's full signature
// ("void tunara::Downloader::run(int) const" -> "run").
std::string bare_function_name(std::string_view signature) {
    if (auto with = signature.find(" [with "); with != std::string_view::npos) {
        signature = signature.substr(0, with);
    }
    for (std::string_view suffix : {" const", " noexcept", " &&", " &", " volatile"}) {
        while (signature.ends_with(suffix)) {
            signature.remove_suffix(suffix.size());
        }
    }
    if (signature.ends_with(')')) {
        int depth = 0;
        for (std::size_t i = signature.size(); i-- > 0;) {
            if (signature[i] == ')') ++depth;
            if (signature[i] == '(' && --depth == 0) {
                signature = signature.substr(0, i);
                break;
            }
        }
    }
    if (auto colons = signature.rfind("::"); colons != std::string_view::npos) {
        signature = signature.substr(colons + 2);
    }
    if (auto space = signature.rfind(' '); space != std::string_view::npos) {
        signature = signature.substr(space + 1);
    }
    return std::string(signature);
}

void last_resort(const LogRecord& record) {
    if (record.levelno < logging::WARNING) {
        return;
    }
    std::string text = record.message() + "\n";
    if (record.exc_info) {
        for (const std::string& line : error_report_lines(record.exc_info)) {
            text += line + "\n";
        }
    }
    auto console = shared_console();
    Text plain(std::move(text));
    // Rendered without styles, but still stripped of control characters.
    console->write(console->render(plain));
}

}  // namespace

const std::vector<std::pair<std::string, int>>& NAME_TO_LEVEL() {
    static const std::vector<std::pair<std::string, int>> table = {
        {"CRITICAL", logging::CRITICAL}, {"FATAL", logging::FATAL}, {"ERROR", logging::ERROR},
        {"WARN", logging::WARN},         {"WARNING", logging::WARNING}, {"INFO", logging::INFO},
        {"MATCH", logging::MATCH},       {"DEBUG", logging::DEBUG}, {"NOTSET", logging::NOTSET},
    };
    return table;
}

const std::vector<std::pair<int, std::string>>& LEVEL_TO_NAME() {
    static const std::vector<std::pair<int, std::string>> table = {
        {logging::CRITICAL, "CRITICAL"}, {logging::ERROR, "ERROR"}, {logging::WARNING, "WARNING"},
        {logging::INFO, "INFO"},         {logging::MATCH, "MATCH"}, {logging::DEBUG, "DEBUG"},
        {logging::NOTSET, "NOTSET"},
    };
    return table;
}

std::optional<int> level_from_name(std::string_view name) {
    for (const auto& [level_name_, number] : NAME_TO_LEVEL()) {
        if (level_name_ == name) {
            return number;
        }
    }
    return std::nullopt;
}

std::string level_name(int level) {
    auto& names = level_names();
    std::lock_guard lock(names.mutex);
    if (auto found = names.names.find(level); found != names.names.end()) {
        return found->second;
    }
    return "Level " + std::to_string(level);
}

void add_level_name(int level, std::string name) {
    auto& names = level_names();
    std::lock_guard lock(names.mutex);
    names.names[level] = std::move(name);
}

const std::vector<std::pair<std::string, int>>& QUIET_LOGGERS() {
    static const std::vector<std::pair<std::string, int>> table = {
        {"curl", logging::WARNING},     // the HTTP client and its connection pool
        {"asio", logging::WARNING},     // the event loop
        {"libxml2", logging::WARNING},  // the HTML parser
        {"yt-dlp", logging::ERROR},     // the YouTube search client
    };
    return table;
}

Logger::Logger(std::string name) : name_(std::move(name)) {}

Logger* Logger::parent() const {
    Logger* parent = parent_.load(std::memory_order_acquire);
    if (parent == nullptr && this != &root_logger()) {
        return &root_logger();
    }
    return parent;
}

void Logger::set_level(int level) { level_.store(level, std::memory_order_relaxed); }

int Logger::level() const { return level_.load(std::memory_order_relaxed); }

int Logger::effective_level() const {
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent()) {
        if (const int level = logger->level(); level != logging::NOTSET) {
            return level;
        }
    }
    return logging::NOTSET;
}

bool Logger::is_enabled_for(int level) const { return level >= effective_level(); }

void Logger::add_handler(std::shared_ptr<LogHandler> handler) {
    std::lock_guard lock(handlers_mutex_);
    handlers_.push_back(std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<LogHandler>& handler) {
    std::lock_guard lock(handlers_mutex_);
    std::erase(handlers_, handler);
}

std::vector<std::shared_ptr<LogHandler>> Logger::handlers() const {
    std::lock_guard lock(handlers_mutex_);
    return handlers_;
}

void Logger::set_propagate(bool propagate) { propagate_.store(propagate); }

bool Logger::propagate() const { return propagate_.load(); }

void Logger::handle(const LogRecord& record) const {
    bool found = false;
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent()) {
        for (const auto& handler : logger->handlers()) {
            found = true;
            if (record.levelno >= handler->level()) {
                handler->handle(record);
            }
        }
        if (!logger->propagate()) {
            break;
        }
    }
    if (!found) {
        last_resort(record);
    }
}

void Logger::emit(int level, const LogFormat& format, std::vector<LogArg> args,
                  std::exception_ptr error) const {
    LogRecord record;
    record.name = name_;
    record.levelno = level;
    record.levelname = level_name(level);
    record.msg = std::string(format.text);
    record.args = std::move(args);
    record.pathname = format.where.file_name();
    const std::string_view path(record.pathname);
    const std::size_t slash = path.find_last_of("/\\");
    record.filename = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const std::size_t dot = record.filename.rfind('.');
    record.module = record.filename.substr(0, dot);
    record.funcName = bare_function_name(format.where.function_name());
    record.lineno = static_cast<int>(format.where.line());
    record.created = std::chrono::duration<double>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    record.threadName = thread_name();
    record.thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    record.process = process_id();
    record.exc_info = std::move(error);
    handle(record);
}

Logger& get_logger(std::string_view name) {
    if (name.empty() || name == "root") {
        return root_logger();
    }
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.loggers.find(name); found != reg.loggers.end()) {
        return *found->second;
    }
    auto logger = std::make_unique<Logger>(std::string(name));
    Logger* created = logger.get();

    // The nearest ancestor that exists already.
    Logger* parent = &root_logger();
    for (std::string_view prefix = name;;) {
        const std::size_t dot = prefix.rfind('.');
        if (dot == std::string_view::npos) {
            break;
        }
        prefix = prefix.substr(0, dot);
        if (auto found = reg.loggers.find(prefix); found != reg.loggers.end()) {
            parent = found->second.get();
            break;
        }
    }
    created->parent_.store(parent, std::memory_order_release);

    // Existing descendants whose parent sits above the new logger now hang
    // below it.
    const std::string child_prefix = std::string(name) + ".";
    for (auto it = reg.loggers.lower_bound(child_prefix);
         it != reg.loggers.end() && it->first.starts_with(child_prefix); ++it) {
        Logger* current = it->second->parent();
        if (current == &root_logger() || current->name().size() < name.size()) {
            it->second->parent_.store(created, std::memory_order_release);
        }
    }
    reg.loggers.emplace(std::string(name), std::move(logger));
    return *created;
}

}  // namespace tunara

/*
 * Attaches a handler to the named logger on construction and takes it off again on destruction.
 * The handler stores every record twice, as the bare message and behind its level name, under one
 * mutex; readers get copies made under that mutex, so they may look while other threads log.
 */
#include "support/log_capture.hpp"

namespace tunara::test {

class LogCapture::Handler : public LogHandler {
public:
    void handle(const LogRecord& record) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(record.message());
        lines_.push_back(record.levelname + ": " + messages_.back());
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> lines_;
};

LogCapture::LogCapture(std::string logger_name, std::optional<int> level)
    : logger_name_(std::move(logger_name)), handler_(std::make_shared<Handler>()) {
    Logger& logger = get_logger(logger_name_);
    if (level) {
        old_level_ = logger.level();
        logger.set_level(*level);
    }
    logger.add_handler(handler_);
}

LogCapture::~LogCapture() {
    Logger& logger = get_logger(logger_name_);
    logger.remove_handler(handler_);
    // Filled only when the constructor was given a level; otherwise the logger's level is left
    // alone.
    if (old_level_) logger.set_level(*old_level_);
}

std::vector<std::string> LogCapture::messages() const { return handler_->messages(); }
std::vector<std::string> LogCapture::lines() const { return handler_->lines(); }

}  // namespace tunara::test

#pragma once
// Collects what one logger (and the loggers below it) emits while the
// capture lives; detached again when it goes. Safe to log into from several
// threads.
//
//   LogCapture log("tunara.utils.formatter");
//   ...;
//   EXPECT_THAT(log.messages(), ElementsAre("..."));
//   EXPECT_THAT(log.lines(), Contains("WARNING: ..."));

#include "tunara/log/logging.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tunara::test {

class LogCapture {
public:
    // With a level, the logger is set to it for the capture's life (and put
    // back afterwards), so that records below its usual level are seen too.
    explicit LogCapture(std::string logger_name = "tunara", std::optional<int> level = std::nullopt);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The formatted messages, in the order logged.
    [[nodiscard]] std::vector<std::string> messages() const;
    // "LEVELNAME: message" per record, in the order logged.
    [[nodiscard]] std::vector<std::string> lines() const;

private:
    class Handler;
    std::string logger_name_;
    std::shared_ptr<Handler> handler_;
    std::optional<int> old_level_;
};

}  // namespace tunara::test

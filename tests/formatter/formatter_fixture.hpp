#pragma once
// The warnings the formatter logs; with it come the songs of the suites.

#include "support/log_capture.hpp"
#include "support/songs.hpp"
#include "tunara/log/logging.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunara::test {

// Collects what the formatter logs during one test.
class FormatterTest : public ::testing::Test {
protected:
    std::vector<std::string> warnings() const { return log_.messages(); }

    LogCapture log_{"tunara.utils.formatter"};
};

}  // namespace tunara::test

#pragma once
// Running the program under the function-level profiler (--profile).

#include <filesystem>
#include <functional>

namespace tunara {

// Runs body under the sampling profiler. When body returns normally, writes
// the statistics to report (replacing an earlier file), one line per
// function, sorted by the time spent inside the function itself. When body
// throws, no report is written and the error passes on.
void run_profiled(const std::filesystem::path& report, const std::function<void()>& body);

// Whether this build carries the profiler.
[[nodiscard]] bool profiler_available();

}  // namespace tunara

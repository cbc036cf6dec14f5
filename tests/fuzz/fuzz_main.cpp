// The libFuzzer program of one target, named by TUNARA_FUZZ_TARGET when it
// is compiled.
#include "fuzz_targets.hpp"

#include "tunara/log/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Log lines are made, so that their formatting meets the input too, and
// dropped, so that the fuzzer's own output stays readable.
class DroppingHandler final : public tunara::LogHandler {
public:
    void handle(const tunara::LogRecord& record) override { (void)record.message(); }
};

const tunara::FuzzTarget& target() {
    static const tunara::FuzzTarget* found = tunara::find_fuzz_target(TUNARA_FUZZ_TARGET);
    if (found == nullptr) {
        std::fprintf(stderr, "No fuzz target is named %s.\n", TUNARA_FUZZ_TARGET);
        std::abort();
    }
    return *found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& root = tunara::get_logger("tunara");
    root.set_level(tunara::logging::DEBUG);
    root.add_handler(std::make_shared<DroppingHandler>());
    (void)target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return target().run(data, size);
}

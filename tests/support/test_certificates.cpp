/*
 * Runs the certificate script into a static temporary folder on the first call and gives later
 * callers the same recorded paths.
 */
#include "support/test_certificates.hpp"

#include <mutex>
#include <stdexcept>

#include "support/run_program.hpp"
#include "support/temp_home.hpp"

namespace tunara::test {

const TestCertificates& test_certificates() {
    static TempDir folder;
    static TestCertificates made;
    static std::once_flag once;
    // An exception leaves the flag unset, so the next call runs the script again.
    std::call_once(once, [] {
        const ProgramResult result =
            run_program(TUNARA_TEST_CERTIFICATES_SCRIPT, {folder.path().string()});
        if (result.status != 0) {
            throw std::runtime_error("scripts/test-certificates failed: " + result.err);
        }
        made = {.authority = folder.path() / "ca.pem",
                .server = {.certificate = folder.path() / "server.pem",
                           .key = folder.path() / "server.key"}};
    });
    return made;
}

}  // namespace tunara::test

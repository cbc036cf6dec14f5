// Part of the ffmpeg unit (ffmpeg.hpp).
// The table of downloadable builds: built in, or replaced by a file.
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include "tunara/base/text.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/media/ffmpeg/detail/ffmpeg_builds.hpp"

#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tunara {
namespace {

constexpr std::string_view BUILDS_VARIABLE = "TUNARA_FFMPEG_BUILDS";

// 64 hex digits are the 32 bytes of a SHA-256 digest. An empty text fails this test, so the caller
// lets it through separately.
bool is_checksum(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

FFmpegBuilds parse_ffmpeg_builds(std::string_view json_text, std::string_view source) {
    // Builds the exception and leaves the throw to the caller, so each failing check visibly ends
    // the function. The first bad entry rejects the whole table, even when it belongs to another
    // system.
    const auto fail = [&](const std::string& why) {
        return FFmpegError("Cannot read the table of ffmpeg builds " + std::string(source) + ": " +
                           why +
                           ". It maps each system to its machines, and each machine to an object "
                           "with a \"location\" and a \"sha256\" checksum (64 hex digits, or "
                           "empty when none is known).");
    };
    const auto table = parse_outside_json_or_discarded<nlohmann::json>(json_text);
    // Comes before the object test, which a discarded value would fail as well, with a less
    // fitting message.
    if (table.is_discarded()) throw fail("it is not valid JSON");
    if (!table.is_object()) throw fail("it is not a JSON object");
    FFmpegBuilds builds;
    for (const auto& [system, machines] : table.items()) {
        if (!machines.is_object()) throw fail("the entry of " + system + " is not an object");
        for (const auto& [machine, entry] : machines.items()) {
            const std::string name = system + " " + machine;
            const auto location = entry.is_object() ? entry.find("location") : entry.end();
            const auto sha256 = entry.is_object() ? entry.find("sha256") : entry.end();
            // The order matters: location may be dereferenced only once it is known to differ from
            // end().
            if (!entry.is_object() || location == entry.end() || !location->is_string() ||
                location->get<std::string>().empty()) {
                throw fail("the build for " + name + " has no \"location\"");
            }
            std::string checksum;
            // A missing or null checksum becomes an empty one and the build stays in the table.
            // download_ffmpeg can then say that no checksum is known, rather than that there is no
            // build.
            if (sha256 != entry.end() && !sha256->is_null()) {
                if (!sha256->is_string()) throw fail("the checksum of " + name + " is not a text");
                // Lower-cased because download_ffmpeg compares it as text with the output of
                // sha256_hex.
                checksum = ascii_lower(sha256->get<std::string>());
                if (!checksum.empty() && !is_checksum(checksum)) {
                    throw fail("the checksum of " + name + " is not 64 hex digits");
                }
            }
            // Keys are lower-cased to meet those from platform_names. "Linux" and "linux"
            // therefore share one entry, and if both list the same machine, the one visited later
            // replaces the earlier.
            builds[ascii_lower(system)][ascii_lower(machine)] = {location->get<std::string>(),
                                                                 checksum};
        }
    }
    return builds;
}

FFmpegBuilds FFMPEG_URLS() {
    // getenv needs a null-terminated name, which a string_view does not promise, hence the
    // temporary string.
    const char* file = std::getenv(std::string(BUILDS_VARIABLE).c_str());
    // A variable set to nothing counts as unset.
    if (file == nullptr || *file == '\0') {
        // The built-in table goes through the same parser and checks as a file, and is parsed anew
        // on each call.
        return parse_ffmpeg_builds(detail::BUILT_IN_FFMPEG_BUILDS, "built into this program");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // Streaming a buffer that yields no characters sets the fail bit, so an empty file ends here
    // as well and never reaches the JSON parser.
    if (!in || !(text << in.rdbuf())) {
        throw FFmpegError("Cannot read the table of ffmpeg builds " + std::string(file) + " (" +
                          std::string(BUILDS_VARIABLE) + "): " + std::strerror(errno) +
                          ". Name an existing JSON file, or unset the variable.");
    }
    return parse_ffmpeg_builds(text.str(), file);
}

std::string ffmpeg_build_url(const FFmpegBuild& build) {
    // Any "://" in the location marks it as a complete URL. One like "ffmpeg-4.4-linux-x86_64" has
    // none and is resolved against the endpoint.
    if (build.location.find("://") != std::string::npos) return build.location;
    return endpoint_url(Endpoint::ffmpeg_builds, build.location);
}

// Lower-cases what uname reports, so "Linux" becomes "linux". If uname fails, both names are empty
// and no exception is thrown.
std::pair<std::string, std::string> platform_names() {
    utsname names{};
    if (::uname(&names) != 0) return {};
    return {ascii_lower(names.sysname), ascii_lower(names.machine)};
}

}  // namespace tunara

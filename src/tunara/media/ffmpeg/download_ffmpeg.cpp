// Part of the ffmpeg unit (ffmpeg.hpp).
// Fetching the program's own copy of ffmpeg.
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/text.hpp"
#include "tunara/net/http.hpp"

#include <openssl/evp.h>

namespace tunara {
namespace {

// Connecting and every wait for data; the whole download of a program of
// tens of megabytes may take longer on a slow line.
constexpr std::chrono::seconds DOWNLOAD_STALL_TIMEOUT{10};

// Completes messages that end in "Instead, " or "Try again later, or ", which is why it starts in
// lower case and carries the closing full stop.
constexpr std::string_view INSTEAD =
    "install ffmpeg with your system's package manager, or pass `--ffmpeg /path/to/ffmpeg` to "
    "use one you have.";

// One-shot digest of the whole text. OpenSSL sets length to 32 for SHA-256, so the result has 64
// characters.
std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw FFmpegError("Cannot compute the checksum of the downloaded ffmpeg program.");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // High half of the byte first, then the low half: 0xAF becomes "af". The digits are lower
    // case, the form in which parse_ffmpeg_builds stores the expected checksum.
    for (unsigned int i = 0; i < length; ++i) {
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace

std::filesystem::path download_ffmpeg() {
    const auto [system, machine] = platform_names();
    const FFmpegBuilds builds = FFMPEG_URLS();
    const auto machines = builds.find(system);
    // Both levels of the table are tested here, so the at() below cannot throw. The pair of empty
    // names that platform_names gives when uname fails is looked up like any other.
    if (machines == builds.end() || !machines->second.contains(machine)) {
        throw FFmpegError("FFmpeg binary is not available for your system.");
    }
    // Refers into the local table builds, which has to outlive every use of build below.
    const FFmpegBuild& build = machines->second.at(machine);
    if (build.sha256.empty()) {
        // Running a program nobody vouched for is worse than having none.
        throw FFmpegError("No checksum is known for the ffmpeg build of this system (" + system +
                          " " + machine + "), so it is not downloaded. Instead, " +
                          std::string(INSTEAD));
    }

    const std::string url = ffmpeg_build_url(build);
    const HttpResponse response = http_request({.url = url,
                                                .timeout = std::chrono::milliseconds(0),
                                                .stall_timeout = DOWNLOAD_STALL_TIMEOUT,
                                                .follow_redirects = true});
    // Tested before the checksum, so that an error page is reported by its status and not as a
    // mismatch.
    if (!response.ok()) {
        throw FFmpegError("Downloading ffmpeg from " + url + " failed with status " +
                          std::to_string(response.status) + ". Try again later, or " +
                          std::string(INSTEAD));
    }
    const std::string checksum = sha256_hex(response.body);
    // A plain text comparison is enough because both sides are lower-case hex.
    if (checksum != build.sha256) {
        throw FFmpegError("The ffmpeg program downloaded from " + url +
                          " does not match its expected checksum (expected " + build.sha256 +
                          ", got " + checksum + "), so it was not installed. Try again later, or " +
                          std::string(INSTEAD));
    }

    const std::filesystem::path target = local_ffmpeg_path();
    // Writes the same bytes in memory that were hashed above; nothing is fetched or read again in
    // between.
    write_file_atomically(target, response.body);
#ifndef _WIN32
    // Adds the owner's execute bit and keeps the other permissions. Without it runnable() in
    // ffmpeg.cpp would turn the file down and is_ffmpeg_installed would not count it.
    std::filesystem::permissions(target, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
#endif
    return target;
}

}  // namespace tunara

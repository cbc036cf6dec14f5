/*
 * Picks the folder a client may fetch from and checks a requested path against it.
 * resolve_download_file looks at the raw text first, then resolves both the request and the
 * folder, so containment and extension are judged on real locations.
 */
#include "tunara/web/api/download_file.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/text.hpp"
#include "tunara/web/api/sessions.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace tunara {
namespace {

ApiRefusal invalid_path() {
    return {400, std::string(INVALID_DOWNLOAD_PATH)};
}

bool has_encoded_separator(std::string_view path) {
    // Lower-casing first lets one spelling catch both "%2F" and "%2f".
    const std::string lower = ascii_lower(path);
    for (const std::string_view escape : {"%2e", "%2f", "%5c", "%25"}) {
        if (lower.find(escape) != std::string::npos) return true;
    }
    return false;
}

// The path with every link resolved that exists, and the rest normalised.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    if (error) return std::nullopt;
    full = fs::weakly_canonical(full, error);
    if (error) return std::nullopt;
    return full;
}

}  // namespace

fs::path template_folder(std::string_view output) {
    // Without a "{" find gives npos, and substr then takes the whole template.
    std::string_view fixed = output.substr(0, output.find('{'));
    const std::size_t slash = fixed.rfind('/');
    if (slash == std::string_view::npos) return fs::current_path();
    fs::path folder = fs::absolute(fs::path(fixed.substr(0, slash + 1))).lexically_normal();
    // "/music/x-{title}" is cut to "/music/", whose file name is empty, so parent_path drops the
    // trailing slash and leaves "/music".
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder;
}

fs::path allowed_download_folder(std::string_view client_id,
                                 const DownloaderOptions& client_settings,
                                 bool web_use_output_dir) {
    return web_use_output_dir ? template_folder(client_settings.output) : session_folder(client_id);
}

ApiResult<fs::path> resolve_download_file(std::string_view requested,
                                          const fs::path& allowed_folder, std::string_view format) {
    if (requested.empty() || requested.find('\0') != std::string_view::npos ||
        has_encoded_separator(requested)) {
        return invalid_path();
    }
    const auto file = resolved(fs::path(requested));
    const auto folder = resolved(allowed_folder);
    // The extension is that of the resolved file: a link "a.mp3" to "b.txt" counts as ".txt".
    if (!file || !folder || !lies_inside(*folder, *file) ||
        file->extension().string() != "." + std::string(format)) {
        return invalid_path();
    }
    std::error_code error;
    // With the error code a failed status query gives false instead of throwing, and ends in the
    // same 500.
    if (!fs::is_regular_file(*file, error)) {
        return ApiRefusal{
            500, "There is no file " + file->string() + " to send. Download the song again."};
    }
    return *file;
}

}  // namespace tunara

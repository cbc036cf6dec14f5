// What a browser sends the web API: settings update bodies and the paths of
// file fetches.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/base/files.hpp"
#include "tunara/config/config.hpp"
#include "tunara/config/secrets.hpp"
#include "tunara/web/api/download_file.hpp"
#include "tunara/web/api/options_model.hpp"
#include "tunara/web/api/safe_arguments.hpp"
#include "tunara/web/api/sessions.hpp"
#include "tunara/web/api/settings_update.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace tunara {
namespace {

namespace fs = std::filesystem;

DownloaderOptions stored_settings(const fs::path& music) {
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.genius_token = "stored-genius-token";
    settings.proxy = "http://user:storedpassword@10.0.0.1:3128";
    settings.output = (music / "{artists} - {title}.{output-ext}").string();
    return settings;
}

void check_update(std::string_view body, const DownloaderOptions& current, bool output_dir) {
    const auto result = merge_settings_update(body, current, current, output_dir);
    const auto* merged = std::get_if<DownloaderOptions>(&result);
    if (merged == nullptr) {
        fuzz_check(std::get<ApiRefusal>(result).status == 422, "a refused update is no 422");
        return;
    }
    const SettingMap before = to_setting_map(current);
    const SettingMap after = to_setting_map(*merged);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string& key = before[i].first;
        if (is_withheld_key(key) || key == "load_config" || key == "m3u_output" ||
            key == "ignore_albums") {
            fuzz_check(after[i].second == before[i].second, "an update changed a withheld key");
        }
    }
    if (merged->extraction_args != current.extraction_args) {
        fuzz_check(!refuse_extraction_args(*merged->extraction_args),
                   "an update took extraction arguments outside the allowlist");
    }
    if (merged->ffmpeg_args != current.ffmpeg_args) {
        fuzz_check(!refuse_ffmpeg_args(*merged->ffmpeg_args),
                   "an update took ffmpeg arguments outside the allowlist");
    }
    const fs::path root = template_folder(current.output);
    if (output_dir && merged->output != current.output) {
        const fs::path folder = template_folder(merged->output);
        fuzz_check(folder == root || lies_inside(root, folder),
                   "an update took an output template that leaves the server's folder");
    }
    // Unless the body itself holds them, of course.
    const std::string answer = settings_answer(*merged).dump();
    for (const std::string_view secret : {"stored-genius-token", "storedpassword"}) {
        fuzz_check(
            body.find(secret) != std::string_view::npos || answer.find(secret) == std::string::npos,
            "an answer shows a stored secret");
    }
}

}  // namespace

// The first line is the path of a file fetch ("FOLDER" at its start for the
// client's folder), the rest a settings update
// body; the text as a whole is tried as arguments of both programs.
int fuzz_web_requests(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    const auto [path, body] = split_first_line(text);

    static const fs::path folder = [] {
        const fs::path session = fuzz_folder() / "web" / "sessions" / "tab1";
        fs::create_directories(session / "sub");
        fs::create_directories(session.parent_path() / "tab2");
        std::ofstream(session / "A - B.mp3") << "mine";
        std::ofstream(session.parent_path() / "tab2" / "C - D.mp3") << "not mine";
        std::error_code ignored;
        fs::create_symlink(session.parent_path() / "tab2", session / "other", ignored);
        return fs::canonical(session);
    }();
    // "FOLDER" at the start stands for the client's folder, which is made anew per run.
    std::string requested(path);
    if (requested.starts_with("FOLDER")) requested.replace(0, 6, folder.string());
    const auto file = resolve_download_file(requested, folder, "mp3");
    if (const auto* served = std::get_if<fs::path>(&file)) {
        fuzz_check(lies_inside(folder, *served) && served->extension() == ".mp3" &&
                       fs::canonical(*served) == *served,
                   "a file outside the client's folder would be served");
    }

    const DownloaderOptions current = stored_settings(folder);
    check_update(body, current, false);
    check_update(body, current, true);
    (void)refuse_extraction_args(text);
    (void)refuse_ffmpeg_args(text);
    (void)is_usable_client_id(path);
    return 0;
}

}  // namespace tunara

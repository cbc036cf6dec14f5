#include "tunara/console/actions.hpp"

#include "tunara/config/config.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/services/github/github.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

namespace tunara {
namespace {

// Whether a line read from the user says yes.
bool answered_yes(std::istream& in) {
    std::string answer;
    // At end of input answer stays empty, which counts as no; so does "yes", as only y or Y is
    // accepted.
    std::getline(in, answer);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y";
}

}  // namespace

void generate_config(std::istream& in, std::ostream& out) {
    const std::filesystem::path path = get_config_file();
    if (std::filesystem::exists(path)) {
        out << "Config file already exists. Overwrite? (y/N): " << std::flush;
        if (!answered_yes(in)) {
            out << "Exiting..." << std::endl;
            return;
        }
    }
    write_config_file(path, DEFAULT_CONFIG());
    out << "Config file generated at " << path.string() << std::endl;
}

void generate_config() { generate_config(std::cin, std::cout); }

void check_for_updates(std::ostream& out) { out << check_for_updates(REPO) << std::endl; }

void check_for_updates() { check_for_updates(std::cout); }

void download_ffmpeg(std::istream& in, std::ostream& out) {
    if (get_local_ffmpeg() || is_ffmpeg_installed()) {
        out << "FFmpeg is already installed. Do you want to overwrite it? (y/N): " << std::flush;
        if (!answered_yes(in)) return;
    } else {
        out << "Downloading FFmpeg..." << std::endl;
    }
    // This overload without arguments does the fetch; the path it returns is checked below to
    // choose the message.
    const std::filesystem::path path = download_ffmpeg();
    if (std::filesystem::is_regular_file(path)) {
        out << "FFmpeg successfully downloaded to " << std::filesystem::absolute(path).string()
            << std::endl;
    } else {
        out << "FFmpeg download failed" << std::endl;
    }
}

const std::vector<std::pair<std::string_view, Action>>& ACTIONS() {
    // Built on the first call; the keys are views of string literals, which live as long as the
    // program.
    static const std::vector<std::pair<std::string_view, Action>> table = {
        {"--generate-config", [] { generate_config(); }},
        {"--check-for-updates", [] { check_for_updates(); }},
        {"--download-ffmpeg", [] { download_ffmpeg(std::cin, std::cout); }},
    };
    return table;
}

}  // namespace tunara

#pragma once
// The folder of interface files the web server serves, chosen and filled at
// its start. The files live in the per-user web-ui folder (get_web_ui_path),
// under dist; they come from a GitHub folder link (--web-gui-repo, or the
// build's TUNARA_WEB_APP_URL) or, by default, from the interface bundled
// with this build, so that a build works offline. --web-gui-location serves
// a folder of one's own instead.
//
//   const std::filesystem::path folder = tunara::prepare_web_interface(web_settings);

#include "tunara/config/options.hpp"

#include <filesystem>
#include <string>

namespace tunara {

// Where the interface comes from when --web-gui-repo names no link.
struct WebInterfaceSource {
    std::string github_url{};                // a GitHub folder link; empty: the bundled folder
    std::filesystem::path bundled_folder{};  // holds dist/, the files to serve
};

// The build's source: TUNARA_WEB_APP_URL, and the bundled folder, found
// relative to the running program (PREFIX/bin/tunara reads
// PREFIX/share/tunara/web-ui, where the install puts it), else in the source
// tree the program was built from.
WebInterfaceSource default_web_interface_source();

// Fills and chooses the folder to serve, as an absolute path with links
// resolved, logging which one:
// - web_gui_location absent, and no web-ui/dist yet or force_update_gui:
//   "Updating web app from %s" and the source is copied into web-ui (a
//   GitHub folder by download_github_dir; the bundled dist replaces
//   web-ui/dist as a whole, only once it is copied completely); web-ui/dist
//   is served;
// - web_gui_location set: that folder, "Using custom web app location: %s";
// - otherwise (an empty web_gui_location included) the cached web-ui/dist.
// A GitHub rate limit keeps the cached files. Throws WebFilesError when the
// folder to serve does not exist afterwards or the bundled folder is
// missing, and the errors of download_github_dir.
std::filesystem::path prepare_web_interface(
    const WebOptions& options, const WebInterfaceSource& source = default_web_interface_source());

}  // namespace tunara

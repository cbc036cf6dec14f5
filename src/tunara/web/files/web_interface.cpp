/*
 * Decides which folder of interface files the web server serves and fills the per-user web-ui
 * folder when needed. prepare_web_interface takes a custom location, refills web-ui/dist from a
 * GitHub link or the bundled copy, or keeps the cached dist; whichever it picks passes through
 * served, which resolves the path and throws when the folder is missing. The bundled copy is
 * staged beside dist and renamed into place, with FolderGuard clearing the temporary folders.
 */
#include "tunara/web/files/web_interface.hpp"
#include "tunara/web/files/detail/web_app_build.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/partial_files.hpp"
#include "tunara/config/config.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/web/files/github_dir.hpp"

#include <system_error>

namespace tunara {
namespace fs = std::filesystem;
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.web.files");
    return logger;
}

// Removes a folder on every way out unless released.
class FolderGuard {
public:
    explicit FolderGuard(fs::path path) : path_(std::move(path)) {}
    ~FolderGuard() {
        // The error_code overload keeps file system errors from being thrown, since an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// Puts a copy of the bundled dist in place of `dist`. The copy is made
// beside it first, so a copy that fails leaves the previous files alone.
void copy_bundled(const fs::path& bundled, const fs::path& dist) {
    if (!fs::is_directory(bundled)) {
        throw WebFilesError(
            "The web interface bundled with this build is missing: " + bundled.string() +
            " does not exist. Reinstall tunara, or serve a folder of your own "
            "with --web-gui-location.");
    }
    // What a copy killed half-way left behind would otherwise stay for good.
    remove_stale_partial_folders(dist.parent_path());
    const fs::path staging = partial_path(dist);
    FolderGuard staged(staging);
    try {
        fs::copy(bundled, staging, fs::copy_options::recursive);
        // symlink_status does not follow links, so a dist that is a dangling link still counts as
        // present and is moved aside. A non-empty folder has to be moved as well, because rename
        // cannot replace one.
        if (fs::exists(fs::symlink_status(dist))) {
            const fs::path previous = partial_path(dist);
            fs::rename(dist, previous);
            FolderGuard old(previous);
            fs::rename(staging, dist);
        } else {
            fs::rename(staging, dist);
        }
        // The rename has used up the staging name, so the guard has nothing left to delete.
        staged.release();
    } catch (const fs::filesystem_error& error) {
        throw WebFilesError("Cannot copy the web interface from " + bundled.string() + " to " +
                            dist.string() + ": " + error.code().message() +
                            ". Check that the folder is writable.");
    }
}

fs::path served(const fs::path& folder) {
    // With an error code, canonical reports a missing folder without throwing, so that case and a
    // path naming a plain file both end in the WebFilesError below.
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error || !fs::is_directory(resolved)) {
        throw WebFilesError("The web interface folder " + fs::absolute(folder).string() +
                            " does not exist. Fetch the interface again with "
                            "--force-update-gui, or give a folder with --web-gui-location.");
    }
    return resolved;
}

}  // namespace

WebInterfaceSource default_web_interface_source() {
    WebInterfaceSource source{.github_url = std::string(detail::BUILT_IN_WEB_APP_URL)};
    if (const auto program = running_program_path()) {
        const fs::path installed =
            program->parent_path().parent_path() / "share" / "tunara" / "web-ui";
        if (fs::is_directory(installed)) {
            source.bundled_folder = installed;
            return source;
        }
    }
    source.bundled_folder = fs::path(detail::SOURCE_TREE_WEB_UI);
    return source;
}

fs::path prepare_web_interface(const WebOptions& options, const WebInterfaceSource& source) {
    const fs::path web_ui = get_web_ui_path();
    const fs::path dist = web_ui / "dist";
    if (!options.web_gui_location && (!fs::exists(dist) || options.force_update_gui)) {
        const std::string& link = options.web_gui_repo ? *options.web_gui_repo : source.github_url;
        // An empty --web-gui-repo also lands in the bundled branch, even when the build has a link
        // of its own.
        if (!link.empty()) {
            log().info("Updating web app from %s", link);
            download_github_dir(link, web_ui);
        } else {
            const fs::path bundled = source.bundled_folder / "dist";
            log().info("Updating web app from %s", bundled);
            copy_bundled(bundled, dist);
        }
        // A rate limit makes download_github_dir return normally, so this serves an older dist if
        // there is one and throws on a first start that got no files.
        return served(dist);
    }
    // An empty location has already skipped the refill above, force_update_gui or not, and falls
    // through to the cached dist.
    if (options.web_gui_location && !options.web_gui_location->empty()) {
        const fs::path location = served(*options.web_gui_location);
        log().info("Using custom web app location: %s", location);
        return location;
    }
    log().info("Using cached web app. To update use the `--force-update-gui` flag.");
    return served(dist);
}

}  // namespace tunara

/*
 * Copies a folder of a GitHub repository to disk through the contents API. create_github_url turns
 * a web link into the address of a listing; download_folder fetches that listing, writes its files
 * and calls itself for the folders in it. All calls of one download share the set of fetched
 * addresses and the same output folder. A rate limit is logged and ends the listing without an
 * exception, while other failed answers throw WebFilesError.
 */
#include "tunara/web/files/github_dir.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/services/github/github.hpp"

#include <set>
#include <vector>

namespace tunara {
namespace fs = std::filesystem;
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.web.files");
    return logger;
}

constexpr std::string_view RATE_LIMIT_DOCS =
    "https://docs.github.com/rest/overview/rate-limits-for-the-rest-api";
// Raw file links of the contents answers name this host; requests for them
// go to the configured raw base.
constexpr std::string_view RAW_HOST = "raw.githubusercontent.com";

// The bases under which a link is a GitHub web page: the real site and the
// one the endpoint table names (a mirror, a test's fake).
std::vector<std::string> web_bases() {
    std::vector<std::string> bases = {"https://github.com"};
    // The configured base is added only when it differs, so the real site is not tried twice.
    if (std::string configured = endpoint_url(Endpoint::github); configured != bases.front()) {
        bases.push_back(std::move(configured));
    }
    return bases;
}

bool is_repository_page(std::string_view url) {
    // An owner has 1 to 39 lower-case letters, digits and single inner
    // hyphens; the repository's name only letters and digits.
    static const Regex page(R"([a-z\d](?:[a-z\d]|-(?=[a-z\d])){0,38}/[a-zA-Z\d]+)");
    for (const std::string& base : web_bases()) {
        // The prefix test comes first: it guarantees that the link is longer than the base, so
        // substr cannot throw.
        if (url.starts_with(base + "/") && page.fullmatch(url.substr(base.size() + 1))) {
            return true;
        }
    }
    return false;
}

// The link of a repository's page as its API address.
std::string api_address(std::string_view page) {
    for (const std::string& base : web_bases()) {
        if (const auto at = page.find(base); at != std::string_view::npos) {
            return std::string(page.substr(0, at)) + endpoint_url(Endpoint::github_api) + "/repos" +
                   std::string(page.substr(at + base.size()));
        }
    }
    return std::string(page);
}

// Only links on the raw host are moved to the configured base; others, and links that do not
// parse, are used as they are.
std::string file_address(const std::string& download_url) {
    const auto parts = parse_url(download_url);
    return parts && parts->host == RAW_HOST ? rebase_url(Endpoint::github_raw, download_url)
                                            : download_url;
}

void make_folder(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is no error, so this can run again for every file.
    fs::create_directories(folder, error);
    if (error) {
        throw WebFilesError("Cannot create the folder " + folder.string() +
                            " for the web interface: " + error.message() +
                            ". Check that its parent folder is writable.");
    }
}

// A value that is no text reads as empty, which the callers treat as absent; a member of an
// unexpected type thus does not throw.
std::string text_of(const nlohmann::ordered_json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// `seen` holds the folder links fetched so far: a listing whose folder
// links lead back to itself must not recurse without end.
void download_folder(std::string_view url, const fs::path& output, std::set<std::string>& seen) {
    const std::string address = create_github_url(url);
    // The set holds API addresses, not links, so the same folder named through the real site and
    // through the configured base counts once.
    if (!seen.insert(address).second) return;
    const HttpResponse response = github_fetch(address);
    // A body that is not JSON gives a discarded value, neither object nor array, and so ends in
    // the exception below.
    const auto answer = parse_outside_json_or_discarded<nlohmann::ordered_json>(response.body);

    const std::string message = text_of(json_member(answer, "message"));
    // Looked at before the status, because a rate-limited answer would otherwise end in the
    // exception. Returning here leaves the files on disk as they are; in a nested call the outer
    // listing goes on with its next entry.
    if (message.find("rate limit") != std::string::npos) {
        log().error(
            "You have been rate limited by Github API attempting to update web client."
            "Proceeding with cached web client. Please try again later.See %s",
            std::string(RATE_LIMIT_DOCS));
        return;
    }
    nlohmann::ordered_json entries;
    // The API answers a link to a single file with one object instead of a list. It is wrapped in
    // a list so that the loop below handles both; push_back turns the null value into an array.
    if (response.status == 200 && answer.is_object() &&
        text_of(json_member(answer, "type")) == "file") {
        entries.push_back(answer);
    } else if (response.status == 200 && answer.is_array()) {
        entries = answer;
    } else {
        throw WebFilesError("GitHub cannot list the web interface folder " + std::string(url) +
                            " (status " + std::to_string(response.status) +
                            (message.empty() ? "" : ": " + message) +
                            "). Check that the link names a folder of a public repository.");
    }

    make_folder(output);
    // Taken after the folder exists, so links in its whole path are resolved and the targets below
    // compare against the real location.
    const fs::path root = fs::weakly_canonical(fs::absolute(output));
    for (const auto& entry : entries) {
        // The path counts from the repository's root, not from the listed folder: "dist/js/a.js"
        // lands in dist/js under the output folder.
        const std::string path = text_of(json_member(entry, "path"));
        if (path.empty()) continue;
        // Joining with an absolute path drops the root, and ".." can climb out of it; both show up
        // only in the resolved target, which is tested next.
        const fs::path target = fs::weakly_canonical(root / path);
        if (!lies_inside(root, target)) {
            log().debug("Skipping %s: it lies outside %s", path, root);
            continue;
        }
        make_folder(target.parent_path());
        const auto& download_url = json_member(entry, "download_url");
        // Files carry a download link; for folders the API gives null, and their web link leads to
        // the next listing.
        if (download_url.is_string()) {
            const std::string file_url = file_address(download_url.get<std::string>());
            const HttpResponse file = github_fetch(file_url);
            // Checked before writing, so an error page never replaces a file. Files written
            // earlier stay when this throws.
            if (file.status != 200) {
                throw WebFilesError("Cannot fetch the web interface file " + path + " from " +
                                    redact_url(file_url) + " (status " +
                                    std::to_string(file.status) + "). Try again later.");
            }
            write_file_atomically(target, file.body);
        } else if (const std::string folder = text_of(json_member(entry, "html_url"));
                   !folder.empty()) {
            // The output folder is passed on unchanged because the entries' paths already contain
            // the subfolders.
            download_folder(folder, output, seen);
        }
    }
}

}  // namespace

std::string create_github_url(std::string_view url) {
    // A bare repository link has no branch segment and would fail below anyway; testing it first
    // gives the more helpful message.
    if (is_repository_page(url)) {
        throw WebFilesError(
            "The given URL is a GitHub repo. Please use 'git clone' to download it.");
    }
    // The slash after the branch is required, so a link that ends in "/tree/main" is refused.
    static const Regex branch_segment("/(?:tree|blob)/([^/]+)/");
    const auto found = branch_segment.search(url);
    if (!found) {
        throw WebFilesError("The given url is not a valid GitHub url");
    }
    return api_address(url.substr(0, found->start())) + "/contents/" +
           std::string(url.substr(found->end())) + "?ref=" + found->group(1);
}

void download_github_dir(std::string_view url, const fs::path& output) {
    // The set starts empty for each download, so a later call fetches everything again.
    std::set<std::string> seen;
    download_folder(url, output, seen);
}

}  // namespace tunara

#pragma once
// Fetching a folder of a GitHub repository, the way the web server gets its
// interface files from a repository link such as
// https://github.com/OWNER/REPO/tree/BRANCH/dist. Requests go to the GitHub
// API and raw-file bases of the endpoint table (TUNARA_GITHUB_API_URL,
// TUNARA_GITHUB_RAW_URL), so links keep their real host names.
//
//   tunara::download_github_dir("https://github.com/tunara/web-ui/tree/master/dist",
//                               tunara::get_web_ui_path());   // writes web-ui/dist/...

#include "tunara/errors.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tunara {

// Interface files that cannot be had: a link that names no folder, an error
// answer of GitHub, a file that cannot be fetched or written, a folder to
// serve that is missing.
TUNARA_DECLARE_ERROR(WebFilesError);

// The contents request for the folder of a GitHub folder link: for
// https://github.com/OWNER/REPO/tree/BRANCH/PATH (or /blob/), the API base's
// /repos/OWNER/REPO/contents/PATH?ref=BRANCH. A branch name is taken up to
// its first "/". Fails with WebFilesError for the page of a whole
// repository, and for a link without "/tree/BRANCH/" or "/blob/BRANCH/".
std::string create_github_url(std::string_view url);

// Copies every file below the folder link into `output`, each under its
// path inside the repository (so .../tree/master/dist lands in output/dist),
// recursing into subfolders through their web links. Listing entries whose
// target would leave `output` once resolved are passed over. When GitHub
// answers that its rate limit is used up, the error line says so and nothing
// is written. Any other error answer, a file that cannot be fetched and a
// failed connection throw (WebFilesError, HttpError); files written until
// then stay, each one complete.
void download_github_dir(std::string_view url, const std::filesystem::path& output);

}  // namespace tunara

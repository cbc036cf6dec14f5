/*
 * Answers request paths from one folder on disk, with its index.html as the fallback. serve() asks
 * lookup() for the file and, on a 404, asks again for the root, then adds the caching headers to
 * whichever answer it holds. Content types come from one table per process, which fix_mime_types()
 * changes and content_type_for() reads, both under its mutex.
 */
#include "tunara/web/server/static_files.hpp"

#include "tunara/web/server/server.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace tunara {
namespace fs = std::filesystem;
namespace {

// Keys are lower case and keep their dot, the form content_type_for() looks up.
struct MimeTable {
    std::mutex mutex;
    std::map<std::string, std::string> types = {{".json", "application/json"},
                                                {".png", "image/png"},
                                                {".jpg", "image/jpeg"},
                                                {".jpeg", "image/jpeg"},
                                                {".gif", "image/gif"},
                                                {".ico", "image/x-icon"},
                                                {".webp", "image/webp"},
                                                {".woff", "font/woff"},
                                                {".woff2", "font/woff2"},
                                                {".ttf", "font/ttf"},
                                                {".txt", "text/plain"},
                                                {".map", "application/json"},
                                                {".webmanifest", "application/manifest+json"},
                                                {".mp3", "audio/mpeg"},
                                                {".flac", "audio/flac"},
                                                {".ogg", "audio/ogg"},
                                                {".opus", "audio/ogg"},
                                                {".m4a", "audio/mp4"},
                                                {".wav", "audio/wav"},
                                                {".js", "text/javascript"},
                                                {".css", "text/css"},
                                                {".svg", "image/svg+xml"},
                                                {".html", "text/html"}};
};

// Built on the first call, which C++ makes safe even when several threads arrive together.
MimeTable& mime_table() {
    static MimeTable table;
    return table;
}

// A header the response already carries keeps its value.
void add_no_cache_headers(WebResponse& response) {
    if (!response.has_header("Cache-Control")) {
        response.headers.emplace_back("Cache-Control",
                                      "max-age=0, no-cache, no-store, , must-revalidate");
    }
    if (!response.has_header("Pragma")) response.headers.emplace_back("Pragma", "no-cache");
    if (!response.has_header("Expires")) response.headers.emplace_back("Expires", "0");
}

// Compares whole path components, not text: with the folder /a/dist, /a/dist/x.js is inside but
// /a/dist2/x.js is not, though its text starts the same. Both paths must be canonical, as links
// are not resolved here.
bool inside(const fs::path& folder, const fs::path& path) {
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return mismatch.first == folder.end();
}

}  // namespace

void fix_mime_types() {
    MimeTable& table = mime_table();
    const std::lock_guard lock(table.mutex);
    // Of the four, this one alone differs from the table's initial value.
    table.types[".js"] = "application/javascript";
    table.types[".css"] = "text/css";
    table.types[".svg"] = "image/svg+xml";
    table.types[".html"] = "text/html";
}

std::string content_type_for(const fs::path& file) {
    std::string extension = file.extension().string();
    // Cover.JPG is looked up as .jpg. The character is taken as unsigned because tolower is
    // undefined for negative values. A name without an extension gives an empty key, which the
    // table lacks.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    MimeTable& table = mime_table();
    const std::lock_guard lock(table.mutex);
    const auto found = table.types.find(extension);
    return found == table.types.end() ? "application/octet-stream" : found->second;
}

SPAStaticFiles::SPAStaticFiles(const fs::path& folder) {
    std::error_code error;
    // Resolves links and fails when the folder is missing; lookup() needs this form, as it
    // compares canonical targets with folder_.
    folder_ = fs::canonical(folder, error);
    if (error || !fs::is_directory(folder_)) {
        throw WebServerError("The web interface folder " + folder.string() +
                             " does not exist. Pass --web-gui-location with a folder that holds "
                             "the interface's index.html.");
    }
}

WebResponse SPAStaticFiles::lookup(std::string_view path) const {
    const WebResponse not_found = WebResponse::detail(404, "Not Found");
    // File system calls end a name at a NUL, so the path checked and the path opened could differ.
    if (path.find('\0') != std::string_view::npos) return not_found;
    // Drops the leading slash, since joining an absolute path would replace folder_ instead of
    // extending it: /css/a.css becomes css/a.css.
    fs::path relative = fs::path(std::string(path)).relative_path();
    // Tests whole components, so a name such as a..b still passes.
    for (const auto& part : relative) {
        if (part == "..") return not_found;
    }
    std::error_code error;
    // Links are followed, but what they lead to must stay in the folder.
    fs::path target = fs::weakly_canonical(folder_ / relative, error);
    if (error || !inside(folder_, target)) return not_found;
    // A folder without an index.html fails the next check and gives a 404, never a listing.
    if (fs::is_directory(target, error)) target /= "index.html";
    if (!fs::is_regular_file(target, error)) return not_found;
    std::ifstream in(target, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // A failed open sets no end-of-file flag, so a file that cannot be opened counts as missing.
    // An empty file still gets its 200, as only body notes that nothing was copied.
    if (!in && !in.eof()) return not_found;
    return WebResponse{.status = 200, .content_type = content_type_for(target), .body = body.str()};
}

WebResponse SPAStaticFiles::serve(std::string_view path) const {
    WebResponse response = lookup(path);
    // A page path such as /settings has no file and so gets index.html with status 200. If that is
    // missing too, the 404 stands.
    if (response.status == 404) {
        // The application routes the path itself.
        response = lookup("/");
    }
    add_no_cache_headers(response);
    return response;
}

}  // namespace tunara

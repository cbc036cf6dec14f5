#pragma once
// The interface's files: the content-type table and SPAStaticFiles, the
// file service of a single-page application.
//
//   fix_mime_types();                      // once, at start
//   SPAStaticFiles files("/home/u/.tunara/web-ui/dist");
//   WebResponse answer = files.serve("/settings");  // no such file: index.html
//
// Every answer carries the no-caching headers, so that a browser never keeps
// an interface older than the one on disk.

#include "tunara/web/server/web_types.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tunara {

// Registers the content types of .js, .css, .svg and .html in the
// process-wide table, over whatever was there.
void fix_mime_types();

// The content type of a file by its extension (case-insensitive);
// "application/octet-stream" for one the table does not know.
std::string content_type_for(const std::filesystem::path& file);

class SPAStaticFiles {
public:
    // The folder must exist: WebServerError naming it otherwise.
    explicit SPAStaticFiles(const std::filesystem::path& folder);

    // The answer for a decoded request path: the file, a folder's
    // index.html, or, for anything that is not there (or lies outside the
    // folder), the folder's own index.html.
    [[nodiscard]] WebResponse serve(std::string_view path) const;

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    [[nodiscard]] WebResponse lookup(std::string_view path) const;
    std::filesystem::path folder_;
};

}  // namespace tunara

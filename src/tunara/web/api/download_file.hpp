#pragma once
// Where a client may fetch files from (GET /api/download/file). The browser
// names the file by the path that the download route answered; the server
// hands out only files of that client's own folder, in the client's format.
//
//   resolve_download_file("/home/u/.tunara/web/sessions/tab1/A - B.mp3",
//                         session_folder("tab1"), "mp3")   -> that path
//   ... "/home/u/.tunara/web/sessions/tab1/../tab2/C - D.mp3"   -> 400 "Invalid download path."
//   ... "/etc/passwd", a link that leads out, "A - B.flac"        -> 400
//   ... "/home/u/.tunara/web/sessions/tab1/gone.mp3"              -> 500 (no such file)

#include "tunara/config/options.hpp"
#include "tunara/web/api/answers.hpp"

#include <filesystem>
#include <string_view>

namespace tunara {

// The folder that an output template's fixed part names: the text before
// its first "{" up to and including its last "/", absolute against the
// working folder and lexically normal. "/music/{artist}/{title}.{output-ext}"
// and "/music/x-{title}.{output-ext}" give "/music"; a template that starts
// with a variable ("{artists} - {title}.{output-ext}") the working folder.
std::filesystem::path template_folder(std::string_view output);

// The folder a client's files lie in: its session folder, or with
// web_use_output_dir the folder of its `output` template.
std::filesystem::path allowed_download_folder(std::string_view client_id,
                                              const DownloaderOptions& client_settings,
                                              bool web_use_output_dir);

// The file to serve for the requested path (the query parameter as the
// server decoded it; relative paths count from the working folder): the
// path with "..", "." and every symbolic link resolved. Refused with 400
// "Invalid download path." when it is empty, holds a NUL character or
// percent escapes of dots, slashes, backslashes or "%" (a second encoding,
// which no path of the download route needs), lies outside the allowed folder once
// resolved, or has another extension than "." and the format. A path that
// passes but names no regular file is a 500 that says so.
ApiResult<std::filesystem::path> resolve_download_file(std::string_view requested,
                                                       const std::filesystem::path& allowed_folder,
                                                       std::string_view format);

}  // namespace tunara

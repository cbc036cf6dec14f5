#pragma once
// A client's own downloader settings through the web API: reading them
// (GET /api/settings) and changing them (POST /api/settings/update).
//
// An update body is a JSON object of downloader settings, any of them:
//   {"threads": 2, "format": "flac", "genius_token": "********", "ffmpeg": "/bin/x"}
// Each key of the body, in turn:
//   - keys that an update does not hold (m3u_output, ignore_albums, keys of
//     no setting) are dropped; keys the options model withholds (ffmpeg,
//     cookie_file, archive, log_level, simple_tui, ...) and load_config are
//     ignored;
//   - null leaves the setting as it is (no setting can be emptied here);
//   - a value of the wrong type refuses the whole update with 422, naming
//     the key; nothing is changed;
//   - the mask in genius_token or as the proxy's password keeps the stored
//     secret, so a form sent back as it was read changes nothing.
// Then the safe forms: extraction_args and ffmpeg_args may only take the
// options of web/api/safe_arguments.hpp, and with web_use_output_dir the
// output template must stay in the folder of the server's start-up template
// (422 naming the value). A value that equals the client's current one is
// always taken, so settings that came from the command line or the
// configuration file can be sent back unchanged.
//
// The answer to both routes is settings_answer of the record: every key in
// record order, the two secrets masked.

#include "tunara/config/options.hpp"
#include "tunara/web/api/answers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace tunara {

// The client's settings after the update; `current` is the client's record,
// `startup` the server's start-up record (whose output template bounds the
// clients' ones with web_use_output_dir). Invalid JSON or a body that is no
// object is a 422 too.
ApiResult<DownloaderOptions> merge_settings_update(std::string_view body,
                                                   const DownloaderOptions& current,
                                                   const DownloaderOptions& startup,
                                                   bool web_use_output_dir);

// The record as the API sends it: a JSON object in record order, secrets
// masked.
nlohmann::ordered_json settings_answer(const DownloaderOptions& settings);

// "Applying settings: {'audio_providers': ['youtube-music'], ...}", secrets
// masked, for the information line of an update.
std::string applying_settings_line(const DownloaderOptions& settings);

}  // namespace tunara

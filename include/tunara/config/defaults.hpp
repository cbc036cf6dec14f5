#pragma once
// The built-in settings, which every key missing from a partial set of
// settings takes, and the error of a setting that cannot be used.

#include "tunara/config/options.hpp"
#include "tunara/errors.hpp"
#include "tunara/export.hpp"

namespace tunara {

// A setting of the wrong type, or a configuration file that cannot be read.
TUNARA_DECLARE_ERROR(ConfigError);

// The built-in defaults. The cache_path default is the token cache in the
// program directory, which is created on the way.
TUNARA_API SpotifyOptions SPOTIFY_OPTIONS();
TUNARA_API DownloaderOptions DOWNLOADER_OPTIONS();
TUNARA_API WebOptions WEB_OPTIONS();
TUNARA_API TunaraOptions DEFAULT_CONFIG();

}  // namespace tunara

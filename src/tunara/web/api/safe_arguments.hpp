#pragma once
// The media-extraction and ffmpeg arguments that a browser may set. Both
// programs take options that run commands (--exec), name files to read or
// write (--config-locations, --cookies, -o, a bare output name for ffmpeg)
// or load filters that open files (amovie, ladspa, sendcmd). Any web page
// the user visits could post a settings update, so through the web API
// these settings take only options that change what is fetched and how:
// formats, rates, retries, audio filters that open no file. The command line
// and the configuration file keep their full power.
//
// Media extraction (extraction_args), each option written whole, its value
// as the next word or after "=" for the long forms:
//   formats:  -f/--format, -S/--format-sort, --format-sort-force,
//             --no-format-sort-force, --prefer-free-formats,
//             --no-prefer-free-formats
//   rates:    -r/--limit-rate, --throttled-rate, -N/--concurrent-fragments,
//             --http-chunk-size, --buffer-size, --sleep-requests,
//             --sleep-interval/--min-sleep-interval, --max-sleep-interval
//   retries:  -R/--retries, --fragment-retries, --extractor-retries,
//             --retry-sleep, --socket-timeout, --skip-unavailable-fragments,
//             --abort-on-unavailable-fragments
//   network:  -4/--force-ipv4, -6/--force-ipv6
//
// ffmpeg (ffmpeg_args), each option followed by one value made only of
// letters, digits and "_.:+-" (so no path), except the filters:
//   -ar, -ac, -b:a, -ab, -q:a, -aq, -c:a, -acodec, -codec:a, -sample_fmt,
//   -compression_level, -vbr, -application, -cutoff, -frame_duration,
//   -id3v2_version, -map_metadata, -threads; and -vn alone.
//   -af and -filter:a: a chain of filters joined by "," from
//   SAFE_AUDIO_FILTERS, each with options of letters, digits and "_.:=+-|"
//   (no quotes, brackets or escapes, so no other filter can hide in them).
//
// An abbreviated option, a word that is no option (both programs take those
// as links or output files) or any other option is refused, naming it.

#include <optional>
#include <string>
#include <string_view>

namespace tunara {

inline constexpr std::string_view SAFE_AUDIO_FILTERS[] = {
    "acompressor", "adelay",   "aecho",      "afade",    "afftdn",        "aformat",
    "agate",       "alimiter", "anlmdn",     "apad",     "aresample",     "asetrate",
    "asoftclip",   "atempo",   "atrim",      "bandpass", "bass",          "compand",
    "crystalizer", "deesser",  "dynaudnorm", "earwax",   "equalizer",     "extrastereo",
    "highpass",    "loudnorm", "lowpass",    "pan",      "silenceremove", "speechnorm",
    "stereotools", "treble",   "volume",
};

// nullopt when the browser may set these extraction arguments, else the
// detail of the refusal, naming the option.
std::optional<std::string> refuse_extraction_args(std::string_view text);

// The same for the ffmpeg arguments.
std::optional<std::string> refuse_ffmpeg_args(std::string_view text);

}  // namespace tunara

// Part of the arguments unit (arguments.hpp).
// The one description of the command line. Help texts starting with "N|"
// keep their line breaks; keep their lines within 54 characters so that the
// help screen fits an 80-column terminal.

#include "tunara/config/arguments.hpp"
#include "tunara/base/text.hpp"
#include "tunara/config/template_keys.hpp"
#include "tunara/log/logging.hpp"

#include <utility>

namespace tunara {

namespace {

using K = OptionKind;
using T = ValueType;

std::string operation_help() {
    std::string help = "N|The operation to perform.";
    for (const auto& operation : OPERATION_NAMES) {
        help += "\n";
        help += operation.name;
        help += ": ";
        help += operation.description;
    }
    return help;
}

const std::string QUERY_HELP =
    "N|Spotify or YouTube link to a song, playlist, album\n"
    "or artist to download.\n"
    "\n"
    "Search texts may carry the prefixes \"album:\",\n"
    "\"playlist:\" and \"artist:\", which can be mixed,\n"
    "for example \"album:Name artist:Name\".\n"
    "\n"
    "Keywords for your own library (with --user-auth):\n"
    "saved, all-user-playlists, all-saved-playlists,\n"
    "all-user-followed-artists, all-user-saved-albums\n"
    "\n"
    "To download a YouTube video with Spotify metadata,\n"
    "join the two links: \"YouTubeURL|SpotifyURL\".\n"
    "Only album, playlist and track links can be used\n"
    "when downloading or matching YouTube links.\n"
    "A YouTube link without a Spotify link cannot be\n"
    "combined with --fetch-albums.";

std::vector<std::string> choice_list(std::initializer_list<std::string_view> choices) {
    return {choices.begin(), choices.end()};
}

const std::vector<std::string> AUDIO_CHOICES =
    choice_list({"youtube", "youtube-music", "soundcloud", "bandcamp", "piped"});
const std::vector<std::string> LYRICS_CHOICES =
    choice_list({"genius", "musixmatch", "azlyrics", "synced"});
const std::vector<std::string> FORMAT_CHOICES =
    choice_list({"mp3", "flac", "ogg", "opus", "m4a", "wav"});
const std::vector<std::string> BITRATE_CHOICES = choice_list(
    {"auto", "disable", "8k",  "16k", "24k", "32k", "40k", "48k", "64k", "80k",
     "96k",  "112k",    "128k", "160k", "192k", "224k", "256k", "320k", "0", "1",
     "2",    "3",       "4",   "5",   "6",   "7",   "8",   "9"});

std::vector<std::string> log_level_choices() {
    std::vector<std::string> names;
    for (const auto& [name, level] : NAME_TO_LEVEL()) {
        names.push_back(name);
    }
    return names;
}

std::vector<OptionSpec> build_table() {
    const std::string vars = join(VARS, ", ");
    const std::vector<std::string> log_levels = log_level_choices();

    std::vector<OptionSpec> table;
    std::string group;
    // Rows are written as (flags, dest, kind, type, help) with the rarer
    // fields patched afterwards; this keeps the table one line per option.
    auto add = [&](std::vector<std::string> flags, std::string dest, OptionKind kind,
                   ValueType type, std::string help) -> OptionSpec& {
        OptionSpec option;
        option.flags = std::move(flags);
        option.dest = std::move(dest);
        option.kind = kind;
        option.type = type;
        option.help = std::move(help);
        option.group = group;
        return table.emplace_back(std::move(option));
    };

    group = "Main options";
    {
        auto& operation = add({}, "operation", K::OptionalPositional, T::Text, operation_help());
        for (const auto& entry : OPERATION_NAMES) {
            operation.choices.emplace_back(entry.name);
        }
        add({}, "query", K::Positionals, T::Text, QUERY_HELP);
    }
    {
        auto& audio = add({"--audio"}, "audio_providers", K::List, T::Text,
                          "The audio providers to search, in this order: " +
                              join(AUDIO_CHOICES, ", ") +
                              ". Each one is a fallback for the songs that the ones before "
                              "it do not find.");
        audio.choices = AUDIO_CHOICES;
        audio.metavar = "PROVIDER";
        auto& lyrics = add({"--lyrics"}, "lyrics_providers", K::List, T::Text,
                           "The lyrics providers to ask, in this order: " +
                               join(LYRICS_CHOICES, ", ") +
                               ". Warning: synced lyrics do not show correctly in some music "
                               "players; for those, use --generate-lrc to write them to LRC "
                               "files instead.");
        lyrics.choices = LYRICS_CHOICES;
        lyrics.metavar = "PROVIDER";
    }
    add({"--genius-access-token"}, "genius_token", K::Value, T::None,
        "Your own Genius API access token for the genius lyrics provider.");
    add({"--config"}, "config", K::Switch, T::None,
        "Use the configuration file ~/.tunara/config.json (in your home directory) even "
        "when its load_config setting is false.");
    add({"--search-query"}, "search_query", K::Value, T::Text,
        "The template of the text searched for with the audio providers. It may use "
        "these variables: " + vars);
    add({"--dont-filter-results"}, "filter_results", K::OffFlag, T::None,
        "Do not filter the results of the audio providers.");
    add({"--album-type"}, "album_type", K::Value, T::Text,
        "The kind of album that album searches look for.")
        .choices = choice_list({"album", "single"});
    add({"--only-verified-results"}, "only_verified_results", K::Flag, T::None,
        "Use only results that the audio provider marks as verified (where the provider "
        "supports it).");

    group = "Spotify options";
    add({"--user-auth"}, "user_auth", K::Flag, T::None,
        "Log in to Spotify as a user through OAuth; needed for the keywords of your own "
        "library such as saved.");
    add({"--client-id"}, "client_id", K::Value, T::Text,
        "The client id of your Spotify application.");
    add({"--client-secret"}, "client_secret", K::Value, T::Text,
        "The client secret of your Spotify application.");
    add({"--auth-token"}, "auth_token", K::Value, T::Text,
        "A Spotify access token to use as it is, instead of logging in with the client "
        "credentials or as a user.");
    add({"--cache-path"}, "cache_path", K::Value, T::Text,
        "The file in which the Spotify client keeps its login token.");
    add({"--no-cache"}, "no_cache", K::Flag, T::None,
        "Cache neither Spotify responses nor the login token; the token is kept in "
        "memory only.");
    add({"--max-retries"}, "max_retries", K::Value, T::Integer,
        "How many times one Spotify request is tried when it times out or the connection "
        "fails.");
    add({"--headless"}, "headless", K::Flag, T::None,
        "Do not open a web browser for the Spotify OAuth login.");
    add({"--use-cache-file"}, "use_cache_file", K::Flag, T::None,
        "Answer track look-ups from the Spotify response cache file (.spotify_cache in "
        "the program directory) and keep that file up to date. Warning: the metadata in "
        "the cache may be outdated.");

    group = "FFmpeg options";
    add({"--ffmpeg"}, "ffmpeg", K::Value, T::Text,
        "The ffmpeg program to run: a path, or a program name looked up on the PATH.");
    add({"--threads"}, "threads", K::Value, T::Integer,
        "How many songs are downloaded and processed at the same time.");
    {
        auto& bitrate = add(
            {"--bitrate"}, "bitrate", K::Value, T::Text,
            "The bitrate of the output files, in any letter case: " +
                join(std::vector<std::string>(BITRATE_CHOICES.begin(),
                                              BITRATE_CHOICES.end() - 10),
                     ", ") +
                ", or 0 to 9 for a variable-bitrate quality level. auto keeps the bitrate "
                "of the downloaded audio; disable gives ffmpeg no bitrate option; with m4a "
                "and opus output both skip the conversion.");
        bitrate.choices = BITRATE_CHOICES;
        bitrate.metavar = "BITRATE";
        bitrate.lower_case = true;
    }
    add({"--ffmpeg-args"}, "ffmpeg_args", K::Value, T::Text,
        "Further arguments for ffmpeg, given as one text.");

    group = "Output options";
    add({"--format"}, "format", K::Value, T::Text, "The audio format of the output files.")
        .choices = FORMAT_CHOICES;
    add({"--save-file"}, "save_file", K::Value, T::Text,
        "The save file to write the songs' data to, or to read them from; its name must "
        "end with .tunara. With download it is written beside the downloads; with save, "
        "\"-\" prints the data to standard output. Required with the save operation.");
    add({"--preload"}, "preload", K::Flag, T::None,
        "With save, also look up each song's download URL and store it in the save file.");
    add({"--output"}, "output", K::Value, T::Text,
        "The output file name template. It may use these variables: " + vars);
    add({"--m3u"}, "m3u", K::OptionalValue, T::Text,
        "Write an M3U playlist of the songs. Written alone, one playlist named after the "
        "first list of the query is written ({list[0]}.m3u8). In a name, {list} gives one "
        "playlist per list of the query and {list[0]} one named after the first list "
        "(lists are counted from 0; single songs do not count).")
        .constant = "{list[0]}.m3u8";
    add({"--cookie-file"}, "cookie_file", K::Value, T::Text,
        "A cookies file for the media-extraction library to download with.");
    add({"--overwrite"}, "overwrite", K::Value, T::Text,
        "What to do with songs whose files exist already: metadata rewrites their tags, "
        "skip leaves them alone, force downloads them again. With --scan-for-songs, force "
        "removes every duplicate, and metadata keeps and retags one file and removes the "
        "others.")
        .choices = choice_list({"metadata", "skip", "force"});
    {
        auto& restriction = add(
            {"--restrict"}, "restrict", K::OptionalValue, T::Text,
            "Restrict file names to a sanitised character set: strict (also when written "
            "alone) keeps only safe ASCII characters, ascii drops the characters that are "
            "not ASCII, none leaves names as they are.");
        restriction.choices = choice_list({"strict", "ascii", "none"});
        restriction.constant = "strict";
    }
    add({"--print-errors"}, "print_errors", K::Flag, T::None,
        "Print every error collected during the download at its end.");
    add({"--save-errors"}, "save_errors", K::Value, T::Text,
        "Append the errors of the download to this file.");
    add({"--sponsor-block"}, "sponsor_block", K::Flag, T::None,
        "Cut sponsor segments out of audio from YouTube and YouTube Music.");
    add({"--archive"}, "archive", K::Value, T::Text,
        "An archive file of the songs downloaded already: songs listed in it are skipped "
        "and new downloads are added to it.");
    add({"--playlist-numbering"}, "playlist_numbering", K::Flag, T::None,
        "Give every track of a playlist the playlist's name as album and the playlist's "
        "image as cover.");
    add({"--playlist-retain-track-cover"}, "playlist_retain_track_cover", K::Flag, T::None,
        "Give every track of a playlist the playlist's name as album, but keep the "
        "track's own cover.");
    add({"--scan-for-songs"}, "scan_for_songs", K::Flag, T::None,
        "Scan the output directory for songs that exist already. The output directory is "
        "the last directory of the output template that is not a template variable.");
    add({"--fetch-albums"}, "fetch_albums", K::Flag, T::None,
        "Also download the whole albums of the songs in the query.");
    add({"--id3-separator"}, "id3_separator", K::Value, T::Text,
        "The separator between several values in one ID3 tag (mp3 files only).");
    add({"--ytm-data"}, "ytm_data", K::Flag, T::None,
        "For YouTube Music links, use YouTube Music's metadata instead of Spotify's.");
    add({"--add-unavailable"}, "add_unavailable", K::Flag, T::None,
        "Also put the songs that could not be downloaded into the M3U and archive files.");
    add({"--generate-lrc"}, "generate_lrc", K::Flag, T::None,
        "Write an LRC file with synced lyrics beside each song. Needs the synced lyrics "
        "provider in the --lyrics list.");
    add({"--force-update-metadata"}, "force_update_metadata", K::Flag, T::None,
        "Rewrite the tags of files that carry tags already (meta operation).");
    add({"--sync-without-deleting"}, "sync_without_deleting", K::Flag, T::None,
        "Sync without removing the songs that are no longer in the query.");
    add({"--max-filename-length"}, "max_filename_length", K::Value, T::Integer,
        "The longest file name to create; the file system's own limit still applies.");
    add({"--extraction-args"}, "extraction_args", K::Value, T::Text,
        "Further options for the media-extraction library, written in that library's own "
        "command-line syntax.");
    add({"--detect-formats"}, "detect_formats", K::List, T::Text,
        "Formats besides --format in which songs downloaded before are recognised. With "
        "--m3u only the first detected format goes into the playlist.")
        .choices = FORMAT_CHOICES;
    add({"--redownload"}, "redownload", K::Flag, T::None,
        "With meta, download the local songs again in the --format format.");
    add({"--skip-album-art"}, "skip_album_art", K::Flag, T::None,
        "Do not embed album art in the meta operation.");
    add({"--ignore-albums"}, "ignore_albums", K::List, T::Text,
        "Names of albums whose songs are left out.");
    add({"--skip-explicit"}, "skip_explicit", K::Flag, T::None,
        "Leave out songs that are marked explicit.");
    add({"--proxy"}, "proxy", K::Value, T::None,
        "An HTTP or HTTPS proxy for the downloads, such as http://user:pass@host:port "
        "(user, password and port are optional).");
    add({"--create-skip-file"}, "create_skip_file", K::Flag, T::None,
        "After converting a download, create an empty file named like the song's file "
        "with .skip appended.");
    add({"--respect-skip-file"}, "respect_skip_file", K::Flag, T::None,
        "Skip a song when its .skip file exists.");
    add({"--sync-remove-lrc"}, "sync_remove_lrc", K::Flag, T::None,
        "When sync removes songs, also remove their LRC files.");

    group = "Web options";
    add({"--host"}, "host", K::Value, T::Text,
        "The host name or address that the web server binds to.");
    add({"--port"}, "port", K::Value, T::Integer, "The port of the web server.");
    add({"--keep-alive"}, "keep_alive", K::Flag, T::None,
        "Keep the web server running when no client is connected.");
    add({"--allowed-origins"}, "allowed_origins", K::List, T::Text,
        "Further origins that the web server accepts cross-origin requests from.");
    add({"--web-use-output-dir"}, "web_use_output_dir", K::Flag, T::None,
        "Save web downloads in the output directory instead of a session directory per "
        "client. Warning: this can cause trouble when several users use the web interface "
        "at the same time.");
    add({"--keep-sessions"}, "keep_sessions", K::Flag, T::None,
        "Keep the session directories when the web server stops.");
    add({"--force-update-gui"}, "force_update_gui", K::Switch, T::None,
        "Fetch the web interface files again, even when they are present.");
    add({"--web-gui-repo"}, "web_gui_repo", K::Value, T::Text,
        "A GitHub folder link to fetch the web interface files from, in the form "
        "https://github.com/OWNER/REPO/tree/BRANCH/FOLDER");
    add({"--web-gui-location"}, "web_gui_location", K::Value, T::Text,
        "A local directory that holds the web interface files.");
    add({"--enable-tls"}, "enable_tls", K::Flag, T::None, "Serve the web interface over HTTPS.");
    add({"--cert-file"}, "cert_file", K::Value, T::Text, "The TLS certificate file (PEM).");
    add({"--key-file"}, "key_file", K::Value, T::Text, "The TLS private key file (PEM).");
    add({"--ca-file"}, "ca_file", K::Value, T::Text,
        "The TLS certificate authority file (PEM).");

    group = "Misc options";
    {
        auto& level = add({"--log-level"}, "log_level", K::Value, T::Text,
                          "The log level, case-sensitive: " + join(log_levels, ", ") + ".");
        level.choices = log_levels;
        level.metavar = "LOG_LEVEL";
    }
    add({"--simple-tui"}, "simple_tui", K::Flag, T::None,
        "Show plain progress lines instead of progress bars.");
    add({"--log-format"}, "log_format", K::Value, T::None,
        "The format of the log lines, made of log record fields such as %(levelname)s and "
        "%(message)s. The fields are listed at " +
            std::string(LOG_FORMAT_DOCS_URL));

    group = "Other options";
    add({"--download-ffmpeg"}, "download_ffmpeg", K::Switch, T::None,
        "Download ffmpeg into the tunara program directory and exit.");
    add({"--generate-config"}, "generate_config", K::Switch, T::None,
        "Write the default configuration file, replacing the present one, and exit.");
    add({"--check-for-updates"}, "check_for_updates", K::Switch, T::None,
        "Check for a newer version of tunara and exit.");
    add({"--profile"}, "profile", K::Switch, T::None,
        "Run with the profiler and write its statistics to tunara.profile.");
    add({"--version", "-v"}, "version", K::Version, T::None,
        "Show the program's version number and exit.");

    return table;
}

}  // namespace

std::string parser_epilog() {
    return "For more information, read the documentation at " + std::string(DOCS_URL) +
           " or ask in the community chat at " + std::string(COMMUNITY_URL);
}

const std::vector<OptionSpec>& option_table() {
    static const std::vector<OptionSpec> table = build_table();
    return table;
}

const OptionSpec& help_option() {
    static const OptionSpec help = [] {
        OptionSpec option;
        option.flags = {"-h", "--help"};
        option.dest = "help";
        option.kind = OptionKind::Help;
        option.help = "Show this help message and exit.";
        option.group = std::string(PARSER_GROUP);
        return option;
    }();
    return help;
}

}  // namespace tunara

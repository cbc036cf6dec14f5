/*
 * Checks how settings are written to the config file, found on disk, read back and merged with the
 * command line. Most tests make a TempHome first, because get_config_file() resolves below it,
 * then write a config.json there and call get_config() or create_settings(). The merge yields
 * three records, for Spotify, the downloader and the web server, and failures are judged by their
 * full message or its fixed parts, so a change of wording shows up here. The GlobalConfig test
 * differs: it works on parameters kept for the whole process rather than on a file.
 */
#include "support/deep_json.hpp"
#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara {
namespace {

using test::TempHome;
namespace fs = std::filesystem;

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// and the next get_config() reads all of it. Truncating lets one test write the same path several
// times. The stream makes no folders: the parent of the path must exist by then.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Builds the result of a command line in which only the given options were written, so
// create_settings() can be tested without the parser. The operation and query are fillers that no
// test here looks at.
ParsedArguments args_with(std::map<std::string, SettingValue> values) {
    ParsedArguments parsed;
    parsed.operation = "download";
    parsed.query = std::vector<std::string>{"x"};
    parsed.values = std::move(values);
    // try_emplace leaves an existing entry alone: a case that passes {"config", true} keeps it,
    // and the others get false.
    parsed.values.try_emplace("config", false);
    return parsed;
}

// The keys in the order the file must hold them, which is the order the test below walks. A
// setting that is renamed or moved has to change here too, and one that is added or removed also
// changes the count of 71. The views point at string literals, so they stay valid for the whole
// run.
const std::vector<std::string_view> KEY_ORDER = {
    "client_id", "client_secret", "auth_token", "user_auth", "headless", "cache_path",
    "no_cache", "max_retries", "use_cache_file", "audio_providers", "lyrics_providers",
    "genius_token", "playlist_numbering", "playlist_retain_track_cover", "scan_for_songs", "m3u",
    "output", "m3u_output", "overwrite", "search_query", "ffmpeg", "bitrate", "ffmpeg_args",
    "format", "save_file", "filter_results", "album_type", "threads", "cookie_file", "restrict",
    "print_errors", "sponsor_block", "preload", "archive", "load_config", "log_level",
    "simple_tui", "fetch_albums", "id3_separator", "ytm_data", "add_unavailable", "generate_lrc",
    "force_update_metadata", "only_verified_results", "sync_without_deleting",
    "max_filename_length", "extraction_args", "detect_formats", "save_errors", "ignore_albums",
    "proxy", "skip_explicit", "log_format", "redownload", "skip_album_art", "create_skip_file",
    "respect_skip_file", "sync_remove_lrc", "web_use_output_dir", "port", "host", "keep_alive",
    "enable_tls", "key_file", "cert_file", "ca_file", "allowed_origins", "keep_sessions",
    "force_update_gui", "web_gui_repo", "web_gui_location"};

TEST(ConfigFile, HoldsEveryKeyInRecordOrderInTheWrittenForm) {
    TempHome home;
    const std::string text = config_file_text(DEFAULT_CONFIG());

    ASSERT_EQ(KEY_ORDER.size(), 71u);
    std::size_t position = 0;
    for (auto key : KEY_ORDER) {
        // The line break and the four spaces tie the match to a key at the top level, not to the
        // same word in a value or a nested list. The search starts where the previous key was
        // found, so a key that stands earlier than its place in KEY_ORDER counts as missing.
        const auto found = text.find("\n    \"" + std::string(key) + "\": ", position);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
        position = found;
    }
    // rfind with position 0 can match only at the start, so this tests the prefix: nothing may
    // stand before the brace and client_id comes first.
    EXPECT_EQ(text.rfind("{\n    \"client_id\": \"", 0), 0u);
    // Lists are spread out with one item to a line, indented by eight spaces, even when they hold
    // a single item.
    EXPECT_NE(text.find("\n    \"audio_providers\": [\n        \"youtube-music\"\n    ],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    \"lyrics_providers\": [\n        \"genius\",\n        \"azlyrics\",\n"
                        "        \"musixmatch\"\n    ],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    \"auth_token\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"max_retries\": 3,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"filter_results\": true,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"port\": 8800,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"cache_path\": \"" + get_cache_path().string() + "\",\n"),
              std::string::npos);
    // The last key has no comma after it, and the text ends at the brace without a line break.
    EXPECT_TRUE(text.ends_with("\n    \"web_gui_location\": null\n}"));
}

TEST(ConfigFile, EscapesTextOutsideAscii) {
    TempHome home;
    TunaraOptions options = DEFAULT_CONFIG();
    // The bytes C3 A9 are U+00E9 and become one escape. F0 9F 8E B5 is U+1F3B5, which does not fit
    // in four hex digits, so it is written as a surrogate pair: 1F3B5 less 10000 is F3B5, whose
    // upper ten bits give d83c and lower ten dfb5.
    options.output = "Beyonc\xC3\xA9 \xF0\x9F\x8E\xB5/{title}";
    const std::string text = config_file_text(options);
    EXPECT_NE(text.find("\"output\": \"Beyonc\\u00e9 \\ud83c\\udfb5/{title}\""),
              std::string::npos);
}

// Only length and alphabet are checked, so replacing a credential by another of the same form
// needs no change here.
TEST(ConfigFile, DeploymentCredentialsHaveTheirForm) {
    const auto is_lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (auto value : {default_client_id(), default_client_secret()}) {
        EXPECT_EQ(value.size(), 32u);
        EXPECT_TRUE(std::all_of(value.begin(), value.end(), is_lower_hex)) << value;
    }
    const auto token = default_genius_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }));
}

TEST(ProgramDirectory, UsesTheXdgDataFolderOnlyWhenItExists) {
    TempHome home;
    // With neither folder present the call falls back to .tunara in the home folder and creates
    // it, as the next line confirms.
    EXPECT_EQ(get_tunara_path(), home.path() / ".tunara");
    EXPECT_TRUE(fs::is_directory(home.path() / ".tunara"));

    // The old folder has to go first: the check at the end of this block then shows that none of
    // the path functions bring it back once the XDG folder is in use.
    fs::remove_all(home.path() / ".tunara");
    fs::create_directories(home.path() / ".local" / "share" / "tunara");
    EXPECT_EQ(get_config_file(), home.path() / ".local" / "share" / "tunara" / "config.json");
    EXPECT_EQ(get_temp_path(), home.path() / ".local" / "share" / "tunara" / "temp");
    EXPECT_TRUE(fs::is_directory(get_temp_path()));
    EXPECT_FALSE(fs::exists(home.path() / ".tunara"));

    const fs::path xdg = home.path() / "data";
    fs::create_directories(xdg / "tunara");
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    // The folder below XDG_DATA_HOME wins although the one in .local/share still exists.
    EXPECT_EQ(get_tunara_path(), xdg / "tunara");
    ::setenv("XDG_DATA_HOME", "", 1);  // empty counts as unset
    EXPECT_EQ(get_tunara_path(), home.path() / ".local" / "share" / "tunara");
}

TEST(GetConfig, ReportsMissingAndBrokenFiles) {
    TempHome home;
    EXPECT_ERROR(get_config(), ConfigError,
                 "Config file not found.Please run `tunara --generate-config` to create a "
                 "config file.");
    write_text(get_config_file(), "{\"threads\": 2,");
    // The reader's own account of the fault sits in the middle of this one.
    EXPECT_THAT([] { get_config(); },
                ::testing::ThrowsMessage<ConfigError>(::testing::AllOf(
                    ::testing::StartsWith("The config file " + get_config_file().string() + " is not valid JSON ("),
                    ::testing::EndsWith("). Fix it, or run `tunara --generate-config` to write a new one."))));
    write_text(get_config_file(), "[]");
    // "[]" is valid JSON, so parsing succeeds and the refusal comes from the check of the
    // top-level type, with a message of its own.
    EXPECT_ERROR(get_config(), ConfigError,
                 "The config file " + get_config_file().string() +
                     " does not hold a JSON object but a list. Fix it, or run `tunara "
                     "--generate-config` to write a new one.");
    // Not a missing file: a new one would not take its place.
    fs::remove(get_config_file());
    fs::create_directory(get_config_file());
    EXPECT_ERROR(get_config(), ConfigError,
                 "The config file " + get_config_file().string() +
                     " cannot be read (Is a directory). Make it a file you can read.");
}

TEST(GetConfig, RefusesJsonNestedTooDeepAsInvalidJson) {
    TempHome home;
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        // The deep value sits once under a key that is no setting and once under a real one. Both
        // must fail alike, so dropping unknown keys does not spare a file from the depth limit.
        for (const std::string& text : {R"({"load_config": true, "comment": )" + deep.text + "}",
                                        R"({"threads": 2, "output": )" + deep.text + "}"}) {
            write_text(get_config_file(), text);
            const auto refused = ::testing::ThrowsMessage<ConfigError>(::testing::AllOf(
                ::testing::StartsWith("The config file " + get_config_file().string() +
                                      " is not valid JSON ("),
                ::testing::HasSubstr("nested more than 512 levels deep")));
            EXPECT_THAT([] { get_config(); }, refused);
            // The merge must pass the same error on. The second text has no load_config at all, so
            // the refusal does not depend on the file asking to be used.
            EXPECT_THAT([] { create_settings(args_with({})); }, refused);
        }
    }
}

// One row of the merge table: what the file says, what the command line says, and a check that
// gets all three finished records and looks at those it cares about.
struct MergeCase {
    std::string name;
    std::optional<std::string> config_file;   // nullopt: no file at all
    std::map<std::string, SettingValue> arguments;
    std::function<void(const SpotifyOptions&, const DownloaderOptions&, const WebOptions&)> check;
};

// The order of precedence is option, then file, then built-in default. For threads the three
// sources hold 2, 8 and 4, so the number that comes out tells which one won. Null counts as
// absent, while false, an empty text and an empty list count as values.
TEST(CreateSettings, FollowsTheMergeRule) {
    const std::vector<MergeCase> cases = {
        {"option beats file", R"({"threads": 8})", {{"threads", std::int64_t{2}}},
         [](auto&, auto& d, auto&) { EXPECT_EQ(d.threads, 2); }},
        {"file beats default", R"({"threads": 8})", {},
         [](auto&, auto& d, auto&) { EXPECT_EQ(d.threads, 8); }},
        {"null in file takes the default", R"({"threads": null})", {},
         [](auto&, auto& d, auto&) { EXPECT_EQ(d.threads, 4); }},
        {"false in file is a value", R"({"filter_results": false})", {},
         [](auto&, auto& d, auto&) { EXPECT_FALSE(d.filter_results); }},
        {"off-flag beats the file", R"({"filter_results": true})", {{"filter_results", false}},
         [](auto&, auto& d, auto&) { EXPECT_FALSE(d.filter_results); }},
        {"a switch's false beats the file", R"({"force_update_gui": true})",
         {{"force_update_gui", false}},
         [](auto&, auto&, auto& w) { EXPECT_FALSE(w.force_update_gui); }},
        {"load_config false ignores the whole file",
         R"({"load_config": false, "threads": 8, "port": 1})", {},
         [](auto&, auto& d, auto& w) {
             EXPECT_EQ(d.threads, 4);
             EXPECT_EQ(w.port, 8800);
             // The file's own load_config is ignored with the rest, so the record shows the
             // default, true.
             EXPECT_TRUE(d.load_config);
         }},
        {"--config reads it all the same", R"({"load_config": false, "threads": 8})",
         {{"config", true}},
         [](auto&, auto& d, auto&) {
             EXPECT_EQ(d.threads, 8);
             // Here the file is read, so its load_config false arrives in the record like any
             // other value.
             EXPECT_FALSE(d.load_config);
         }},
        {"unknown keys are dropped", R"({"colour": {"deep": [1.5]}, "host": "0.0.0.0"})", {},
         [](auto&, auto&, auto& w) { EXPECT_EQ(w.host, "0.0.0.0"); }},
        {"no file at all gives the defaults", std::nullopt, {},
         [](auto& s, auto& d, auto& w) {
             EXPECT_EQ(s.max_retries, 3);
             EXPECT_EQ(s.cache_path, get_cache_path().string());
             EXPECT_EQ(d.audio_providers, std::vector<std::string>{"youtube-music"});
             EXPECT_EQ(d.output, "{artists} - {title}.{output-ext}");
             EXPECT_FALSE(d.max_filename_length.has_value());
             EXPECT_EQ(w.host, "localhost");
         }},
        {"empty texts and lists are values", R"({"ignore_albums": [], "ffmpeg_args": ""})",
         {{"audio_providers", std::vector<std::string>{}}},
         [](auto&, auto& d, auto&) {
             // An empty list from the command line is kept and not filled up with the default
             // youtube-music.
             EXPECT_TRUE(d.audio_providers.empty());
             EXPECT_EQ(d.ignore_albums, std::vector<std::string>{});
             EXPECT_EQ(d.ffmpeg_args, "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each row keeps one row's file from reaching the next; the row without a
        // file depends on it.
        TempHome home;
        if (c.config_file) {
            // Written files say load_config true, as the generated one does.
            std::string text = *c.config_file;
            if (text.find("load_config") == std::string::npos) {
                // Index 1 is just behind the opening brace, so {"threads": 8} becomes
                // {"load_config": true, "threads": 8}. The inserted text ends in a comma, so a
                // row's object must hold at least one key.
                text.insert(1, "\"load_config\": true, ");
            }
            write_text(get_config_file(), text);
        }
        const auto [spotify, downloader, web] = create_settings(args_with(c.arguments));
        c.check(spotify, downloader, web);
    }
}

TEST(CreateSettings, RefusesAValueOfTheWrongTypeWithTheKeyNamed) {
    TempHome home;
    write_text(get_config_file(), R"({"load_config": true, "threads": "many"})");
    EXPECT_ERROR(create_settings(args_with({})), ConfigError,
                 "The setting 'threads' must be a whole number, not a text.");
}

TEST(CreateSettings, RefusesWholeNumbersTheSettingCannotHold) {
    TempHome home;
    write_text(get_config_file(), R"({"load_config": true, "threads": 4294967297})");
    // 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits, so the range has to
    // be checked on the wider number.
    EXPECT_ERROR(create_settings(args_with({})), ConfigError,
                 "The setting 'threads' must be a whole number from -2147483648 to 2147483647, "
                 "not 4294967297.");
    // Beyond 64 bits the number would read as -1.
    write_text(get_config_file(), R"({"load_config": true, "threads": 18446744073709551615})");
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit value. The message therefore
    // names the file and the wrong type instead of the allowed range.
    EXPECT_ERROR(create_settings(args_with({})), ConfigError,
                 "The setting 'threads' in the config file " + get_config_file().string() +
                     " has a value of the wrong type.");
}

// Fills one record from a partial map, without any file: format is taken from the map, while the
// empty value for threads counts as not given and yields the default 4.
TEST(CreateSettingsType, CompletesPartialSettings) {
    TempHome home;
    const SettingMap partial = {{"format", std::string("flac")}, {"threads", SettingValue{}}};
    const DownloaderOptions options = create_settings_type({{"config", false}}, partial,
                                                           DOWNLOADER_OPTIONS());
    EXPECT_EQ(options.format, "flac");
    EXPECT_EQ(options.threads, 4);
}

TEST(ModernizeSettings, TurnsTheOldRestrictFormIntoStrict) {
    DownloaderOptions options;
    options.restrict = true;
    modernize_settings(options);
    // restrict holds either a bool or a text. std::get throws when the other kind is stored, so
    // this line checks the kind as well as the value.
    EXPECT_EQ(std::get<std::string>(options.restrict), "strict");

    options.restrict = false;
    modernize_settings(options);
    // Only true is rewritten; false stays a bool and does not become a text.
    EXPECT_EQ(std::get<bool>(options.restrict), false);
}

TEST(GlobalConfig, StoresAndReplacesParameters) {
    // A name that was never stored reads as the empty alternative rather than failing. The store
    // is shared by the whole process, so no other test may set this name.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(GlobalConfig::get_parameter("never-set")));
    GlobalConfig::set_parameter("proxies", std::map<std::string, std::string>{
                                               {"http", "http://p:1"}, {"https", "http://p:2"}});
    // The scheme of the address picks the entry: https takes p:2 and http takes p:1.
    EXPECT_EQ(GlobalConfig::proxy_for("https://api.example/x"), "http://p:2");
    EXPECT_EQ(GlobalConfig::proxy_for("http://api.example/x"), "http://p:1");
    // Storing an empty value takes the proxies away again, which also keeps them from tests that
    // run later in this process.
    GlobalConfig::set_parameter("proxies", GlobalConfig::Value{});
    EXPECT_EQ(GlobalConfig::proxy_for("https://api.example/x"), std::nullopt);
}

}  // namespace
}  // namespace tunara

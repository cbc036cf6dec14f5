#include "tunara/config/config.hpp"
#include "tunara/web/api/options_model.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using ordered_json = nlohmann::ordered_json;

TEST(OptionsModel, StartedWithWebHoldsTheFortySevenKeysInParserOrderWithTheirTypes) {
    // The type of each key; "str" where nothing else is noted.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"audio_providers", "list"},
        {"lyrics_providers", "list"},
        {"genius_token", ""},
        {"search_query", "str"},
        {"filter_results", "bool"},
        {"album_type", "str"},
        {"only_verified_results", "bool"},
        {"max_retries", "int"},
        {"use_cache_file", "bool"},
        {"threads", "int"},
        {"bitrate", "str"},
        {"ffmpeg_args", "str"},
        {"format", "str"},
        {"save_file", "str"},
        {"preload", "bool"},
        {"output", "str"},
        {"m3u", "str"},
        {"overwrite", "str"},
        {"restrict", "str"},
        {"print_errors", "bool"},
        {"save_errors", "str"},
        {"sponsor_block", "bool"},
        {"playlist_numbering", "bool"},
        {"playlist_retain_track_cover", "bool"},
        {"scan_for_songs", "bool"},
        {"fetch_albums", "bool"},
        {"id3_separator", "str"},
        {"ytm_data", "bool"},
        {"add_unavailable", "bool"},
        {"generate_lrc", "bool"},
        {"force_update_metadata", "bool"},
        {"sync_without_deleting", "bool"},
        {"max_filename_length", "int"},
        {"extraction_args", "str"},
        {"detect_formats", "list"},
        {"redownload", "bool"},
        {"skip_album_art", "bool"},
        {"ignore_albums", "str"},
        {"skip_explicit", "bool"},
        {"proxy", ""},
        {"create_skip_file", "bool"},
        {"respect_skip_file", "bool"},
        {"sync_remove_lrc", "bool"},
        {"force_update_gui", "bool"},
        {"web_gui_repo", "str"},
        {"web_gui_location", "str"},
        {"log_format", ""},
    };
    ASSERT_EQ(expected.size(), 47U);

    const ordered_json model = options_model(create_parser({"web"}), DOWNLOADER_OPTIONS());
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& [key, entry] : model.items()) {
        actual.emplace_back(key, entry.at("type").get<std::string>());
    }
    EXPECT_EQ(actual, expected);
}

TEST(OptionsModel, EntriesCarryChoicesStartUpDefaultsAndHelp) {
    DownloaderOptions startup = DOWNLOADER_OPTIONS();
    startup.threads = 7;
    const ordered_json model = options_model(create_parser({"web"}), startup);

    const ordered_json& threads = model.at("threads");
    EXPECT_EQ(threads.at("default"), 7);
    EXPECT_TRUE(threads.at("choices").is_null());
    EXPECT_FALSE(threads.at("help").get<std::string>().empty());

    const ordered_json& format = model.at("format");
    EXPECT_EQ(format.at("choices"), ordered_json({"mp3", "flac", "ogg", "opus", "m4a", "wav"}));
    EXPECT_EQ(format.at("default"), startup.format);
    EXPECT_EQ(model.at("audio_providers").at("default"), ordered_json(startup.audio_providers));
    EXPECT_TRUE(model.at("ignore_albums").at("choices").is_null());

    // Keys of the command line that are no downloader setting.
    for (const char* key : {"max_retries", "use_cache_file", "force_update_gui", "web_gui_repo",
                            "web_gui_location"}) {
        EXPECT_TRUE(model.at(key).at("default").is_null()) << key;
    }
    for (const auto& [key, entry] : model.items()) {
        EXPECT_EQ(entry.size(), 4U) << key;
        EXPECT_FALSE(is_withheld_key(key)) << key;
    }
}

TEST(OptionsModel, SecretsStandMaskedInTheDefaults) {
    DownloaderOptions startup = DOWNLOADER_OPTIONS();
    startup.genius_token = "real-genius-token";
    startup.proxy = "http://user:hunter2@10.0.0.1:3128";
    const ordered_json model = options_model(create_parser({"web"}), startup);
    EXPECT_EQ(model.at("genius_token").at("default"), "********");
    EXPECT_EQ(model.at("proxy").at("default"), "http://user:********@10.0.0.1:3128");
    EXPECT_EQ(model.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(model.dump().find("real-genius-token"), std::string::npos);
}

TEST(OptionsModel, TheQueryIsPresentUnlessStartedWithWeb) {
    const auto startup = DOWNLOADER_OPTIONS();
    EXPECT_TRUE(options_model(create_parser({"download", "x"}), startup).contains("query"));
    EXPECT_FALSE(options_model(create_parser({"web"}), startup).contains("query"));
    EXPECT_EQ(options_model(create_parser({"download", "x"}), startup).size(), 48U);
}

}  // namespace
}  // namespace tunara

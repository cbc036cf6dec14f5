#include "support/temp_home.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/api/settings_update.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using ordered_json = nlohmann::ordered_json;
using ::testing::HasSubstr;

DownloaderOptions client_settings() {
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.genius_token = "real-genius-token";
    settings.proxy = "http://user:hunter2@10.0.0.1:3128";
    settings.output = "/srv/music/{artists} - {title}.{output-ext}";
    return settings;
}

// The merged record, failing the test on a refusal.
DownloaderOptions merged(std::string_view body, const DownloaderOptions& current,
                         bool web_use_output_dir = false) {
    auto result = merge_settings_update(body, current, current, web_use_output_dir);
    if (const auto* refusal = std::get_if<ApiRefusal>(&result)) {
        ADD_FAILURE() << "refused " << body << ": " << refusal->status << " " << refusal->detail;
        return current;
    }
    return std::get<DownloaderOptions>(result);
}

std::optional<ApiRefusal> refusal_of(std::string_view body, const DownloaderOptions& current,
                                     bool web_use_output_dir = false,
                                     const std::optional<DownloaderOptions>& startup = {}) {
    auto result =
        merge_settings_update(body, current, startup.value_or(current), web_use_output_dir);
    if (const auto* refusal = std::get_if<ApiRefusal>(&result)) return *refusal;
    return std::nullopt;
}

TEST(SettingsUpdate, TakesValuesAndLeavesNullWithheldAndUnknownKeysAlone) {
    const DownloaderOptions current = client_settings();
    const DownloaderOptions result = merged(R"({
        "threads": null, "format": "flac", "bitrate": "320k", "detect_formats": ["mp3"],
        "ffmpeg": "/tmp/evil", "cookie_file": "/etc/shadow", "archive": "/tmp/a",
        "log_level": "DEBUG", "simple_tui": false, "load_config": false,
        "m3u_output": "/tmp/x.m3u", "ignore_albums": ["a"], "no_such_key": 1,
        "max_filename_length": 100, "restrict": "ascii"})",
                                            current);
    EXPECT_EQ(result.threads, current.threads);
    EXPECT_EQ(result.format, "flac");
    EXPECT_EQ(result.bitrate, SettingValue(std::string("320k")));
    EXPECT_EQ(result.detect_formats, std::vector<std::string>{"mp3"});
    EXPECT_EQ(result.max_filename_length, 100);
    EXPECT_EQ(result.restrict, SettingValue(std::string("ascii")));
    // Withheld and unknown keys changed nothing.
    DownloaderOptions expected = current;
    expected.format = "flac";
    expected.bitrate = std::string("320k");
    expected.detect_formats = std::vector<std::string>{"mp3"};
    expected.max_filename_length = 100;
    expected.restrict = std::string("ascii");
    EXPECT_EQ(to_setting_map(result), to_setting_map(expected));
}

TEST(SettingsUpdate, NullNeverEmptiesASetting) {
    const DownloaderOptions current = client_settings();
    const DownloaderOptions result = merged(
        R"({"proxy": null, "genius_token": null, "output": null, "bitrate": null})", current);
    EXPECT_EQ(to_setting_map(result), to_setting_map(current));
}

TEST(SettingsUpdate, ValuesOfTheWrongTypeAre422NamingTheKey) {
    const DownloaderOptions current = client_settings();
    struct Case {
        const char* body;
        const char* key;
    };
    const Case cases[] = {
        {R"({"threads": "many"})", "'threads'"},
        {R"({"threads": true})", "'threads'"},
        {R"({"threads": 2.5})", "'threads'"},
        {R"({"threads": 99999999999})", "'threads' must be a whole number from"},
        {R"({"threads": 18446744073709551615})", "'threads'"},
        {R"({"format": 3})", "'format'"},
        {R"({"audio_providers": "youtube"})", "'audio_providers'"},
        {R"({"audio_providers": [1, 2]})", "'audio_providers'"},
        {R"({"sponsor_block": "yes"})", "'sponsor_block'"},
        {R"({"m3u": {"a": 1}})", "'m3u'"},
        {R"({"bitrate": ["128k"]})", "'bitrate'"},
        {R"({"restrict": 1})", "'restrict'"},
        // A valid key first does not let the update through in part.
        {R"({"format": "flac", "max_filename_length": "x"})", "'max_filename_length'"},
    };
    for (const auto& c : cases) {
        const auto refusal = refusal_of(c.body, current);
        ASSERT_TRUE(refusal) << c.body;
        EXPECT_EQ(refusal->status, 422) << c.body;
        EXPECT_THAT(refusal->detail, HasSubstr(c.key)) << c.body;
    }
    for (const char* body : {"[1, 2]", "\"threads\"", "{\"threads\": ", ""}) {
        const auto refusal = refusal_of(body, current);
        ASSERT_TRUE(refusal) << body;
        EXPECT_EQ(refusal->status, 422) << body;
    }
}

TEST(SettingsUpdate, SecretsAreMaskedInAnswersAndTheMaskKeepsThem) {
    const DownloaderOptions current = client_settings();
    const ordered_json answer = settings_answer(current);
    EXPECT_EQ(answer.at("genius_token"), "********");
    EXPECT_EQ(answer.at("proxy"), "http://user:********@10.0.0.1:3128");
    EXPECT_EQ(answer.dump().find("hunter2"), std::string::npos);
    EXPECT_EQ(answer.dump().find("real-genius-token"), std::string::npos);
    // In record order, every key.
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    std::vector<std::string> record_keys;
    for (const auto& [key, value] : to_setting_map(current)) record_keys.push_back(key);
    EXPECT_EQ(keys, record_keys);

    // The whole answer sent back changes nothing, secrets included.
    EXPECT_EQ(to_setting_map(merged(answer.dump(), current)), to_setting_map(current));

    // A new host keeps the stored password; a new password or token is taken.
    EXPECT_EQ(merged(R"({"proxy": "http://user:********@10.0.0.2:8080"})", current).proxy,
              "http://user:hunter2@10.0.0.2:8080");
    EXPECT_EQ(merged(R"({"proxy": "http://user:new@10.0.0.1:3128"})", current).proxy,
              "http://user:new@10.0.0.1:3128");
    EXPECT_EQ(merged(R"({"genius_token": "other"})", current).genius_token, "other");
}

TEST(SettingsUpdate, TheApplyingLineMasksTheSecrets) {
    const std::string line = applying_settings_line(client_settings());
    EXPECT_THAT(line, ::testing::StartsWith("Applying settings: {'audio_providers': "));
    EXPECT_THAT(line, HasSubstr("'genius_token': '********'"));
    EXPECT_THAT(line, HasSubstr("'proxy': 'http://user:********@10.0.0.1:3128'"));
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("real-genius-token"), std::string::npos);
}

TEST(SettingsUpdate, ExtractionAndFfmpegArgumentsOnlyFromTheAllowlist) {
    const DownloaderOptions current = client_settings();
    EXPECT_EQ(merged(R"({"extraction_args": "-f bestaudio --retries 5"})", current).extraction_args,
              "-f bestaudio --retries 5");
    EXPECT_EQ(merged(R"({"ffmpeg_args": "-af loudnorm -ar 44100"})", current).ffmpeg_args,
              "-af loudnorm -ar 44100");

    const auto command = refusal_of(R"({"extraction_args": "--exec 'touch /tmp/x'"})", current);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, 422);
    EXPECT_THAT(command->detail, HasSubstr("\"--exec\""));
    const auto output = refusal_of(R"({"ffmpeg_args": "-ar 44100 /tmp/copy.mp3"})", current);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status, 422);
    EXPECT_THAT(output->detail, HasSubstr("\"/tmp/copy.mp3\""));

    // Values from the command line or the configuration file may come back unchanged.
    DownloaderOptions configured = current;
    configured.extraction_args = "--cookies-from-browser firefox";
    configured.ffmpeg_args = "-i /srv/intro.mp3";
    EXPECT_EQ(to_setting_map(merged(settings_answer(configured).dump(), configured)),
              to_setting_map(configured));
    EXPECT_TRUE(refusal_of(R"({"extraction_args": "--cookies-from-browser chrome"})", configured));
}

TEST(SettingsUpdate, WithTheOutputFolderTheTemplateStaysInTheServersFolder) {
    const test::TempDir dir;
    DownloaderOptions startup = client_settings();
    startup.output = (dir.path() / "music" / "{artists} - {title}.{output-ext}").string();
    const std::string music = (dir.path() / "music").string();
    struct Case {
        std::string output;
        bool taken;
    };
    const Case cases[] = {
        {music + "/{album}/{title}.{output-ext}", true},
        {music + "/{title}.{output-ext}", true},
        {music + "/x/../{title}.{output-ext}", false},
        {music + "/{album}/../../{title}.{output-ext}", false},
        {dir.path().string() + "/{title}.{output-ext}", false},
        {music + "-other/{title}.{output-ext}", false},
        {"/tmp/{title}.{output-ext}", false},
        {"{title}.{output-ext}", false},
    };
    for (const auto& c : cases) {
        const std::string body = ordered_json{{"output", c.output}}.dump();
        const auto refusal = refusal_of(body, startup, true, startup);
        EXPECT_EQ(!refusal, c.taken) << c.output;
        if (refusal) {
            EXPECT_EQ(refusal->status, 422);
            EXPECT_THAT(refusal->detail, HasSubstr(c.output));
        }
        // Without the output folder the template names nothing the server writes.
        EXPECT_FALSE(refusal_of(body, startup, false, startup)) << c.output;
    }
}

}  // namespace
}  // namespace tunara

#pragma once
// A loopback media site for tests of the media-extraction handler: watch
// links lead to short audio files made with ffmpeg at test time.
//
//   tunara::test::MediaServer media;
//   media.add("tone1");                          // 2 s AAC tone in m4a
//   media.add("tone2", "webm", 1.0, 4321);       // with a view count
//   extractor.extract_info(media.watch_url("tone1"), true);
//
// "/watch?v=ID" redirects to "/media/ID.<format>" (served with range
// support). A recording registered with a view count instead redirects to
// "/page/ID.html", a page that describes it the way sites embed structured
// data (title, file link, listen count). Unknown IDs give 404.

#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunara::test {

// Writes a sine tone of that many seconds: "m4a" as AAC, "webm" and "opus"
// as Opus in their containers, "mp3" as MP3. Fails with std::runtime_error.
void make_test_audio(const std::filesystem::path& path, std::string_view format, double seconds);

class MediaServer : public FakeHttpServer {
public:
    explicit MediaServer(std::optional<FakeTls> tls = std::nullopt);
    ~MediaServer() override;

    // Registers a recording and returns its file. Each registration gets a
    // file of its own, made once.
    const std::filesystem::path& add(const std::string& id, const std::string& format = "m4a",
                                     double seconds = 2.0,
                                     std::optional<std::int64_t> view_count = std::nullopt);

    [[nodiscard]] std::string watch_url(std::string_view id) const;
    // The direct link of the recording's file.
    [[nodiscard]] std::string media_url(std::string_view id) const;

private:
    struct Recording {
        std::string format;
        std::filesystem::path file;
        std::optional<std::int64_t> view_count;
    };
    [[nodiscard]] std::optional<Recording> find(const std::string& id) const;
    [[nodiscard]] std::string page_html(const std::string& id, const Recording& recording) const;

    TempDir folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Recording> recordings_;
};

}  // namespace tunara::test

#pragma once
// A song with every field set, and the warnings the formatter logs.

#include "tunara/types/song.hpp"
#include "tunara/utils/logging/logging.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunara::testing_support {

inline Song full_song() {
    Song song;
    song.name = "Title";
    song.artists = std::vector<std::string>{"First", "Second"};
    song.artist = "First";
    song.genres = std::vector<std::string>{"pop", "rock"};
    song.disc_number = 1;
    song.disc_count = 2;
    song.album_name = "Album";
    song.album_artist = "Album Artist";
    song.duration = 215;
    song.year = 1999;
    song.date = "1999-03-05";
    song.track_number = 7;
    song.tracks_count = 12;
    song.song_id = "id123";
    song.explicit_ = false;
    song.publisher = "Label";
    song.url = "https://open.spotify.com/track/id123";
    song.isrc = "USUM71703861";
    song.list_name = "Playlist";
    song.list_url = "https://open.spotify.com/playlist/p1";
    song.list_position = 3;
    song.list_length = 120;
    return song;
}

class WarningCapture : public LogHandler {
public:
    void handle(const LogRecord& record) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(record.message());
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Collects what the formatter logs during one test.
class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        get_logger("tunara.utils.formatter").add_handler(capture_);
    }
    void TearDown() override {
        get_logger("tunara.utils.formatter").remove_handler(capture_);
    }
    std::vector<std::string> warnings() const { return capture_->messages(); }

    std::shared_ptr<WarningCapture> capture_ = std::make_shared<WarningCapture>();
};

}  // namespace tunara::testing_support

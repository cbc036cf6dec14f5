#pragma once
// A song with every field set, and the warnings the formatter logs.

#include "support/log_capture.hpp"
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

// Collects what the formatter logs during one test.
class FormatterTest : public ::testing::Test {
protected:
    std::vector<std::string> warnings() const { return log_.messages(); }

    testing::LogCapture log_{"tunara.utils.formatter"};
};

}  // namespace tunara::testing_support

#pragma once
// Songs for the suites. make_song gives the fields that matching and naming
// read; a test sets any further field on the plain record it returns.
//
//   Song song = make_song("Stay", {"Velvet Orchard", "Amber Static"}, "Stay", 143, "st1");
//   song.isrc = "USUM71703861";
//
// full_song() has every field a file name or a query template can name.

#include "tunara/types/song.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tunara::test {

// Credited to every one of `artists` (the first is the main artist), not explicit.
inline Song make_song(std::string name, std::vector<std::string> artists, std::string album,
                      int duration, std::string song_id) {
    Song song;
    song.name = std::move(name);
    if (!artists.empty()) song.artist = artists.front();
    song.artists = std::move(artists);
    song.album_name = std::move(album);
    song.duration = duration;
    song.song_id = std::move(song_id);
    song.explicit_ = false;
    return song;
}

// "First, Second - Title", track 7 of 12 on disc 1 of 2 of "Album" (1999),
// third of 120 in "Playlist".
inline Song full_song() {
    Song song = make_song("Title", {"First", "Second"}, "Album", 215, "id123");
    song.genres = std::vector<std::string>{"pop", "rock"};
    song.disc_number = 1;
    song.disc_count = 2;
    song.album_artist = "Album Artist";
    song.year = 1999;
    song.date = "1999-03-05";
    song.track_number = 7;
    song.tracks_count = 12;
    song.publisher = "Label";
    song.url = "https://open.spotify.com/track/id123";
    song.isrc = "USUM71703861";
    song.list_name = "Playlist";
    song.list_url = "https://open.spotify.com/playlist/p1";
    song.list_position = 3;
    song.list_length = 120;
    return song;
}

}  // namespace tunara::test

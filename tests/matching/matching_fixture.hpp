#pragma once
// The songs and results of the matching examples.

#include "support/songs.hpp"
#include "tunara/types/result.hpp"
#include "tunara/types/song.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tunara::test {

// A single-artist song.
inline Song paper_lanterns() {
    return make_song("Paper Lanterns", {"The Lamplighters"}, "Night Ferries", 200, "pl1");
}

// Two artists whose slugs sort in the other order than credited.
inline Song stay() {
    return make_song("Stay", {"Velvet Orchard", "Amber Static"}, "Stay", 143, "st1");
}

// A YouTube Music song result: verified, with artists and album.
inline Result::Fields catalogue(std::string name, std::vector<std::string> artists,
                                std::optional<std::string> album, double duration) {
    Result::Fields fields;
    fields.source = "YouTubeMusic";
    fields.url = "https://music.youtube.com/watch?v=" + name.substr(0, 4);
    fields.verified = true;
    fields.name = std::move(name);
    fields.duration = duration;
    fields.author = artists.empty() ? std::string() : artists.front();
    fields.result_id = "r-" + fields.name.substr(0, 4);
    fields.artists = std::move(artists);
    fields.album = std::move(album);
    return fields;
}

// An unverified upload (a video), credited to its channel at most.
inline Result::Fields upload(std::string name, std::string channel,
                             std::optional<std::vector<std::string>> artists, double duration) {
    Result::Fields fields;
    fields.source = "YouTube";
    fields.url = "https://www.youtube.com/watch?v=up";
    fields.verified = false;
    fields.name = std::move(name);
    fields.duration = duration;
    fields.author = std::move(channel);
    fields.result_id = "up";
    fields.artists = std::move(artists);
    return fields;
}

template <class Change>
Result::Fields with(Result::Fields fields, Change change) {
    change(fields);
    return fields;
}

}  // namespace tunara::test

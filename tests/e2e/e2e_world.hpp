/*
 * Builds the JSON description of a made-up music service and names the ids, file names and lyrics
 * that appear in it, so that suites and world share one spelling. A suite passes the result of the
 * builder to FakeWorld, asks for songs by the id constants, and finds the files by the file name
 * constants. The constants are views of string literals and stay valid for the whole program,
 * while each call of the builder returns a fresh document that a caller may change freely. An id,
 * a title or an artist changed here has to stay in step with the file names and with the values
 * the suites expect.
 */
#pragma once
// The small world of the end-to-end suites: two albums, a playlist of four
// songs of which one has no recording anywhere, and one album track that is
// in no playlist (it only comes in through its album).

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tunara::test::e2e {

// "Signal Fires" by Orla Penhallow and Bram Okafor, track 1 of Paper Fleet,
// with synced lyrics.
inline constexpr std::string_view SIGNAL_FIRES = "6E2ESignalFires0000001";
// Each id in this block is 22 characters long, the padding zeros making up the difference: a
// longer name leaves room for fewer of them.
inline constexpr std::string_view COLD_MERIDIAN = "6E2EColdMeridian000002";      // track 2 of Paper Fleet
inline constexpr std::string_view LITTLE_LIGHTHOUSE = "6E2ELittleLighthouse03";  // track 3, in no playlist
inline constexpr std::string_view NORTHBOUND = "6E2ENorthboundStatic04";         // Kestrel Avenue
// Still counts as a track of its album, although no file can come of it; there is therefore no
// file name for it below.
inline constexpr std::string_view UNDERTOW = "6E2EQuietUndertow00005";           // no recording
inline constexpr std::string_view PAPER_FLEET = "4E2EPaperFleet00000001";
inline constexpr std::string_view WINTER_SIGNAL = "4E2EWinterSignal000002";
inline constexpr std::string_view ROAD_TESTS = "3E2ERoadTests000000001";

// The file names of the default output template.
inline constexpr std::string_view SIGNAL_FIRES_FILE = "Orla Penhallow, Bram Okafor - Signal Fires";
// Stems without an extension, since the suites append ".mp3" or ".m4a" for the format they ask
// for. Several artists are joined by a comma and a space, as in the one above.
inline constexpr std::string_view COLD_MERIDIAN_FILE = "Orla Penhallow - Cold Meridian";
inline constexpr std::string_view LITTLE_LIGHTHOUSE_FILE = "Orla Penhallow - Little Lighthouse";
inline constexpr std::string_view NORTHBOUND_FILE = "Kestrel Avenue - Northbound Static";

// The last stamp, 1.80 seconds, lies inside the default two seconds of audio, so lines and sound
// fit together. The final line carries a time but no words.
inline constexpr std::string_view SIGNAL_FIRES_LYRICS =
    "[00:00.40] Signal fires along the ridge tonight\n"
    "[00:01.10] Every beacon answering the light\n"
    "[00:01.80] ";

// The media length is apart from each song's "duration": a song listed with 187 seconds still gets
// two seconds of sound by default, which keeps the suites quick.
inline nlohmann::ordered_json e2e_world(double media_seconds = 2.0) {
    using json = nlohmann::ordered_json;
    const auto s = [](std::string_view text) { return std::string(text); };
    // The songs per album decide the track totals: Paper Fleet has three, so Cold Meridian is
    // expected as "2/3", and Northbound Static as "1/2" because the song without a recording
    // counts too. Adding a song to an album changes those totals.
    json world = {
        {"media_seconds", media_seconds},
        {"albums",
         json::array({{{"id", s(PAPER_FLEET)},
                       {"name", "Paper Fleet"},
                       {"artists", {"Orla Penhallow"}},
                       {"release_date", "2022-04-08"},
                       {"label", "Driftwood Tapes"},
                       {"genres", {"chamber pop"}},
                       {"cover", "navy"}},
                      {{"id", s(WINTER_SIGNAL)},
                       {"name", "Winter Signal"},
                       {"artists", {"Kestrel Avenue"}},
                       {"release_date", "2019-11-22"},
                       {"cover", "firebrick"}}})},
        {"songs",
         json::array({{{"id", s(SIGNAL_FIRES)},
                       {"title", "Signal Fires"},
                       {"artists", {"Orla Penhallow", "Bram Okafor"}},
                       {"album", s(PAPER_FLEET)},
                       {"duration", 187},
                       {"track_number", 1},
                       {"isrc", "QZE2E2200001"},
                       {"lyrics", s(SIGNAL_FIRES_LYRICS)}},
                      {{"id", s(COLD_MERIDIAN)},
                       {"title", "Cold Meridian"},
                       {"artists", {"Orla Penhallow"}},
                       {"album", s(PAPER_FLEET)},
                       {"duration", 214},
                       {"track_number", 2},
                       {"isrc", "QZE2E2200002"}},
                      {{"id", s(LITTLE_LIGHTHOUSE)},
                       {"title", "Little Lighthouse"},
                       {"artists", {"Orla Penhallow"}},
                       {"album", s(PAPER_FLEET)},
                       {"duration", 161},
                       {"track_number", 3},
                       {"isrc", "QZE2E2200003"}},
                      {{"id", s(NORTHBOUND)},
                       {"title", "Northbound Static"},
                       {"artists", {"Kestrel Avenue"}},
                       {"album", s(WINTER_SIGNAL)},
                       {"duration", 232},
                       {"track_number", 1},
                       {"isrc", "QZE2E1900001"}},
                      {{"id", s(UNDERTOW)},
                       {"title", "Quiet Undertow"},
                       {"artists", {"Kestrel Avenue"}},
                       {"album", s(WINTER_SIGNAL)},
                       {"duration", 198},
                       {"track_number", 2},
                       {"isrc", "QZE2E1900002"},
                       {"recording", false}}})},
        {"playlists",
         json::array({{{"id", s(ROAD_TESTS)},
                       {"name", "Road Tests"},
                       {"songs", {s(SIGNAL_FIRES), s(NORTHBOUND), s(UNDERTOW), s(COLD_MERIDIAN)}}}})}};
    return world;
}

}  // namespace tunara::test::e2e

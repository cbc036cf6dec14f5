#pragma once
// Shared by the matching sources only: the song values every step needs, and
// the trace of one song-result pair with numbers and lists written the way
// users read them in the trace (80.0, ['a', 'b'], True).

#include "tunara/types/result.hpp"
#include "tunara/base/text.hpp"
#include "tunara/types/song.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tunara::matching_detail {

// The song's artists; a MatchingError when it has none, since the first
// artist is the main artist of every comparison.
const std::vector<std::string>& song_artists(const Song& song);
// The song's length in seconds; a MatchingError when it is unknown.
int song_duration(const Song& song);

std::string slug(std::string_view text);
// The slug without hyphens.
std::string compact(std::string_view text);
// The slug split at hyphens; one empty word for an empty slug.
std::vector<std::string> words(std::string_view text);
std::vector<std::string> split_hyphens(std::string_view text);
bool has_artists(const Result& result);

// Shortest text that reads back as the same double, with at least one
// decimal: 80.0, 61.111111111111114, 1e+16.
std::string number_text(double value);
// ['a', 'b'], each entry quoted like a literal.
std::string list_text(const std::vector<std::string>& items);
// {'source': 'YouTube', 'url': '...', ..., 'lyrics': None}
std::string result_text(const Result& result);

// The trace lines of one song and result. Messages are only built when the
// level MATCH is on, so that scoring costs nothing extra otherwise.
class Trace {
public:
    Trace(const Song& song, const Result& result);

    [[nodiscard]] bool on() const { return on_; }
    void operator()(std::string_view message) const;
    void operator()(std::string_view label, double value) const;

private:
    const Song& song_;
    const Result& result_;
    bool on_;
};

}  // namespace tunara::matching_detail

/*
 * Turns names into slugs, compact forms and word lists for the scoring steps, checks the song
 * fields that scoring depends on, and renders values as text for the log. slug, compact and words
 * read through one small table of recent slugs per thread, and slugify runs only when a text is
 * not in it. Trace asks the logger once, on construction, whether the level MATCH is enabled, and
 * then passes its messages to debug, which writes to that same logger. The text helpers write
 * strings quoted and absent values as None.
 */
#include "tunara/matching/detail/matching_detail.hpp"

#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/matching/matching.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tunara::matching_detail {

// Returns a reference into the song, so it must not outlive it. The list is never empty, which
// lets callers use front() and divide by size() without a test.
const std::vector<std::string>& song_artists(const Song& song) {
    if (!song.artists || song.artists->empty()) {
        throw MatchingError("Cannot match results for a song without artists: " +
                            song.display_name());
    }
    return *song.artists;
}

// Only an absent duration throws; a duration of 0 is returned like any other.
int song_duration(const Song& song) {
    if (!song.duration) {
        throw MatchingError("Cannot match results for a song without duration: " +
                            song.display_name());
    }
    return *song.duration;
}

namespace {

// Scoring one result slugs the same few texts (the song's name, artists and
// title, the result's name) again and again, and a pass repeats the song's
// for every result. The last few slugs of this thread answer those without
// slugging again, and without the shared memo's lock for texts that need
// transliteration. The slug returned lives until the next call.
const std::string& recent_slug(std::string_view text) {
    struct Entry {
        // An owned copy, because the view passed in may point at a temporary that is gone by the
        // next lookup.
        std::string text;
        std::string slug;
    };
    constexpr std::size_t SIZE = 8;
    // The empty text's slug is empty, so the unused entries are right too.
    thread_local std::array<Entry, SIZE> entries;
    // The slot to overwrite next. Hits do not move it, so the table drops the entry stored longest
    // ago even if it was read a moment before: the ninth different text replaces the first.
    thread_local std::size_t next = 0;
    for (const Entry& entry : entries) {
        if (entry.text == text) return entry.slug;
    }
    std::string slugged = slugify(text);  // before the entry changes: it may throw
    Entry& entry = entries[next];
    next = (next + 1) % SIZE;
    entry.text.assign(text);
    entry.slug = std::move(slugged);
    return entry.slug;
}

}  // namespace

// Returns a copy, as the table's own string may be overwritten by a later lookup.
std::string slug(std::string_view text) { return recent_slug(text); }

std::string compact(std::string_view text) {
    // Holding the reference is fine here because no other slug is looked up before the loop ends.
    const std::string& slugged = recent_slug(text);
    std::string out;
    out.reserve(slugged.size());
    for (const char c : slugged) {
        if (c != '-') out.push_back(c);
    }
    return out;
}

// Returns one part more than there are hyphens, so the list is never empty: "" gives one empty
// part, and "a--b" gives "a", "" and "b". Callers that search for the parts have to skip empty
// ones.
std::vector<std::string> split_hyphens(std::string_view text) {
    std::vector<std::string> parts;
    parts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '-')) + 1);
    std::size_t start = 0;
    while (true) {
        const std::size_t hyphen = text.find('-', start);
        if (hyphen == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, hyphen - start));
        start = hyphen + 1;
    }
}

std::vector<std::string> words(std::string_view text) { return split_hyphens(recent_slug(text)); }

bool has_artists(const Result& result) { return result.artists() && !result.artists()->empty(); }

std::string number_text(double value) { return percent_format("%s", {LogArg(value)}); }

namespace {


std::string value_text(const std::string& value) { return quote_repr(value); }
// A string literal would land here and print True, since pointer to bool ranks above the
// conversion to std::string. Pass a std::string instead.
std::string value_text(bool value) { return value ? "True" : "False"; }
std::string value_text(double value) { return number_text(value); }
std::string value_text(std::int64_t value) { return std::to_string(value); }
// Without this overload an int would be ambiguous between bool, double and std::int64_t.
std::string value_text(int value) { return std::to_string(value); }
std::string value_text(const std::vector<std::string>& value) { return list_text(value); }
// The overloads for the contained types must stand above this template. Built-in and std types do
// not bring this namespace into the lookup at instantiation, so a later overload would not be
// found.
template <class T>
std::string value_text(const std::optional<T>& value) {
    return value ? value_text(*value) : "None";
}

}  // namespace

std::string list_text(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_repr(items[i]);
    }
    return out + "]";
}

std::string result_text(const Result& result) {
    const auto& f = result.fields();
    std::string out = "{";
    const auto entry = [&out](std::string_view key, const std::string& value) {
        // out is longer than the opening brace once a first entry is written, so the comma goes
        // only between entries.
        if (out.size() > 1) out += ", ";
        out += '\'';
        out += key;
        out += "': ";
        out += value;
    };
    entry("source", value_text(f.source));
    entry("url", value_text(f.url));
    entry("verified", value_text(f.verified));
    entry("name", value_text(f.name));
    entry("duration", value_text(f.duration));
    entry("author", value_text(f.author));
    entry("result_id", value_text(f.result_id));
    entry("isrc_search", value_text(f.isrc_search));
    entry("search_query", value_text(f.search_query));
    entry("artists", value_text(f.artists));
    entry("views", value_text(f.views));
    entry("explicit", value_text(f.explicit_));
    entry("album", value_text(f.album));
    entry("year", value_text(f.year));
    entry("track_number", value_text(f.track_number));
    entry("genre", value_text(f.genre));
    entry("lyrics", value_text(f.lyrics));
    return out + "}";
}

namespace {

Logger& matching_logger() {
    // Looked up on first use and kept; the initialisation of a local static is thread-safe.
    static Logger& logger = get_logger("tunara.utils.matching");
    return logger;
}

}  // namespace

// The level is read once per Trace, so a change of level while a result is being scored has no
// effect on that object.
Trace::Trace(const Song& song, const Result& result)
    : song_(song), result_(result), on_(matching_logger().is_enabled_for(logging::MATCH)) {}

// The test here spares the logging but not the message, which the caller has already built.
// Callers that join strings therefore ask on() first.
void Trace::operator()(std::string_view message) const {
    if (on_) debug(song_.song_id, result_.result_id(), message);
}

// Joins label and number only when tracing is on, so a plain score can be traced without asking
// on().
void Trace::operator()(std::string_view label, double value) const {
    if (on_) debug(song_.song_id, result_.result_id(), std::string(label) + number_text(value));
}

}  // namespace tunara::matching_detail

namespace tunara {

void debug(const std::optional<std::string>& song_id, std::string_view result_id,
           std::string_view message) {
    matching_detail::matching_logger().match("[%s|%s] %s", song_id.value_or("None"),
                                             std::string(result_id), std::string(message));
}

}  // namespace tunara

#pragma once
// One candidate recording that an audio provider found for a song, and the
// insertion-ordered result-to-score map in which searches collect them.
//
// A result is a value: it cannot be changed after construction, and two
// results with equal fields are the same key of a score map.
//
//   Result hit({.source = "YouTubeMusic", .url = "https://...", .verified = true,
//               .name = "Paper Lanterns", .duration = 201.0, .author = "The Lamplighters",
//               .result_id = "a1b2c3",
//               .artists = std::vector<std::string>{"The Lamplighters"}});

#include "tunara/errors.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tunara {

// A result dictionary or text that cannot be read back.
TUNARA_DECLARE_ERROR(ResultError);

class Result {
public:
    // The fields, in the order of the dictionary form. The first seven are
    // always set by providers; the others stay absent unless one sets them.
    struct Fields {
        std::string source;  // provider name: "YouTube", "YouTubeMusic", "piped", ...
        std::string url;     // page or watch link, the download URL
        bool verified = false;
        std::string name;
        double duration = 0.0;  // seconds
        std::string author;     // uploader, channel or first artist
        std::string result_id;
        std::optional<bool> isrc_search;  // found by searching for an ISRC
        std::optional<std::string> search_query;
        std::optional<std::vector<std::string>> artists;
        std::optional<std::int64_t> views;
        // "explicit" in the dictionary form; the word is reserved in C++.
        std::optional<bool> explicit_;
        std::optional<std::string> album;
        std::optional<int> year;
        std::optional<int> track_number;
        std::optional<std::string> genre;
        std::optional<std::string> lyrics;

        bool operator==(const Fields&) const = default;
    };

    explicit Result(Fields fields);

    [[nodiscard]] const Fields& fields() const { return fields_; }

    [[nodiscard]] const std::string& source() const { return fields_.source; }
    [[nodiscard]] const std::string& url() const { return fields_.url; }
    [[nodiscard]] bool verified() const { return fields_.verified; }
    [[nodiscard]] const std::string& name() const { return fields_.name; }
    [[nodiscard]] double duration() const { return fields_.duration; }
    [[nodiscard]] const std::string& author() const { return fields_.author; }
    [[nodiscard]] const std::string& result_id() const { return fields_.result_id; }
    [[nodiscard]] const std::optional<bool>& isrc_search() const { return fields_.isrc_search; }
    [[nodiscard]] const std::optional<std::string>& search_query() const {
        return fields_.search_query;
    }
    [[nodiscard]] const std::optional<std::vector<std::string>>& artists() const {
        return fields_.artists;
    }
    [[nodiscard]] const std::optional<std::int64_t>& views() const { return fields_.views; }
    [[nodiscard]] const std::optional<bool>& explicit_() const { return fields_.explicit_; }
    [[nodiscard]] const std::optional<std::string>& album() const { return fields_.album; }
    [[nodiscard]] const std::optional<int>& year() const { return fields_.year; }
    [[nodiscard]] const std::optional<int>& track_number() const { return fields_.track_number; }
    [[nodiscard]] const std::optional<std::string>& genre() const { return fields_.genre; }
    [[nodiscard]] const std::optional<std::string>& lyrics() const { return fields_.lyrics; }

    // Over every field; worked out once, since the fields never change.
    [[nodiscard]] std::size_t hash() const { return hash_; }

    bool operator==(const Result& other) const {
        return hash_ == other.hash_ && fields_ == other.fields_;
    }

    // The dictionary form: one entry per field, in field order, null for an
    // absent value.
    [[nodiscard]] nlohmann::ordered_json json() const;
    // A result from its dictionary form. Missing optional keys are absent;
    // a missing required key, an unknown key or a value of the wrong type is
    // a ResultError naming the key.
    static Result from_dict(const nlohmann::ordered_json& dict);
    // from_dict of the object a JSON text holds.
    static Result from_data_dump(std::string_view text);

private:
    Fields fields_;
    std::size_t hash_;
};

// Results with their scores, in the order in which they were first entered;
// entering a result equal to one already held replaces that one's score and
// keeps its place.
class ResultScores {
public:
    using value_type = std::pair<Result, double>;
    using const_iterator = std::vector<value_type>::const_iterator;

    void set(const Result& result, double score);
    // Every entry of the other map, set in its order.
    void merge(const ResultScores& other);
    [[nodiscard]] std::optional<double> find(const Result& result) const;
    [[nodiscard]] bool contains(const Result& result) const { return find(result).has_value(); }

    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    [[nodiscard]] const_iterator begin() const { return items_.begin(); }
    [[nodiscard]] const_iterator end() const { return items_.end(); }
    [[nodiscard]] const std::vector<value_type>& items() const { return items_; }

private:
    [[nodiscard]] std::optional<std::size_t> index_of(const Result& result) const;

    std::vector<value_type> items_;
    // hash of a result -> its position in items_
    std::unordered_multimap<std::size_t, std::size_t> index_;
};

}  // namespace tunara

template <>
struct std::hash<tunara::Result> {
    std::size_t operator()(const tunara::Result& result) const noexcept { return result.hash(); }
};

/*
 * Converts songs to JSON text and back, in a plain form and a sync form. Writing builds the whole
 * text first and then replaces the file. Reading loads the text, parses it, checks its shape and
 * converts the songs one by one. The file readers and the text parsers share plain_from and
 * sync_from, which take an optional path used only to word error messages. Parse, song and write
 * errors are rethrown as SaveFileError.
 */
#include "tunara/output/save_file.hpp"

#include "tunara/types/song_json.hpp"
#include "tunara/base/files.hpp"
#include "tunara/base/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunara {
namespace {

using nlohmann::ordered_json;
namespace fs = std::filesystem;

std::string dump(const ordered_json& document, SaveFileEncoding encoding) {
    // Text read from tags may hold broken UTF-8; a replacement character
    // beats losing the whole file.
    return document.dump(4, ' ', encoding == SaveFileEncoding::ascii,
                         ordered_json::error_handler_t::replace);
}

ordered_json songs_json(const std::vector<Song>& songs) {
    ordered_json list = ordered_json::array();
    for (const auto& song : songs) list.push_back(song_to_json(song));
    return list;
}

// A null path means that the text was handed over directly, so the message has no file to name.
std::string subject(const fs::path* path) {
    return path ? "The save file " + path->string() : std::string("The save file");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SaveFileError("Cannot open the save file " + path.string() + ": " +
                            std::strerror(errno));
    }
    // An empty file gives an empty string here, and parse_json is left to judge it.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SaveFileError("Cannot read the save file " + path.string());
    return text.str();
}

ordered_json parse_json(const std::string& text, const fs::path* path) {
    try {
        return parse_outside_json<ordered_json>(text);
    } catch (const ordered_json::parse_error& error) {
        throw SaveFileError(subject(path) + " is not valid JSON: " + error.what());
    }
}

// One invalid song fails the whole list, so the caller never gets a partial result. The number in
// the message counts from 1: a failure at list[0] is reported as number 1.
std::vector<Song> songs_from(const ordered_json& list, const fs::path* path) {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            songs.push_back(from_dict(list[i]));
        } catch (const SongError& error) {
            throw SaveFileError(subject(path) + " holds an invalid song (number " +
                                std::to_string(i + 1) + "): " + error.what());
        }
    }
    return songs;
}

std::vector<Song> plain_from(const std::string& text, const fs::path* path) {
    const ordered_json document = parse_json(text, path);
    if (!document.is_array()) {
        throw SaveFileError(subject(path) + " does not hold a list of songs");
    }
    return songs_from(document, path);
}

// Text that is not JSON fails in parse_json with its own message, while a wrong shape gives
// INVALID_SYNC_FILE. The three iterators point into document, which therefore has to live until
// the songs are converted.
SyncFile sync_from(const std::string& text, const fs::path* path) {
    const ordered_json document = parse_json(text, path);
    if (!document.is_object()) throw SaveFileError(INVALID_SYNC_FILE);
    const auto type = document.find("type");
    const auto query = document.find("query");
    const auto songs = document.find("songs");
    // The order of the tests matters: type and songs are compared with end() before they are
    // dereferenced.
    if (type == document.end() || *type != "sync" || songs == document.end() ||
        !songs->is_array()) {
        throw SaveFileError(INVALID_SYNC_FILE);
    }
    // The queries are what a later run compares the recorded songs with: a
    // file without any would have every recorded song deleted.
    if (query == document.end() || !query->is_array() || query->empty()) {
        throw SaveFileError(INVALID_SYNC_FILE);
    }
    SyncFile sync;
    for (const auto& entry : *query) {
        if (!entry.is_string()) throw SaveFileError(INVALID_SYNC_FILE);
        sync.query.push_back(entry.get<std::string>());
    }
    // The shape is settled by now, so a bad song is reported with its number and reason instead of
    // INVALID_SYNC_FILE.
    sync.songs = songs_from(*songs, path);
    return sync;
}

// Until the rename, the previous file (if any) stays whole.
void replace_file(const fs::path& path, const std::string& text) {
    // Translating FileError here lets callers of both write functions handle one error type for a
    // failed write.
    try {
        write_file_atomically(path, text);
    } catch (const FileError& error) {
        throw SaveFileError(std::string("Cannot write the save file: ") + error.what());
    }
}

}  // namespace

std::string save_file_text(const std::vector<Song>& songs, SaveFileEncoding encoding) {
    return dump(songs_json(songs), encoding);
}

std::string sync_file_text(const SyncFile& sync, SaveFileEncoding encoding) {
    ordered_json document = ordered_json::object();
    // ordered_json keeps the order of insertion, so the text reads type, query, songs. The default
    // nlohmann::json would sort the keys.
    document["type"] = "sync";
    document["query"] = sync.query;
    document["songs"] = songs_json(sync.songs);
    return dump(document, encoding);
}

void write_save_file(const fs::path& path, const std::vector<Song>& songs,
                     SaveFileEncoding encoding) {
    // The text is complete before replace_file starts, so a failure while building it does not
    // touch the old file.
    replace_file(path, save_file_text(songs, encoding));
}

void write_sync_file(const fs::path& path, const SyncFile& sync, SaveFileEncoding encoding) {
    replace_file(path, sync_file_text(sync, encoding));
}

std::vector<Song> read_save_file(const fs::path& path) {
    return plain_from(read_text(path), &path);
}

std::vector<Song> parse_save_file(const std::string& text) {
    return plain_from(text, nullptr);
}

SyncFile read_sync_file(const fs::path& path) {
    return sync_from(read_text(path), &path);
}

SyncFile parse_sync_file(const std::string& text) {
    return sync_from(text, nullptr);
}

}  // namespace tunara

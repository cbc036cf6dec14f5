/*
 * Makes short sine tones with ffmpeg and serves them over HTTP. Registering a recording writes its
 * file into the server's temporary folder and enters it in a map; the route handlers look IDs up
 * there through a locked lookup. A watch link leads by redirect either straight to the file or to
 * an HTML page that links to it.
 */
#include "support/media_server.hpp"

#include "support/run_program.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tunara::test {
namespace {

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // An empty PATH entry, as between two colons, is skipped rather than taken as the current
        // folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error(name + " was not found on PATH");
}

std::string content_type(const std::string& format) {
    if (format == "m4a") return "audio/mp4";
    if (format == "webm") return "audio/webm";
    return "audio/ogg";
}

// The file name part of "/media/ID.ext" or "/page/ID.html" without its extension.
std::string stem_of(const std::string& name) {
    return std::filesystem::path(name).stem().string();
}

}  // namespace

void make_test_audio(const std::filesystem::path& path, std::string_view format, double seconds) {
    // Looked up on the first call and kept; if the lookup throws, the next call tries again.
    static const std::string ffmpeg = find_on_path("ffmpeg");
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=" + std::to_string(seconds)};
    // The container is named with -f in each case, so ffmpeg does not infer it from the extension
    // of the path.
    if (format == "m4a") {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k", "-f", "ipod"});
    } else if (format == "webm") {
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "64k", "-f", "webm"});
    } else if (format == "opus") {
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "64k", "-f", "ogg"});
    } else if (format == "mp3") {
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "96k", "-f", "mp3"});
    } else {
        throw std::invalid_argument("no test audio for format " + std::string(format));
    }
    args.push_back(path.string());
    const ProgramResult result = run_program(ffmpeg, args);
    // run_program turns a failed exec into 127 and death by a signal into 128 plus its number, so
    // this test catches those as well.
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg could not make " + path.string() + ": " + result.err);
    }
}

MediaServer::MediaServer(std::optional<FakeTls> tls) : FakeHttpServer(std::move(tls)) {
    route("GET", "/watch", [this](const FakeRequest& request) {
        const auto id = request.param("v");
        const auto recording = id ? find(*id) : std::nullopt;
        if (!recording) return FakeResponse::not_found();
        // With a view count, "tone2" goes to /page/tone2.html; without one, an m4a "tone1" goes to
        // /media/tone1.m4a.
        return FakeResponse::redirect(recording->view_count ? "/page/" + *id + ".html"
                                                            : "/media/" + *id + "." + recording->format);
    });
    route("GET", "/media/{name}", [this](const FakeRequest& request) {
        // Only the stem is looked up: /media/tone1.webm still serves tone1 in the format it was
        // registered with.
        const auto recording = find(stem_of(request.path_param("name")));
        if (!recording) return FakeResponse::not_found();
        return FakeResponse::file(recording->file, content_type(recording->format));
    });
    route("GET", "/page/{name}", [this](const FakeRequest& request) {
        const std::string id = stem_of(request.path_param("name"));
        const auto recording = find(id);
        if (!recording) return FakeResponse::not_found();
        return FakeResponse::html(page_html(id, *recording));
    });
}

// The handlers use the map and its mutex through this, and members are destroyed before the base
// class destructor runs, so the server is stopped here while they still exist.
MediaServer::~MediaServer() {
    stop();
}

const std::filesystem::path& MediaServer::add(const std::string& id, const std::string& format,
                                              double seconds,
                                              std::optional<std::int64_t> view_count) {
    const std::filesystem::path file = folder_.path() / (id + "." + format);
    make_test_audio(file, format, seconds);
    // Locked only once the tone is written: lookups need not wait for ffmpeg, and a new ID cannot
    // be found before its file is complete.
    std::lock_guard lock(mutex_);
    auto& recording = recordings_[id];
    recording = Recording{format, file, view_count};
    // The reference points into the map entry, which later insertions of other IDs do not move.
    return recording.file;
}

std::string MediaServer::watch_url(std::string_view id) const {
    return url("/watch?v=" + std::string(id));
}

std::string MediaServer::media_url(std::string_view id) const {
    const auto recording = find(std::string(id));
    // An unknown ID still yields a link, ending in .m4a, which the media route answers with 404.
    return url("/media/" + std::string(id) + "." + (recording ? recording->format : "m4a"));
}

// Returns a copy, so callers can use it after the lock is released. The mutex is not recursive: do
// not call this while holding it.
std::optional<MediaServer::Recording> MediaServer::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = recordings_.find(id);
    return it == recordings_.end() ? std::nullopt : std::optional<Recording>(it->second);
}

std::string MediaServer::page_html(const std::string& id, const Recording& recording) const {
    std::ostringstream page;
    page << "<!DOCTYPE html><html><head><title>Tone " << id << "</title>\n"
         << R"(<script type="application/ld+json">{"@context": "https://schema.org", )"
         << R"("@type": "AudioObject", "name": "Tone )" << id << R"(", "contentUrl": ")"
         << url("/media/" + id + "." + recording.format) << R"(", "interactionStatistic": )"
         << R"({"@type": "InteractionCounter", "interactionType": "https://schema.org/ListenAction", )"
         << R"("userInteractionCount": )" << *recording.view_count << "}}</script>\n"
         << "</head><body></body></html>\n";
    return page.str();
}

}  // namespace tunara::test

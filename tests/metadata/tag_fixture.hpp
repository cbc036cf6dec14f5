#pragma once
// Helpers of the tag suites: a small audio file of each container, made
// once per run with ffmpeg and copied for every test, the song they get,
// a loopback host for its cover, and an independent reader of the tags
// (mutagen through the system Python).

#include "support/fake_http_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/types/song.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tunara::test {

// A fresh copy of a one-second tone in that container ("mp3", "m4a",
// "flac", "ogg", "opus", "wav").
inline std::filesystem::path tag_test_audio(const std::filesystem::path& folder, const std::string& encoding,
                                            const std::string& stem = "song") {
    static std::mutex mutex;
    static TempDir cache;
    static const std::map<std::string, std::vector<std::string>> codecs = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}}, {"m4a", {"-c:a", "aac", "-b:a", "64k", "-f", "ipod"}},
        {"flac", {"-c:a", "flac"}}, {"ogg", {"-c:a", "libvorbis"}},
        {"opus", {"-c:a", "libopus", "-b:a", "32k"}}, {"wav", {"-c:a", "pcm_s16le"}},
    };
    const auto original = cache.path() / ("tone." + encoding);
    {
        std::lock_guard lock(mutex);
        if (!std::filesystem::exists(original)) {
            std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                             "-i", "sine=frequency=440:duration=1"};
            const auto& codec = codecs.at(encoding);
            args.insert(args.end(), codec.begin(), codec.end());
            args.push_back(original.string());
            const auto result = run_program("/usr/bin/ffmpeg", args);
            if (result.status != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
        }
    }
    const auto copy = folder / (stem + "." + encoding);
    std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

// Bytes that stand for a JPEG picture, with a zero byte inside.
inline const std::string COVER_BYTES = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + std::string(200, 'x') + "\xFF\xD9";

// Serves COVER_BYTES at /cover.jpg.
class CoverHost : public FakeHttpServer {
public:
    CoverHost() {
        route("GET", "/cover.jpg", [](const FakeRequest&) { return FakeResponse::text(COVER_BYTES, 200, "image/jpeg"); });
    }
};

// Two artists, genres, numbers and counts, ISRC, popularity 100, explicit.
inline Song tagged_song(const std::string& cover_url) {
    Song song;
    song.name = "Title ü";
    song.artists = std::vector<std::string>{"First", "Second"};
    song.artist = "First";
    song.genres = std::vector<std::string>{"dance pop", "pop"};
    song.disc_number = 1;
    song.disc_count = 2;
    song.album_name = "Album";
    song.album_artist = "Album Artist";
    song.year = 2017;
    song.date = "2017-05-12";
    song.track_number = 3;
    song.tracks_count = 12;
    song.explicit_ = true;
    song.publisher = "Label";
    song.url = "https://open.spotify.com/track/abc";
    song.isrc = "USUM71703861";
    song.cover_url = cover_url;
    song.copyright_text = "2017 Label";
    song.download_url = "https://music.example/watch?v=xyz";
    song.popularity = 100;
    return song;
}

// The tags as an independent reader sees them: frame, atom or comment name
// to a simplified value, plus "version" for ID3 tags.
inline nlohmann::json independent_tags(const std::filesystem::path& file) {
    static const std::string script = R"PY(
import sys, json
path = sys.argv[1]
out = {}
def id3(tags):
    out['version'] = list(tags.version[:2])
    for key, f in tags.items():
        name = f.FrameID
        if name == 'APIC': v = {'type': int(f.type), 'mime': f.mime, 'desc': f.desc, 'size': len(f.data)}
        elif name == 'POPM': v = {'rating': f.rating}
        elif name == 'SYLT': v = {'lang': f.lang, 'format': int(f.format), 'type': int(f.type), 'text': [[t, ms] for t, ms in f.text]}
        elif name == 'USLT': v = {'lang': f.lang, 'desc': f.desc, 'text': f.text}
        elif name == 'COMM': v = {'lang': f.lang, 'desc': f.desc, 'text': [str(t) for t in f.text]}
        elif name.startswith('W'): v = f.url
        else: v = [str(t) for t in f.text]
        out[key] = v
if path.endswith('.mp3'):
    from mutagen.id3 import ID3
    id3(ID3(path, translate=False))
elif path.endswith('.wav'):
    from mutagen.wave import WAVE
    id3(WAVE(path).tags)
else:
    from mutagen import File
    f = File(path)
    if path.endswith('.m4a'):
        for k, v in f.tags.items():
            if k == 'covr': out[k] = [{'format': int(c.imageformat), 'size': len(c)} for c in v]
            elif k.startswith('----'): out[k] = [bytes(x).decode() for x in v]
            else: out[k] = [list(x) if isinstance(x, tuple) else x for x in v]
    else:
        for k in f.tags.keys():
            v = f.tags[k]
            out[k.lower()] = ['<%d chars>' % len(x) for x in v] if k.lower() == 'metadata_block_picture' else v
        for p in getattr(f, 'pictures', []):
            out.setdefault('pictures', []).append({'type': p.type, 'mime': p.mime, 'desc': p.desc, 'size': len(p.data)})
print(json.dumps(out))
)PY";
    const auto result = run_program("/usr/bin/python3", {"-c", script, file.string()});
    if (result.status != 0) throw std::runtime_error("mutagen could not read " + file.string() + ": " + result.err);
    return nlohmann::json::parse(result.out);
}

inline bool have_mutagen() {
    static const bool found = run_program("/usr/bin/python3", {"-c", "import mutagen"}).status == 0;
    return found;
}

}  // namespace tunara::test

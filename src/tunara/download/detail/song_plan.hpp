#pragma once
// What the per-song pipeline does with a song, decided from values alone:
// the rules of the overwrite modes, skip files and metadata refreshes. The
// pipeline gathers the facts, asks for the plan and carries it out, so the
// rules can be read (and tested) without a disk or a network.
//
//   plan_song({.present = true, .has_duplicates = true}, settings);
//   // overwrite "force": {.action = download, .replace = true}
//
// Internal to the download unit.

#include "tunara/types/options.hpp"
#include "tunara/types/song.hpp"

namespace tunara::detail {

// Whether the song names itself well enough to be found: a URL, a song id,
// or a name and an artist. A song without is refused before any work.
bool has_required_fields(const Song& song);

// Whether any value the tags need is missing, so that a full lookup is due:
// a name (for a song known by URL only), genres, disc and track counts, the
// track number, the album id or the album artist.
bool lacks_tag_data(const Song& song);

// What is known about a song once its output path is settled.
struct SongFacts {
    // The output path or one of the song's other files exists.
    bool present = false;
    // Some of these are other files than the output path.
    bool has_duplicates = false;
    bool output_exists = false;
    // The output path's skip file exists.
    bool skip_file = false;
    // lacks_tag_data of the song.
    bool lacks_tag_data = false;
    // The song was already looked up in full in this run (its output path
    // needed it).
    bool reinitialised = false;
};

enum class SongAction {
    // A respected skip file marks the song as done; the tracker gets no
    // notification.
    skip_marked,
    // Present and overwrite "skip"; the tracker shows "Skipped".
    skip_present,
    // Present and overwrite "metadata": one file is kept and retagged.
    retag,
    // Downloaded to the output path.
    download,
};

struct SongPlan {
    SongAction action = SongAction::download;
    // For a skipped song: the result is the output path (for a present song
    // also when only a duplicate exists).
    bool skip_gives_output = false;
    // The song is looked up in full before its lyrics are searched.
    bool refresh = false;
    // Overwrite "force" over a present song: the duplicates are deleted
    // before the download.
    bool replace = false;
};

// The plan for a song. In order: a respected skip file skips it; a present
// song is skipped ("skip"), replaced ("force") or retagged ("metadata");
// everything else is downloaded. Songs that are not skipped are refreshed
// when they lack tag data, or once per run under fetch_albums, and have
// their lyrics searched.
SongPlan plan_song(const SongFacts& facts, const DownloaderOptions& settings);

}  // namespace tunara::detail

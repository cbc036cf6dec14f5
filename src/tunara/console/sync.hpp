#pragma once
// The sync operation: keeps a folder in step with playlists and other
// queries. The first run records the queries and their songs in a sync file
// and downloads the songs; later runs, given only that file, resolve the
// queries again, delete the files of songs that left the lists, move files
// whose names changed, rewrite the sync file and download what is missing.
//
//   sync({"https://open.spotify.com/playlist/..."}, downloader);  // save_file set
//   sync({"music.sync.tunara"}, downloader);                       // later runs
//
// Deletions and renames happen before the sync file is rewritten, and the
// sync file is rewritten (atomically) before any download starts, so a run
// cut short at any moment converges when started again.
//
// A song whose lookup failed is no song that left the lists: its file is
// neither deleted nor moved and its recorded entry stays in the sync file
// (when a failed song has no link to tell which recorded song it is, nothing
// is deleted at all). The songs that did resolve are synced and downloaded,
// and then the run fails with SyncError saying how many could not be
// checked.

#include "tunara/download/downloader.hpp"
#include "tunara/errors.hpp"

#include <string>
#include <vector>

namespace tunara {

// A wrong combination of arguments or a query that cannot start a sync.
TUNARA_DECLARE_ERROR(SyncError);

void sync(const std::vector<std::string>& query, Downloader& downloader);

}  // namespace tunara

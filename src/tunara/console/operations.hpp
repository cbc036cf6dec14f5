#pragma once
// The console operations that resolve queries and hand the songs to the one
// downloader of the run:
//
//   download  resolve (without completing), then download every song;
//   save      resolve completely, then write the songs' metadata to the save
//             file or, for the target "-", to standard output;
//   url       resolve completely, then print the direct audio link of every
//             song, one line each.
//
// save and url do their per-song searches on the downloader's workers, at
// most `threads` songs at a time; a song that fails there is logged and
// left out. Failures while resolving end the operation. Standard output
// carries only the results; logs and progress go to standard error.
//
// Songs given up on do not make a run a success when nothing came of it:
// download and url fail (DownloaderError) when no song asked for came out.
// save fails when songs were lost to errors (a completion that failed, an
// audio search that failed rather than found nothing) or when no entry came
// out for the songs asked for; it then never replaces an existing save file
// with what it has. A target that is not there yet still gets the entries
// there are (none: nothing is written); "-" still gets them printed.

#include "tunara/download/downloader.hpp"

#include <string>
#include <vector>

namespace tunara {

void download(const std::vector<std::string>& query, Downloader& downloader);
void save(const std::vector<std::string>& query, Downloader& downloader);
void url(const std::vector<std::string>& query, Downloader& downloader);

}  // namespace tunara

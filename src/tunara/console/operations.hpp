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
// left out, and the operation still succeeds. Failures while resolving end
// the operation. Standard output carries only the results; logs and
// progress go to standard error.

#include "tunara/download/downloader.hpp"

#include <string>
#include <vector>

namespace tunara {

void download(const std::vector<std::string>& query, Downloader& downloader);
void save(const std::vector<std::string>& query, Downloader& downloader);
void url(const std::vector<std::string>& query, Downloader& downloader);

}  // namespace tunara

#pragma once
// How much of an audio file can really be played, read from the audio data
// that is in the file rather than from what its header promises. A file cut
// short while it was written (a full disk, a failed tag write) keeps the
// header of the whole song, so the header alone proves nothing: a FLAC file
// names its full length in its stream info however much of it is missing.
//
//   const auto seconds = playable_seconds(partial);   // 12.4 for a cut file
//   if (seconds && *seconds < expected - slack) ... the file is not whole
//
// Per container, without decoding and in a few milliseconds:
//   MP3   the MPEG audio frames that are there in full, walked one by one
//   FLAC  the position of the last frame that follows its predecessor,
//         found from the end of the file (its header checksum must hold)
//   Ogg   (Opus, Vorbis) the granule position of the last complete page
//   MP4   the movie's duration, in proportion to the media data present
//   WAV   the sample data present, at the format's byte rate

#include "tunara/errors.hpp"

#include <filesystem>
#include <optional>

namespace tunara {

TUNARA_DECLARE_ERROR(AudioCheckError);

// Seconds of audio in the file; 0 for a file of a known container without
// any complete audio in it (an empty file too); none for a container this
// reader does not know, or one that does not tell (a fragmented MP4).
// Fails with AudioCheckError when the file cannot be read.
std::optional<double> playable_seconds(const std::filesystem::path& file);

}  // namespace tunara

#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "shared/flac.h"

namespace vs {

// What the import learns about an uploaded recording.
struct SharedAudio {
  std::string format;  // "FLAC" or "MP3"
  std::int64_t sampleRate = 0;
  std::int64_t bits = 0;
  double duration = 0;
  std::string path;  // the file that becomes the entry's audio
};

// A refusal with the status and the text the user sees.
struct Refusal {
  int status;
  std::string text;
};

// The FLAC header check on a file's first bytes; unreadable when the file
// cannot be opened.
FlacHeader checkFLAC(const std::string& path);

// Checks the uploaded file at `upload` and makes the entry's audio from it: a
// sound FLAC file stays as it is, any other audio becomes `upload` + ".mp3" at
// 128 kbit/s. ffmpeg and ffprobe share the one deadline. On failure the MP3
// companion, if one was made, is removed; `upload` itself is the caller's.
std::expected<SharedAudio, Refusal> prepareAudio(const std::string& upload,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::function<bool()>& gone);

// Parsers of the two programs' outputs, apart for testing.
// The duration from ffmpeg's -progress output: the last readable out_time_us.
std::expected<double, bool> progressDuration(const std::string& output);
// The duration from ffprobe's JSON, when its first stream is at 128000 bit/s.
std::expected<double, bool> probedDuration(const std::string& json);

}  // namespace vs

/*
 * Turns an uploaded recording into audio the catalogue can keep, or into a refusal with its text.
 * prepareAudio reads the header first: a sound FLAC file is decoded once to prove it whole, a
 * broken one is refused, and anything else is encoded to MP3 and then measured by ffprobe. Two
 * parsers turn the programs' text into seconds, and both paths meet at one length check. The child
 * runs share one deadline and one gone callback.
 */
#include "audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "process.h"

namespace vs {
namespace {

constexpr double kMaxSeconds = 3600;
// Both ffmpeg runs stop a little past the limit, so a longer recording shows
// as too long without being decoded whole.
constexpr const char* kDecodeLimit = "3602";
// ffprobe answers a few hundred bytes; anything far larger is not its JSON.
constexpr std::size_t kMaxProbeOutput = 1 << 20;

const char* const kBrokenFlac = "Файл FLAC повреждён или недоступен";
const char* const kUnreadable = "Не удалось прочитать аудиофайл целиком";
const char* const kTooLong = "Нужна запись длительностью до часа";

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text must be a number: "3.0" passes, "N/A" and "3.0s" do not. from_chars takes no
// leading plus, so one is dropped first.
bool parseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// from_chars also accepts "nan" and "inf"; NaN fails the comparisons and infinity is over the
// limit, so neither passes as a length.
bool fitsHour(double d) { return d > 0 && d <= kMaxSeconds; }

}  // namespace

FlacHeader checkFLAC(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::array<char, kFlacHeaderBytes> b{};
  std::size_t have = 0;
  // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
  // the buffer is full or the file ends.
  while (have < b.size()) {
    ssize_t n = ::read(fd, b.data() + have, b.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return checkFLACHeader(std::string_view(b.data(), have));
}

std::expected<double, bool> progressDuration(const std::string& output) {
  std::expected<double, bool> found = std::unexpected(false);
  std::string_view rest(output);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    constexpr std::string_view key = "out_time_us=";
    if (!line.starts_with(key)) continue;
    double us;
    // An unreadable value leaves the last good one in place. Microseconds become seconds: 1500000
    // gives 1.5.
    if (parseNumber(line.substr(key.size()), us)) found = us / 1'000'000;
  }
  return found;
}

std::expected<double, bool> probedDuration(const std::string& json) {
  // With exceptions turned off, bad JSON comes back as a discarded value. The string checks below
  // come before get, which throws on a value of another type.
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(false);
  auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array() || streams->empty()) return std::unexpected(false);
  const auto& first = (*streams)[0];
  if (!first.is_object()) return std::unexpected(false);
  auto rate = first.find("bit_rate");
  auto dur = first.find("duration");
  if (rate == first.end() || !rate->is_string() || rate->get<std::string>() != "128000") return std::unexpected(false);
  if (dur == first.end() || !dur->is_string()) return std::unexpected(false);
  double d;
  if (!parseNumber(dur->get<std::string>(), d)) return std::unexpected(false);
  return d;
}

std::expected<SharedAudio, Refusal> prepareAudio(const std::string& upload,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::function<bool()>& gone) {
  SharedAudio audio;
  FlacHeader flac = checkFLAC(upload);
  if (flac.kind == FlacHeader::unreadable || flac.kind == FlacHeader::broken) {
    return std::unexpected(Refusal{422, kBrokenFlac});
  }
  if (flac.kind == FlacHeader::sound) {
    std::string progress;
    ChildOptions opt{deadline, nullptr, gone};
    // Only the last progress lines matter; keep the tail so a long decode cannot grow it.
    opt.out = [&](std::string_view s) {
      progress.append(s);
      // At 70000 bytes the search goes back from offset 65904 to a newline and drops everything up
      // to it. At least the last 4095 bytes stay, starting on a whole line.
      if (progress.size() > 64 * 1024) {
        auto cut = progress.rfind('\n', progress.size() - 4096);
        if (cut != std::string::npos) progress.erase(0, cut + 1);
      }
    };
    // The null output discards the samples: this run exists for its exit status and its progress
    // lines. With -xerror a damaged frame fails the run, which a look at the header alone would
    // miss.
    auto run = runChild(
        {"ffmpeg", "-v",   "error", "-nostdin", "-xerror",    "-protocol_whitelist", "file",   "-f", "flac", "-i",
         upload,   "-map", "0:a:0", "-t",       kDecodeLimit, "-progress",           "pipe:1", "-f", "null", "-"},
        opt);
    if (!run.ok()) return std::unexpected(Refusal{422, kBrokenFlac});
    audio.format = "FLAC";
    audio.sampleRate = flac.sampleRate;
    audio.bits = flac.bits;
    // No readable progress gives 0, which the length check below refuses.
    audio.duration = progressDuration(progress).value_or(0);
    audio.path = upload;
  } else {
    const std::string out = upload + ".mp3";
    // ffmpeg can leave a partly written file behind when it fails, so the refusals in this branch
    // remove the MP3.
    auto refuse = [&](const char* text) {
      ::unlink(out.c_str());
      return std::unexpected(Refusal{422, text});
    };
    // Only the first audio stream is taken, without cover art, tags or chapters from the upload.
    // The output must not exist yet: with -nostdin and no -y ffmpeg will not overwrite it.
    auto run = runChild({"ffmpeg",
                         "-v",
                         "error",
                         "-nostdin",
                         "-xerror",
                         "-protocol_whitelist",
                         "file",
                         "-format_whitelist",
                         "mp3,flac,wav,mov,ogg,aac",
                         "-i",
                         upload,
                         "-map",
                         "0:a:0",
                         "-t",
                         kDecodeLimit,
                         "-map_metadata",
                         "-1",
                         "-map_chapters",
                         "-1",
                         "-vn",
                         "-ac",
                         "2",
                         "-ar",
                         "44100",
                         "-c:a",
                         "libmp3lame",
                         "-b:a",
                         "128k",
                         "-threads",
                         "1",
                         out},
                        ChildOptions{deadline, nullptr, gone});
    if (!run.ok()) return refuse(kUnreadable);
    std::string json;
    bool tooBig = false;
    auto probe = runChild({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=bit_rate,duration", "-of", "json", out},
                          ChildOptions{deadline,
                                       [&](std::string_view s) {
                                         // A chunk that would pass the limit is dropped and
                                         // flagged, so json stays within 1 MiB and is not parsed
                                         // once the flag is set.
                                         if (json.size() + s.size() > kMaxProbeOutput)
                                           tooBig = true;
                                         else
                                           json.append(s);
                                       },
                                       gone});
    if (!probe.ok() || tooBig) return refuse(kTooLong);
    auto d = probedDuration(json);
    if (!d) return refuse(kTooLong);
    audio.format = "MP3";
    audio.duration = *d;
    audio.path = out;
  }
  // A two-hour upload arrives here as about 3602 seconds and is refused; exactly 3600 passes.
  if (!fitsHour(audio.duration)) {
    if (audio.path != upload) ::unlink(audio.path.c_str());
    return std::unexpected(Refusal{422, kTooLong});
  }
  return audio;
}

}  // namespace vs

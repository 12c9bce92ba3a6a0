/*
 * Runs prepareAudio on real recordings, and checks the header and output parsers on hand-made
 * bytes and text. The fixture gives each test its own temporary folder, where make has ffmpeg
 * produce a tone or silence, and listing shows which files are left after a call. The AudioTest
 * cases need ffmpeg and ffprobe installed; the parser tests start no child.
 */
#include "audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process.h"

namespace vs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller reads the file.
void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vl-audio-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes a recording of a tone with ffmpeg; `extra` picks codec and rate.
  fs::path make(const std::string& name, const std::string& seconds, std::vector<std::string> extra = {},
                const std::string& source = "sine=frequency=440") {
    fs::path out = dir_ / name;
    std::vector<std::string> argv{"ffmpeg", "-v",    "error", "-nostdin",
                                  "-f",     "lavfi", "-i",    source + ":duration=" + seconds};
    // The extras follow the input and so apply to the output. Names such as "import-a" have no
    // extension, so -f there must name the format.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(out.string());
    ChildOptions opt;
    opt.deadline = Clock::now() + 120s;
    EXPECT_TRUE(runChild(argv, opt).ok()) << name;
    return out;
  }

  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory is read in no set order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  static Clock::time_point soon() { return Clock::now() + 120s; }

  fs::path dir_;
};

TEST_F(AudioTest, SoundFlacIsKeptWhole) {
  auto flac = make("import-a", "3", {"-ar", "48000", "-sample_fmt", "s16", "-f", "flac"});
  const std::string before = readAll(flac);
  auto got = prepareAudio(flac, soon(), nullptr);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->format, "FLAC");
  EXPECT_EQ(got->sampleRate, 48000);
  EXPECT_EQ(got->bits, 16);
  EXPECT_NEAR(got->duration, 3.0, 0.01);
  EXPECT_EQ(got->path, flac.string());
  EXPECT_EQ(readAll(flac), before);
  EXPECT_EQ(listing(), std::vector<std::string>{"import-a"});
}

TEST_F(AudioTest, OtherFormatsBecomeMp3At128k) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"wav", {"-f", "wav"}},
      {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"}},
      {"ogg", {"-c:a", "libvorbis", "-f", "ogg"}},
      {"m4a", {"-c:a", "aac", "-f", "ipod"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto up = make(std::string("import-") + c.name, "3", c.args);
    auto got = prepareAudio(up, soon(), nullptr);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->format, "MP3");
    EXPECT_EQ(got->sampleRate, 0);
    EXPECT_EQ(got->bits, 0);
    // The tolerance is wider than for FLAC because MP3 holds whole frames of 1152 samples, about
    // 26 ms at 44100 Hz, and the encoder adds padding.
    EXPECT_NEAR(got->duration, 3.0, 0.1);
    EXPECT_EQ(got->path, up.string() + ".mp3");
    EXPECT_EQ(readAll(got->path).substr(0, 3), "ID3") << "an MP3 stream was expected";
  }
}

TEST_F(AudioTest, RefusalsLeaveNoCompanionBehind) {
  auto good = readAll(make("tone.flac", "2", {"-f", "flac"}));
  std::string badInfo = good;
  badInfo[7] = 33;  // first block no longer a 34-byte STREAMINFO
  std::string badFrames = good;
  // Damages bytes well past the header fields, so the header still reads as sound and only the
  // decode can refuse the file.
  for (std::size_t i = 8200; i < badFrames.size() && i < 30000; ++i) badFrames[i] = static_cast<char>(i * 7);
  std::string zeroRate = good;
  // The sample rate is 20 bits: bytes 18 and 19 and the upper half of byte 20. The lower half
  // belongs to other fields and is kept.
  zeroRate[18] = zeroRate[19] = 0;
  zeroRate[20] = static_cast<char>(zeroRate[20] & 0x0f);
  // The source recording must go, or listing would show it beside import-x.
  fs::remove(dir_ / "tone.flac");

  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* text;
  };
  // Input not recognised as FLAC, the short "fLaC" included, goes to the encoder and gets its
  // text; a bad header or bad frames get the FLAC text.
  const Case cases[] = {
      {"garbage", std::string(5000, 'x'), 422, "Не удалось прочитать аудиофайл целиком"},
      {"empty", "", 422, "Не удалось прочитать аудиофайл целиком"},
      {"short fLaC", "fLaC\0\0\0\x22", 422, "Не удалось прочитать аудиофайл целиком"},
      {"bad STREAMINFO", badInfo, 422, "Файл FLAC повреждён или недоступен"},
      {"zero rate", zeroRate, 422, "Файл FLAC повреждён или недоступен"},
      {"broken frames", badFrames, 422, "Файл FLAC повреждён или недоступен"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path up = dir_ / "import-x";
    writeAll(up, c.bytes);
    auto got = prepareAudio(up, soon(), nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, c.status);
    EXPECT_EQ(got.error().text, c.text);
    EXPECT_EQ(listing(), std::vector<std::string>{"import-x"});
    fs::remove(up);
  }
}

TEST_F(AudioTest, DeadlineOverAllChildren) {
  auto flac = make("import-f", "2", {"-f", "flac"});
  auto wav = make("import-w", "2", {"-f", "wav"});
  // A deadline already reached fails the first child on each path; the texts tell the FLAC path
  // from the encoding path.
  auto past = Clock::now();
  auto f = prepareAudio(flac, past, nullptr);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "Файл FLAC повреждён или недоступен");
  auto w = prepareAudio(wav, past, nullptr);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, "Не удалось прочитать аудиофайл целиком");
  auto gone = prepareAudio(wav, soon(), [] { return true; });
  ASSERT_FALSE(gone);
  EXPECT_EQ(listing(), (std::vector<std::string>{"import-f", "import-w"}));
}

TEST_F(AudioTest, AnHourIsTheLimit) {
  // Silence at a low rate keeps these long recordings quick to make and check.
  const std::vector<std::string> args{"-ar", "8000", "-ac", "1", "-f", "flac"};
  auto hour = make("import-hour", "3600", args, "anullsrc=r=8000:cl=mono");
  // 3601 lies over the 3600 limit but under the 3602 seconds where decoding stops, so its true
  // length is what gets refused.
  auto longer = make("import-long", "3601", args, "anullsrc=r=8000:cl=mono");
  auto ok = prepareAudio(hour, soon(), nullptr);
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->format, "FLAC");
  EXPECT_EQ(ok->sampleRate, 8000);
  EXPECT_NEAR(ok->duration, 3600.0, 0.001);
  auto refused = prepareAudio(longer, soon(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Нужна запись длительностью до часа");
  EXPECT_EQ(refused.error().status, 422);
}

TEST(FlacHeaderTest, Fields) {
  std::string h(42, '\0');
  h.replace(0, 4, "fLaC");
  h[4] = static_cast<char>(0x80);  // last-block flag set, STREAMINFO
  h[7] = 34;
  // 44100 Hz = 0x0AC44, 24 bits per sample = 23 + 1.
  h[18] = 0x0A;
  h[19] = static_cast<char>(0xC4);
  // The 0x40 carries the last digit of 0x0AC44. 23 is binary 10111: its top bit is the 0x01 here,
  // and the other four are the 7 in the next byte.
  h[20] = static_cast<char>(0x40 | 0x01);
  h[21] = static_cast<char>(0x70);
  char tmpl[] = "/tmp/vl-flac-XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto check = [&](const std::string& bytes) {
    writeAll(tmpl, bytes);
    return checkFLAC(tmpl);
  };
  auto sound = check(h);
  EXPECT_EQ(sound.kind, FlacHeader::sound);
  EXPECT_EQ(sound.sampleRate, 44100);
  EXPECT_EQ(sound.bits, 24);

  struct Case {
    const char* name;
    int at;
    int value;
    FlacHeader::Kind kind;
  };
  const Case cases[] = {
      {"other block type", 4, 0x01, FlacHeader::broken},     {"block length", 7, 35, FlacHeader::broken},
      {"length high byte", 6, 1, FlacHeader::broken},        {"three bits per sample", 21, 0x20, FlacHeader::broken},
      {"four bits per sample", 21, 0x30, FlacHeader::sound}, {"not fLaC", 0, 'F', FlacHeader::not_flac},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = h;
    b[c.at] = static_cast<char>(c.value);
    // Clears the top bit of the sample size so that byte 21 alone sets it: 0x20 gives 2 + 1 = 3
    // bits, refused, and 0x30 gives 3 + 1 = 4, accepted.
    if (c.at == 21) b[20] = static_cast<char>(b[20] & ~1);
    EXPECT_EQ(check(b).kind, c.kind);
  }
  // One byte short of a full header, the file counts as not FLAC rather than as broken.
  EXPECT_EQ(check(h.substr(0, 41)).kind, FlacHeader::not_flac);
  ::unlink(tmpl);
  EXPECT_EQ(checkFLAC(tmpl).kind, FlacHeader::unreadable);
}

TEST(ProgressTest, LastReadableOutTimeWins) {
  // "N/A" and "bad" are passed over, and the spaces and carriage return are trimmed; 3000000
  // microseconds is the last number, 3.0 seconds.
  EXPECT_EQ(progressDuration("out_time_us=N/A\nout_time_us=1500000\nprogress=continue\n"
                             "  out_time_us=3000000 \r\nout_time_us=bad\nprogress=end\n"),
            3.0);
  EXPECT_FALSE(progressDuration("progress=end\n"));
}

TEST(ProbeTest, NeedsOneStreamAt128k) {
  EXPECT_EQ(probedDuration(R"({"programs":[],"streams":[{"duration":"3.030204","bit_rate":"128000"}]})"), 3.030204);
  // The right rate as a JSON number is refused like a wrong one, since only the string form is
  // accepted.
  const char* refused[] = {
      R"({"streams":[]})",
      R"({"streams":[{"duration":"3.0","bit_rate":"127999"}]})",
      R"({"streams":[{"duration":"3.0","bit_rate":128000}]})",
      R"({"streams":[{"duration":"N/A","bit_rate":"128000"}]})",
      R"({"streams":[{"bit_rate":"128000"}]})",
      R"({"streams":null})",
      "not json",
      "",
  };
  for (const char* j : refused) EXPECT_FALSE(probedDuration(j)) << j;
}

}  // namespace
}  // namespace vs

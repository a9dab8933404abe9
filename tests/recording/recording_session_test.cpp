#include "recording/recording_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "support/recording_mux_support.h"
#include "support/test_support.h"

namespace vigilorix::recording {
namespace {

namespace fs = std::filesystem;

// A picture with a moving gradient and a bright square, so that the encoder
// has texture and motion to code.
std::vector<uint8_t> Picture(int w, int h, int n) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool square = (x - 2 * n) % w >= 40 && (x - 2 * n) % w < 90 && y >= 60 && y < 120;
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(square ? 235 : (x + y + n) & 0xFF);
    }
  for (size_t i = static_cast<size_t>(w) * h; i < p.size(); ++i) p[i] = static_cast<uint8_t>(128 + (i % 31));
  return p;
}

// One picture's worth (1/24 s) of a stereo 440 Hz tone.
std::vector<int16_t> Sound(int n) {
  const int first = n * 44100 / 24, last = (n + 1) * 44100 / 24;
  std::vector<int16_t> s;
  for (int i = first; i < last; ++i) {
    int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    s.push_back(v);
    s.push_back(v);
  }
  return s;
}

RecordingParameters Params(int kind, const std::string& path) {
  RecordingParameters p;
  p.streamKind = kind;
  EXPECT_TRUE(p.SetFileName(path));
  return p;
}

// Feeds n pictures (and their sound); returns how many PutPicture accepted.
int Feed(RecordingSession& s, int from, int n, bool sound) {
  int ok = 0;
  for (int i = from; i < from + n; ++i) {
    std::vector<uint8_t> pic = Picture(320, 240, i);
    if (s.PutPicture(pic.data()) != 1) break;
    ++ok;
    if (sound) {
      std::vector<int16_t> pcm = Sound(i);
      if (s.PutSound(pcm.data(), pcm.size() * 2) != 1) break;
    }
  }
  return ok;
}

bool HaveFfmpeg() { return test::HaveProgram("ffmpeg") && test::HaveProgram("ffprobe"); }

// ffmpeg's messages when decoding the whole file (empty: clean).
std::string DecodeErrors(const std::string& path) {
  auto r = test::RunCommand("ffmpeg -nostdin -v error -i " + test::ShellQuote(path) + " -f null - 2>&1");
  return r.exitCode == 0 ? r.out : "exit " + std::to_string(r.exitCode) + ": " + r.out;
}

int DecodedPictures(const std::string& path) {
  auto r = test::RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 " +
      test::ShellQuote(path));
  return r.exitCode == 0 ? std::atoi(r.out.c_str()) : -1;
}

TEST(RecordingSession, StartRefusesBadParameters) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  struct Case {
    const char* what;
    void (*change)(RecordingParameters&);
  } cases[] = {
      {"width 330", [](RecordingParameters& p) { p.width = 330; }},
      {"height 0", [](RecordingParameters& p) { p.height = 0; }},
      {"frame-rate code 6", [](RecordingParameters& p) { p.frameRateCode = 6; }},
      {"frame-rate code 0", [](RecordingParameters& p) { p.frameRateCode = 0; }},
      {"kind 3", [](RecordingParameters& p) { p.streamKind = 3; }},
      {"kind -1", [](RecordingParameters& p) { p.streamKind = -1; }},
      {"negative bit rate", [](RecordingParameters& p) { p.bitRate = -1; }},
      {"no file name", [](RecordingParameters& p) { p.fileName[0] = '\0'; }},
  };
  for (const Case& c : cases) {
    for (int kind : {1, 2}) {
      RecordingParameters p = Params(kind, dir / "out.mpg");
      c.change(p);
      EXPECT_EQ(s.Start(p), 0) << c.what;
      EXPECT_FALSE(s.isOpen()) << c.what;
      EXPECT_FALSE(s.error().empty()) << c.what;
      EXPECT_FALSE(fs::exists(dir / "out.mpg")) << c.what;
    }
  }
  EXPECT_EQ(s.Stop(), 0);
}

TEST(RecordingSession, SecondStartIsRefusedAndTheOpenRecordingGoesOn) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(1, dir / "a.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 30, false), 30);
  EXPECT_EQ(s.Start(Params(2, dir / "b.mpg")), 0);
  EXPECT_FALSE(fs::exists(dir / "b.mpg"));
  EXPECT_EQ(Feed(s, 30, 30, false), 30);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.Stop(), 0);
  EXPECT_EQ(s.counters().pictures, 60u);
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(DecodeErrors(dir / "a.mpg"), "");
  EXPECT_EQ(DecodedPictures(dir / "a.mpg"), 57);  // the encoder keeps the last three
}

TEST(RecordingSession, SoundIsIgnoredInAVideoOnlyRecording) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(1, dir / "plain.mpg")), 1);
  Feed(s, 0, 20, false);
  s.Stop();
  ASSERT_EQ(s.Start(Params(1, dir / "sound.mpg")), 1);
  std::vector<int16_t> pcm = Sound(0);
  EXPECT_EQ(s.PutSound(pcm.data(), pcm.size() * 2), 1);
  EXPECT_EQ(Feed(s, 0, 20, true), 20);
  s.Stop();
  std::vector<uint8_t> plain = test::ReadBytes(dir / "plain.mpg");
  EXPECT_GT(plain.size(), 1000u);
  EXPECT_EQ(test::ReadBytes(dir / "sound.mpg"), plain);
}

// A new recording under an old file's name replaces that file: a program
// still reading the old one keeps its bytes.
TEST(RecordingSession, AnOldFileOfTheSameNameIsReplacedNotOverwritten) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  for (int kind : {1, 2}) {
    std::string path = dir / "same.mpg";
    ASSERT_TRUE(test::WriteText(path, "an older recording"));
    FILE* reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(s.Start(Params(kind, path)), 1) << s.error();
    Feed(s, 0, 10, kind == 2);
    EXPECT_EQ(s.Stop(), 1);
    char old[32] = {};
    EXPECT_EQ(std::fread(old, 1, sizeof old, reader), 18u);
    EXPECT_STREQ(old, "an older recording");
    std::fclose(reader);
    EXPECT_GT(fs::file_size(path), 1000u);
  }
}

TEST(RecordingSession, KindZeroAcceptsEverythingAndWritesNothing) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(0, dir / "none.mpg")), 1);
  EXPECT_EQ(Feed(s, 0, 10, true), 10);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RecordingSession, NothingBeforeStartOrAfterStop) {
  RecordingSession& s = RecordingSession::Instance();
  std::vector<uint8_t> pic = Picture(320, 240, 0);
  std::vector<int16_t> pcm = Sound(0);
  EXPECT_EQ(s.PutPicture(pic.data()), 0);
  EXPECT_EQ(s.PutSound(pcm.data(), pcm.size() * 2), 0);
  EXPECT_EQ(s.Stop(), 0);
}

// A file that cannot be created fails the start (the program goes on), and
// leaves nothing behind that would stop the next start.
TEST(RecordingSession, OutputThatCannotBeCreatedFailsTheStartOnly) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  for (int kind : {1, 2}) {
    EXPECT_EQ(s.Start(Params(kind, dir / "missing/out.mpg")), 0);
    EXPECT_NE(s.error().find("missing/out.mpg"), std::string::npos) << s.error();
    EXPECT_FALSE(s.isOpen());
  }
  ASSERT_EQ(s.Start(Params(2, dir / "out.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 12, true), 12);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.error(), "");
}

// The video encoder refuses a bit rate of 0 after the queues and the encoder
// thread exist: all of it is taken down again and no file stays.
TEST(RecordingSession, EncoderRefusalAfterTheThreadStartedUndoesEverything) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  RecordingParameters p = Params(2, dir / "zero.mpg");
  p.bitRate = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(s.Start(p), 0);
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(fs::exists(dir / "zero.mpg"));
  }
  ASSERT_EQ(s.Start(Params(2, dir / "good.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 48, true), 48);
  EXPECT_EQ(s.Stop(), 1);
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(DecodeErrors(dir / "good.mpg"), "");
  EXPECT_EQ(DecodedPictures(dir / "good.mpg"), 45);
}

// Writes that fail: the recording ends, later hand-overs return 0 without
// waiting, Stop still returns and the reason is kept.
TEST(RecordingSession, WriteFailureEndsTheRecordingAndIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RecordingSession& s = RecordingSession::Instance();
  for (int kind : {1, 2}) {
    ASSERT_EQ(s.Start(Params(kind, "/dev/full")), 1) << s.error();
    // 40 s of pictures: far more than the staging buffer and the queues hold.
    int accepted = Feed(s, 0, 24 * 40, kind == 2);
    EXPECT_LT(accepted, 24 * 40) << "kind " << kind;
    // Known while the recording is still open, as the controller asks.
    EXPECT_TRUE(s.isOpen());
    EXPECT_NE(s.error().find("/dev/full"), std::string::npos) << "kind " << kind << ": " << s.error();
    std::vector<uint8_t> pic = Picture(320, 240, 0);
    EXPECT_EQ(s.PutPicture(pic.data()), 0);
    EXPECT_EQ(s.Stop(), 1);
    EXPECT_NE(s.error().find("/dev/full"), std::string::npos) << "kind " << kind << ": " << s.error();
  }
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// A size limit that falls inside a pack (or picture) cuts a write in half:
// the file is cut back to whole units and still ends with its end code,
// right after them.
TEST(RecordingSession, FileSizeLimitInsideAUnitLeavesAClosedStream) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  constexpr uint64_t kLimit = 300001;  // not a multiple of 2048
  struct Case {
    int kind;
    std::vector<uint8_t> endCode;
  } cases[] = {{1, {0x00, 0x00, 0x01, 0xB7}}, {2, {0x00, 0x00, 0x01, 0xB9}}};
  for (const Case& c : cases) {
    const std::string path = dir / ("limit" + std::to_string(c.kind) + ".mpg");
    {
      test::FileSizeLimit limit(kLimit);
      ASSERT_TRUE(limit.ok());
      ASSERT_EQ(s.Start(Params(c.kind, path)), 1) << s.error();
      EXPECT_LT(Feed(s, 0, 24 * 40, c.kind == 2), 24 * 40);
      EXPECT_EQ(s.Stop(), 1);
    }
    EXPECT_NE(s.failure().find("too large"), std::string::npos) << s.failure();
    std::vector<uint8_t> file = test::ReadBytes(path);
    ASSERT_GT(file.size(), 4u);
    EXPECT_LE(file.size(), kLimit);
    EXPECT_EQ(s.counters().bytesInFile, file.size());
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()), c.endCode) << "kind " << c.kind;
    if (c.kind == 2) {
      testing::ParsedStream parsed = testing::ParseSystemStream(file);
      EXPECT_TRUE(parsed.ok) << parsed.error;
      EXPECT_TRUE(parsed.endCode);
    }
    if (HaveFfmpeg()) {
      EXPECT_EQ(DecodeErrors(path), "") << "kind " << c.kind;
    }
  }
}

TEST(RecordingSession, RemovedDirectoryEndsTheRecordingCleanly) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "captures");
  RecordingSession& s = RecordingSession::Instance();
  for (int kind : {1, 2}) {
    fs::create_directories(dir.path() / "captures");
    ASSERT_EQ(s.Start(Params(kind, dir / "captures/rec.mpg")), 1) << s.error();
    EXPECT_EQ(Feed(s, 0, 48, kind == 2), 48);
    fs::remove_all(dir.path() / "captures");
    int accepted = Feed(s, 48, 24 * 60, kind == 2);
    EXPECT_LT(accepted, 24 * 60) << "kind " << kind << ": the recording went on into a removed file";
    EXPECT_EQ(s.Stop(), 1);
    EXPECT_NE(s.error().find("removed"), std::string::npos) << s.error();
  }
}

// Sound that stops while pictures go on: without stand-in silence the
// multiplexer would wait for it until the picture queue is full, and the
// capture thread would hang in PutPicture.
TEST(RecordingSession, PicturesGoOnWhenSoundStops) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(2, dir / "gap.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 24, true), 24);
  EXPECT_EQ(Feed(s, 24, 24 * 60, false), 24 * 60);  // more pictures than the queues hold
  EXPECT_EQ(Feed(s, 24 * 61, 24, true), 24);        // the sound comes back
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.error(), "");
  EXPECT_GT(s.counters().multiplex.bytesWritten, 4u << 20);
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(DecodeErrors(dir / "gap.mpg"), "");
  auto r = test::RunCommand("ffprobe -v error -show_entries stream=duration -of csv=p=0 " +
                            test::ShellQuote(dir / "gap.mpg"));
  double video = 0, audio = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &video, &audio), 2) << r.out;
  EXPECT_NEAR(video, 62.0, 0.2);
  EXPECT_NEAR(audio, video, 0.1);
}

// The mirror case: pictures stop (a failed camera) while sound goes on for
// longer than the sound queue holds. The last picture is repeated, so
// neither the sound nor Stop waits for pictures that do not come.
TEST(RecordingSession, SoundGoesOnWhenPicturesStop) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(2, dir / "still.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 24, true), 24);
  // 90 s of sound: more than the 2 MiB sound queue holds at 224 kbit/s.
  int accepted = 0;
  for (int i = 24; i < 24 * 91; ++i) {
    std::vector<int16_t> pcm = Sound(i);
    accepted += s.PutSound(pcm.data(), pcm.size() * 2);
  }
  EXPECT_EQ(accepted, 24 * 90);
  EXPECT_EQ(Feed(s, 24 * 91, 24, true), 24);  // the pictures come back
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.error(), "");
  // 2 s of the gap pass before the first repeat, which then catches up.
  EXPECT_NEAR(static_cast<double>(s.counters().repeatedPictures), 24 * 90, 2);
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(DecodeErrors(dir / "still.mpg"), "");
  auto r = test::RunCommand("ffprobe -v error -show_entries stream=duration -of csv=p=0 " +
                            test::ShellQuote(dir / "still.mpg"));
  double video = 0, audio = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &video, &audio), 2) << r.out;
  EXPECT_NEAR(video, 92.0, 0.2);
  EXPECT_NEAR(audio, video, 0.1);
}

TEST(RecordingSession, VideoWithSoundMakesADecodableSystemStream) {
  test::TempDir dir;
  RecordingSession& s = RecordingSession::Instance();
  ASSERT_EQ(s.Start(Params(2, dir / "rec.mpg")), 1) << s.error();
  EXPECT_EQ(Feed(s, 0, 24 * 4, true), 24 * 4);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_EQ(s.error(), "");
  RecordingSession::Counters c = s.counters();
  EXPECT_EQ(c.multiplex.muxRate, 3537);
  EXPECT_GT(c.multiplex.audioPackets, 0u);
  EXPECT_EQ(c.bytesInFile, fs::file_size(dir / "rec.mpg"));
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(DecodeErrors(dir / "rec.mpg"), "");
  auto r = test::RunCommand("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv=p=0 " +
                            test::ShellQuote(dir / "rec.mpg"));
  EXPECT_EQ(r.out, "mpeg1video\nmp2\nmpeg\n");
}

}  // namespace
}  // namespace vigilorix::recording

// vigilorix-cli encode end to end: inputs made by ffmpeg, our output judged
// by ffprobe and ffmpeg's decoder and taken apart pack by pack.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "recording/multiplexer.h"
#include "support/recording_mux_support.h"
#include "support/test_support.h"

namespace vigilorix::recording {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

// Fixture for the encode command: each test gets a fresh TempDir in dir_, builds its inputs there
// with ffmpeg, runs the CLI, and judges the output with ffprobe, ffmpeg's decoder and the
// system-stream parser.
class EncodeCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp marks the test as skipped instead of failed, so a host without ffmpeg or
    // ffprobe still passes the suite.
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  }

  // A Y4M of testsrc2 and, when seconds of sound are wanted, a sine WAV.
  std::string MakeY4m(const std::string& name, const std::string& size, const std::string& rate, double seconds,
                      const std::string& pixFmt = "yuv420p") {
    std::string path = dir_ / name;
    // A lavfi testsrc2 source cut to the given seconds. EXPECT rather than ASSERT lets the path be
    // returned anyway, so a failed generation shows up here and again when the encode cannot read
    // the file.
    auto r = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -t " +
                        std::to_string(seconds) + " -pix_fmt " + pixFmt + " " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
  std::string MakeWav(const std::string& name, double seconds, int rate = 44100, int channels = 2,
                      const std::string& codec = "pcm_s16le") {
    std::string path = dir_ / name;
    // The defaults of 44100 Hz, 2 channels and pcm_s16le are the only form the encoder takes; the
    // refused-input test changes one of them at a time.
    auto r = RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=523:sample_rate=" + std::to_string(rate) + " -t " +
        std::to_string(seconds) + " -ac " + std::to_string(channels) + " -c:a " + codec + " " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
  test::CommandResult Encode(const std::string& arguments) {
    // Only the program path is quoted here; the argument string reaches the shell as it is, so
    // each caller quotes its own paths.
    return RunCommand(ShellQuote(test::CliPath()) + " encode " + arguments);
  }
  static std::string DecodeErrors(const std::string& path) {
    // 2>&1 moves ffmpeg's error log into out, and -f null decodes every frame without writing
    // anything. An empty result means a clean decode, and a nonzero exit adds its code so that the
    // result can never be empty.
    auto r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null - 2>&1");
    return r.exitCode == 0 ? r.out : "exit " + std::to_string(r.exitCode) + ": " + r.out;
  }
  // ffprobe's key=value lines for the format and every stream, prefixed by
  // "format." or "stream<N>.".
  static std::map<std::string, std::string> Probe(const std::string& path) {
    // With -of flat each line looks like streams.stream.0.codec_name="mpeg1video"; the key is
    // everything before the first '='.
    auto r = RunCommand(
        "ffprobe -v error -show_entries format=format_name,duration:stream=codec_name,duration,"
        "r_frame_rate,width,height,sample_rate,channels -of flat " +
        ShellQuote(path));
    std::map<std::string, std::string> m;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      // Takes off one pair of surrounding quotes, so "mpeg" in quotes becomes mpeg; unquoted
      // values such as 320 are kept as they are. The size check keeps a lone quote character from
      // underflowing the substr length.
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      // If a key appears twice, the later line overwrites the earlier one.
      m[line.substr(0, eq)] = value;
    }
    return m;
  }

  test::TempDir dir_;
};

// Ten seconds of 320x240 at 24 fps with ten seconds of stereo sound must give an MPEG system
// stream with an mpeg1video and an mp2 stream.
TEST_F(EncodeCli, VideoWithSoundIsAWellFormedSystemStream) {
  std::string y4m = MakeY4m("in.y4m", "320x240", "24", 10);
  std::string wav = MakeWav("in.wav", 10);
  std::string out = dir_ / "out.mpg";
  auto r = Encode(ShellQuote(y4m) + " " + ShellQuote(out) + " --audio " + ShellQuote(wav));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");

  auto p = Probe(out);
  EXPECT_EQ(p["format.format_name"], "mpeg");
  EXPECT_EQ(p["streams.stream.0.codec_name"], "mpeg1video");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "mp2");
  EXPECT_EQ(p["streams.stream.0.width"], "320");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "44100");
  EXPECT_EQ(p["streams.stream.1.channels"], "2");
  double video = std::atof(p["streams.stream.0.duration"].c_str());
  double audio = std::atof(p["streams.stream.1.duration"].c_str());
  EXPECT_NEAR(video, 10.0, 0.2);
  // The two streams must end within 0.1 s of each other, and the video must be within 0.2 s of the
  // ten seconds that went in.
  EXPECT_NEAR(video, audio, 0.1);
  EXPECT_EQ(DecodeErrors(out), "");

  std::vector<uint8_t> file = test::ReadBytes(out);
  testing::ParsedStream s = testing::ParseSystemStream(file);
  ASSERT_TRUE(s.ok) << s.error;
  EXPECT_TRUE(s.endCode);
  // 00 00 01 B9 is the MPEG-1 system end code and must be the final four bytes.
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 4, file.end()), (std::vector<uint8_t>{0, 0, 1, 0xB9}));
  std::map<uint8_t, size_t> lastOf;
  // Later packets overwrite earlier ones, so each stream id ends up mapped to the index of its
  // last packet.
  for (size_t i = 0; i < s.packets.size(); ++i) lastOf[s.packets[i].streamId] = i;
  for (size_t i = 0; i < s.packets.size(); ++i) {
    const auto& pk = s.packets[i];
    // 0xBE, the padding stream, is held to the full size even at its last packet; only the final
    // packet of every other stream may be short.
    bool endOfStream = pk.streamId != 0xBE && lastOf[pk.streamId] == i;
    if (!endOfStream) {
      EXPECT_EQ(pk.packBytes, 2048u) << "pack " << i << " stream " << int(pk.streamId);
    }
    EXPECT_EQ(pk.muxRate, 3537u);
    // Each pack's clock reference must equal what PackClockReference gives for the pack's byte
    // offset at this mux rate.
    EXPECT_EQ(pk.scr, PackClockReference(pk.offset, 3537));
  }
  EXPECT_EQ(s.packets.front().scr, 4u);
}

// An .m1v output gets no system layer at all: ffprobe must see a bare mpegvideo stream.
TEST_F(EncodeCli, VideoOnlyIsABareVideoStream) {
  std::string y4m = MakeY4m("in.y4m", "352x288", "25", 4);
  std::string out = dir_ / "out.m1v";
  auto r = Encode(ShellQuote(y4m) + " " + ShellQuote(out) + " --bitrate 870000");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // .m1v is a name for a bare video stream
  auto p = Probe(out);
  EXPECT_EQ(p["format.format_name"], "mpegvideo");
  EXPECT_EQ(p["streams.stream.0.codec_name"], "mpeg1video");
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "25/1");
  EXPECT_EQ(p["streams.stream.0.width"], "352");
  EXPECT_EQ(p["streams.stream.0.height"], "288");
  EXPECT_EQ(DecodeErrors(out), "");
  std::vector<uint8_t> file = test::ReadBytes(out);
  ASSERT_GT(file.size(), 8u);
  // The file must open with 00 00 01 B3, the sequence header start code.
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
  // The sequence end code, then zero bits up to the encoder's last whole word.
  size_t end = file.size();
  while (end > 0 && file[end - 1] == 0 && file.size() - end < 3) --end;
  // The loop above drops at most three trailing zero bytes: a tail of 00 00 01 B7 00 00 steps back
  // two bytes and stops at B7. The check keeps the minus-four below in range.
  ASSERT_GE(end, 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(end) - 4, file.begin() + static_cast<long>(end)),
            (std::vector<uint8_t>{0, 0, 1, 0xB7}));
}

// The mux rate follows the chosen video bit rate; other frame rates work.
TEST_F(EncodeCli, BitRateAndFrameRateReachTheStream) {
  std::string wav = MakeWav("in.wav", 3);
  struct Case {
    const char* rate;
    long bitRate;
    const char* probed;
  } cases[] = {{"30000/1001", 1650000, "30000/1001"}, {"25", 870000, "25/1"}, {"24000/1001", 1280000, "24000/1001"}};
  // Every case reuses in.y4m and out.mpg, overwriting the previous case's files.
  for (const Case& c : cases) {
    std::string y4m = MakeY4m("in.y4m", "320x240", c.rate, 3);
    std::string out = dir_ / "out.mpg";
    auto r = Encode(ShellQuote(y4m) + " " + ShellQuote(out) + " --audio " + ShellQuote(wav) + " --bitrate " +
                    std::to_string(c.bitRate));
    ASSERT_EQ(r.exitCode, 0) << c.rate << ": " << r.err;
    testing::ParsedStream s = testing::ParseSystemStream(test::ReadBytes(out));
    ASSERT_TRUE(s.ok) << s.error;
    // Rounds up to 400 bit/s units: 1650000 gives 4125, 870000 gives 2175 and 1280000 gives 3200.
    uint64_t bitRate400 = (c.bitRate + 399) / 400;
    // The expected mux rate is recomputed with the library's own ComputeMuxRate from the rounded
    // bit rate, so the check proves that --bitrate reached the multiplexer.
    EXPECT_EQ(s.packets.front().muxRate, static_cast<uint32_t>(ComputeMuxRate(50 * bitRate400, 128 * 224)));
    auto p = Probe(out);
    // Fractional rates must survive as fractions; 30000/1001 must not be rounded to 30/1.
    EXPECT_EQ(p["streams.stream.0.r_frame_rate"], c.probed);
    EXPECT_EQ(DecodeErrors(out), "") << c.rate;
  }
}

// Every refused input must exit 1 with one line on stderr and create no output. The case table
// makes all of its inputs up front.
TEST_F(EncodeCli, RefusedInputsGetOneLineAndNoOutput) {
  std::string good = MakeY4m("good.y4m", "320x240", "24", 1);
  std::string goodWav = MakeWav("good.wav", 1);
  struct Case {
    std::string what, video, audio, expect;
  } cases[] = {
      {"4:2:2", MakeY4m("422.y4m", "320x240", "24", 1, "yuv422p"), "", "4:2:0"},
      {"width 328", MakeY4m("328.y4m", "328x240", "24", 1), "", "multiple of 16"},
      {"height 250", MakeY4m("250.y4m", "320x250", "24", 1), "", "multiple of 16"},
      {"50 fps", MakeY4m("50.y4m", "320x240", "50", 1), "", "frame rate"},
      {"48 kHz", good, MakeWav("48k.wav", 1, 48000), "44100 Hz stereo 16-bit"},
      {"mono", good, MakeWav("mono.wav", 1, 44100, 1), "44100 Hz stereo 16-bit"},
      {"8-bit", good, MakeWav("u8.wav", 1, 44100, 2, "pcm_u8"), "16"},
      {"not a Y4M", goodWav, "", "YUV4MPEG2"},
      {"missing input", dir_ / "nothing.y4m", "", "nothing.y4m"},
  };
  // Too few bits a second for the pictures: the stream could not keep to its rate.
  {
    // At 20000 bit/s the message must state the minimum that applies here (28800 bit/s) and no
    // output file may appear.
    auto r = Encode(ShellQuote(good) + " " + ShellQuote(dir_ / "low.mpg") + " --bitrate 20000");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err,
              "vigilorix-cli: --bitrate 20000 is below what 320x240 pictures at this frame rate can keep to "
              "(at least 28800 bit/s)\n");
    EXPECT_FALSE(fs::exists(dir_ / "low.mpg"));
  }
  for (const Case& c : cases) {
    std::string out = dir_ / "refused.mpg";
    std::string args = ShellQuote(c.video) + " " + ShellQuote(out);
    if (!c.audio.empty()) args += " --audio " + ShellQuote(c.audio);
    auto r = Encode(args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.err.rfind("vigilorix-cli: ", 0), 0u) << c.what << ": " << r.err;
    // Exactly one newline in stderr means a single line, counting its own terminator.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    // The expected fragment names what is accepted, or the missing path itself.
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
  // Usage errors.
  for (std::string args : {std::string(""), ShellQuote(good), ShellQuote(good) + " x.mpg --bitrate abc",
                           ShellQuote(good) + " x.mpg --bitrate 0", ShellQuote(good) + " x.mpg --frobnicate"}) {
    // Usage errors are kept apart from refused inputs by exit code 2. The cases are no arguments,
    // a missing output, a non-numeric or zero --bitrate, and an unknown option.
    auto r = Encode(args);
    EXPECT_EQ(r.exitCode, 2) << args << ": " << r.err;
  }
  // An output name players will not take for a video is written, with a warning.
  {
    std::string y4m = MakeY4m("w.y4m", "320x240", "24", 1);
    auto r = Encode(ShellQuote(y4m) + " " + ShellQuote(dir_ / "clip.avi"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The warning carries the full output path, and the file is still written.
    EXPECT_NE(r.err.find("warning: " + (dir_ / "clip.avi") + " does not end in .mpg or .mpeg"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "clip.avi"));
  }
  // Writing over an input is refused and the input survives.
  auto before = test::ReadBytes(good);
  // The same path as input and output must be refused before anything touches the input; the bytes
  // are compared to prove that.
  auto r = Encode(ShellQuote(good) + " " + ShellQuote(good));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(test::ReadBytes(good), before);
}

// A sound track shorter than the pictures goes on as silence (the
// multiplexer would otherwise wait for sound that never comes); a longer one
// ends with the pictures.
TEST_F(EncodeCli, SoundTrackFollowsThePictures) {
  std::string y4m = MakeY4m("in.y4m", "320x240", "24", 40);
  // One second and fifty seconds of sound cover both a short and a long track against 40 s of
  // pictures.
  for (double seconds : {1.0, 50.0}) {
    std::string wav = MakeWav("in.wav", seconds);
    std::string out = dir_ / "out.mpg";
    // timeout turns an encode that hangs waiting for sound into a failing exit code (124) instead
    // of a stuck suite.
    auto r = RunCommand("timeout 120 " + ShellQuote(test::CliPath()) + " encode " + ShellQuote(y4m) + " " +
                        ShellQuote(out) + " --audio " + ShellQuote(wav));
    ASSERT_EQ(r.exitCode, 0) << seconds << " s of sound: " << r.err;
    auto p = Probe(out);
    double video = std::atof(p["streams.stream.0.duration"].c_str());
    double audio = std::atof(p["streams.stream.1.duration"].c_str());
    EXPECT_NEAR(video, 40.0, 0.2);
    EXPECT_NEAR(audio, video, 0.1) << seconds;
    EXPECT_EQ(DecodeErrors(out), "");
  }
}

// A full disk (here: a file-size limit) ends the encode with an error that
// names the output, and leaves nothing behind: neither OUT nor a partial file.
TEST_F(EncodeCli, FullDiskEndsWithAnErrorAndNoFile) {
  std::string y4m = MakeY4m("in.y4m", "320x240", "24", 6);
  std::string wav = MakeWav("in.wav", 6);
  for (bool sound : {true, false}) {
    std::string out = dir_ / (sound ? "full.mpg" : "full.m1v");
    // ulimit -f caps the size of files this shell's children may write. Ignoring SIGXFSZ makes an
    // over-limit write fail with an error instead of killing the process, so the CLI can report
    // it.
    std::string cmd = "trap '' XFSZ; ulimit -f 300; " + ShellQuote(test::CliPath()) + " encode " + ShellQuote(y4m) +
                      " " + ShellQuote(out) + (sound ? " --audio " + ShellQuote(wav) : "");
    // Running under sh -c keeps the file-size limit and the signal setting away from the test
    // process itself.
    auto r = RunCommand("sh -c " + ShellQuote(cmd));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(out + ": write failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
    std::vector<std::string> names;
    // The sorted listing must hold only the two inputs. This rules out a leftover temporary file
    // and, on the second pass, the first pass's output.
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.wav", "in.y4m"}));
  }
}

// An interrupted encode leaves nothing either. The input comes through a
// pipe this shell holds open, so the encode is surely still running.
TEST_F(EncodeCli, InterruptLeavesNoFile) {
  std::string y4m = MakeY4m("in.y4m", "320x240", "24", 2);
  std::string pipe = dir_ / "pipe.y4m";
  std::string out = dir_ / "cut.mpg";
  // The encoder starts first because opening the FIFO for writing blocks until a reader has it
  // open. fd 3 keeps the writer end open after cat finishes, so the encoder never sees end of
  // input. After a second, ls captures the directory, then SIGINT is sent, and the encoder's own
  // status becomes the shell's exit code.
  auto r = RunCommand("mkfifo " + ShellQuote(pipe) + " && { " + ShellQuote(test::CliPath()) + " encode " +
                      ShellQuote(pipe) + " " + ShellQuote(out) + " & pid=$!; exec 3>" + ShellQuote(pipe) + "; cat " +
                      ShellQuote(y4m) + " >&3; sleep 1; ls -a " + ShellQuote(dir_.path().string()) +
                      "; kill -INT $pid; wait $pid; rc=$?; exec 3>&-; exit $rc; }");
  EXPECT_NE(r.exitCode, 0);
  // The partial file was there while it ran.
  EXPECT_NE(r.out.find(".cut.mpg."), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(out));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the original input and the FIFO remain afterwards.
  EXPECT_EQ(names, (std::vector<std::string>{"in.y4m", "pipe.y4m"}));
}

}  // namespace
}  // namespace vigilorix::recording

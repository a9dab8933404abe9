// Pre-recording through the wired engine: the test scene's room, the real
// recording session, ffmpeg and ffprobe as the judges of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/capture_test_scene.h"
#include "support/engine_fixture.h"

namespace vigilorix::control {
namespace {

using vigilorix::test::CommandResult;
using vigilorix::test::EngineFixture;
using vigilorix::test::RunCommand;
using vigilorix::test::ShellQuote;

constexpr int kW = 176, kH = 144;  // the fixture's recording size

// The numbers ffprobe prints, one a line.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find_first_not_of("0123456789.,") == std::string::npos)
      values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

std::vector<double> FrameTimes(const std::string& path, const char* stream) {
  return Numbers(RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                            " -show_entries frame=pts_time -of csv=p=0 " + ShellQuote(path))
                     .out);
}

double StreamDuration(const std::string& path, const char* stream) {
  std::vector<double> d = Numbers(RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                             " -show_entries stream=duration -of csv=p=0 " + ShellQuote(path))
                                      .out);
  return d.empty() ? -1 : d[0];
}

// The luma of the file's first picture, as ffmpeg decodes it.
std::vector<uint8_t> FirstLuma(const std::string& path, const std::string& out) {
  RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -frames:v 1 -f rawvideo -pix_fmt gray " +
             ShellQuote(out));
  return vigilorix::test::ReadBytes(out);
}

// The share of luma samples far from the reference: the person stands out, the
// sensor noise and the coding do not.
double ShareDiffering(const std::vector<uint8_t>& a, const uint8_t* b) {
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += std::abs(int(a[i]) - int(b[i])) > 40;
  return static_cast<double>(differing) / static_cast<double>(a.size());
}

struct Recorded {
  std::string path;
  double seconds = 0;
  double emptyRoomDifference = 0;  // share of the first picture unlike the empty room
};

TEST(PreRecordEngineTest, TheSecondsBeforeTheMotionOpenTheFileInStepAndDecodable) {
  if (!vigilorix::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // The person enters 5 s after streaming starts; detection arms after 1 s,
  // so 4 s of the empty room are there to keep.
  const platform::TestSceneTimeline timeline{.first = 5, .period = 1000, .walk = 2};
  platform::TestSceneRenderer scene(kW, kH, timeline);
  std::vector<uint8_t> emptyRoom(kW * kH * 3 / 2);
  scene.RenderI420(3000, emptyRoom.data());

  Recorded recorded[2];
  const int seconds[2] = {0, 3};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("PreRecordSeconds " + std::to_string(seconds[run]));
    EngineFixture f(timeline);
    f.engine().WithSettings([&](app::AppSettings& s) {
      s.audio = 1;
      s.preRecordSeconds = static_cast<uint32_t>(seconds[run]);
    });
    ASSERT_TRUE(f.Start());
    f.engine().controller().ArmSurveillance();
    f.Run(15000);
    f.Shutdown();

    std::vector<std::string> started = f.view.Details(ControllerEvent::kRecordingStarted);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(f.view.Details(ControllerEvent::kRecordingStopped), started);
    const std::string& path = started[0];
    EXPECT_EQ(vigilorix::test::DecodeErrors(path), "");
    EXPECT_EQ(vigilorix::test::StreamCodecs(path), "mpeg1video\nmp2\n");

    // Presentation times rise picture by picture, from the first kept picture on.
    std::vector<double> pts = FrameTimes(path, "v");
    ASSERT_GT(pts.size(), 24u * 5);
    for (size_t i = 1; i < pts.size(); ++i) ASSERT_GT(pts[i], pts[i - 1]) << "picture " << i;
    std::vector<double> audioPts = FrameTimes(path, "a");
    ASSERT_FALSE(audioPts.empty());
    EXPECT_NEAR(audioPts.front(), pts.front(), 0.1);
    // Sound and pictures end together: the kept sound spans the kept pictures.
    EXPECT_NEAR(StreamDuration(path, "a"), StreamDuration(path, "v"), 0.3);

    std::vector<uint8_t> first = FirstLuma(path, f.dir / "first.y");
    ASSERT_EQ(first.size(), static_cast<size_t>(kW * kH));
    recorded[run] = {path, StreamDuration(path, "v"), ShareDiffering(first, emptyRoom.data())};
  }
  // Without pre-recording the first picture already shows the person; with it,
  // the empty room, differing only by the sensor noise and the coding.
  EXPECT_GT(recorded[0].emptyRoomDifference, 0.01);
  EXPECT_LT(recorded[1].emptyRoomDifference, 0.002);
  // The motion rules are unchanged, so the file is longer by the kept seconds.
  EXPECT_NEAR(recorded[1].seconds - recorded[0].seconds, 3.0, 0.5)
      << recorded[0].seconds << " s and " << recorded[1].seconds << " s";
  std::printf("first picture unlike the empty room: %.4f without, %.4f with pre-recording\n",
              recorded[0].emptyRoomDifference, recorded[1].emptyRoomDifference);
}

}  // namespace
}  // namespace vigilorix::control

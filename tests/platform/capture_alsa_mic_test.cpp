// Sound capture through ALSA's own plugins: a microphone that offers only
// some rates and channel counts reaches the recording as the 44 100 Hz stereo
// the encoder takes; without any microphone the recording goes on silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/camera_rig.h"
#include "support/camera/sim_microphone.h"

namespace vigilorix::test {
namespace {

struct AudioStream {
  std::string description;       // "mp2,44100,2"
  std::vector<int16_t> samples;  // interleaved stereo, as decoded
};

AudioStream DecodeAudio(const std::string& path, const TempDir& dir) {
  AudioStream a;
  CommandResult probe = RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "stream=codec_name,sample_rate,channels -of csv=p=0 " +
      ShellQuote(path));
  a.description = probe.out.substr(0, probe.out.find('\n'));
  const std::string raw = dir / "decoded.raw";
  RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -map 0:a -f s16le -acodec pcm_s16le " +
             ShellQuote(raw));
  std::vector<uint8_t> bytes = ReadBytes(raw);
  a.samples.resize(bytes.size() / 2);
  std::memcpy(a.samples.data(), bytes.data(), a.samples.size() * 2);
  return a;
}

// Upward zero crossings per second of one channel over [from, to) frames.
double ToneFrequency(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to, int rate) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (stereo[2 * (i - 1) + channel] < 0 && stereo[2 * i + channel] >= 0) ++crossings;
  return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

struct MicCase {
  int rate, channels;
};

void PrintTo(const MicCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " channel(s)"; }

class Microphones : public testing::TestWithParam<MicCase> {};

TEST_P(Microphones, ReachTheRecordingAs44100HzStereo) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  SimMicrophone mic(dir.path().string(), GetParam().rate, GetParam().channels, 1000.0);
  ASSERT_TRUE(mic.ok());
  CameraRig rig(YuyvOnlyCamera(), 320, 240, /*sound=*/true);
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  EXPECT_TRUE(rig.session().driver()->GetStatus().hasAudioHardware);
  rig.Arm();
  ASSERT_TRUE(rig.RunUntilEvent("recording started"));
  rig.Run(2500);
  rig.Shutdown();
  const std::string path = rig.EventPath("recording stopped");
  ASSERT_NE(path, "");
  AudioStream a = DecodeAudio(path, dir);
  EXPECT_EQ(a.description, "mp2,44100,2");
  const size_t frames = a.samples.size() / 2;
  ASSERT_GT(frames, 44100u) << "less than a second of sound";
  // The tone, in both channels, at its own pitch: nothing played at the wrong rate.
  const size_t from = frames / 4, to = frames * 3 / 4;
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_NEAR(ToneFrequency(a.samples, channel, from, to, 44100), 1000.0, 30.0) << "channel " << channel;
  double difference = 0;
  for (size_t i = from; i < to; ++i) difference += std::abs(a.samples[2 * i] - a.samples[2 * i + 1]);
  EXPECT_LT(difference / static_cast<double>(to - from), 2.0) << "mono reaches both channels alike";
}

INSTANTIATE_TEST_SUITE_P(Alsa, Microphones, testing::Values(MicCase{48000, 1}, MicCase{48000, 2}, MicCase{44100, 1}),
                         [](const testing::TestParamInfo<MicCase>& info) {
                           return std::to_string(info.param.rate) + "Hz" +
                                  (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

// A microphone pulled out mid-recording: the picture goes on, the file is
// finished and plays, with the sound up to the moment it went.
TEST(AlsaCapture, AMicrophoneThatDisappearsLeavesThePictureRecording) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  TempDir dir;
  SimMicrophone mic(dir.path().string(), 48000, 1, 1000.0);
  ASSERT_TRUE(mic.ok());
  CameraRig rig(YuyvOnlyCamera(), 320, 240, /*sound=*/true);
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  rig.Arm();
  ASSERT_TRUE(rig.RunUntilEvent("recording started"));
  rig.Run(1500);
  mic.Unplug();
  const uint64_t framesAtUnplug = rig.camera().framesDelivered();
  rig.Run(1500);
  EXPECT_GT(rig.camera().framesDelivered(), framesAtUnplug + 10);
  rig.Shutdown();
  const std::string path = rig.EventPath("recording stopped");
  ASSERT_NE(path, "");
  std::string errors;
  const std::string video = DecodedVideo(path, &errors);
  ASSERT_NE(video, "") << errors;
  const int pictures = std::atoi(video.substr(video.find(' ') + 1).c_str());
  AudioStream a = DecodeAudio(path, dir);
  EXPECT_EQ(a.description, "mp2,44100,2");
  const double soundSeconds = static_cast<double>(a.samples.size() / 2) / 44100;
  const double pictureSeconds = pictures / 24.0;
  // Sound for about the first half, pictures for all of it.
  EXPECT_GT(soundSeconds, 0.5);
  EXPECT_LT(soundSeconds, pictureSeconds - 0.5) << pictures << " pictures";
  bool said = false;
  for (const std::string& m : rig.view().messages()) said |= m.find("sound") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(AlsaCapture, WithoutACaptureDeviceTheRecordingGoesOnSilentAndSaysSo) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  TempDir dir;
  NoSoundDevice none(dir.path().string());
  CameraRig rig(YuyvOnlyCamera(), 320, 240, /*sound=*/true);
  ASSERT_TRUE(rig.InitCapture()) << rig.session().lastError();
  EXPECT_EQ(rig.session().SetAudioFormat(2, 44100, 16), capture::CapNoAudio);
  rig.Arm();
  ASSERT_TRUE(rig.RunUntilEvent("recording started"));
  rig.Run(1000);
  rig.Shutdown();
  const std::string path = rig.EventPath("recording stopped");
  ASSERT_NE(path, "");
  std::string errors;
  EXPECT_NE(DecodedVideo(path, &errors), "") << errors;
  bool said = false;
  for (const std::string& m : rig.view().messages()) said |= m.find("without sound") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace vigilorix::test

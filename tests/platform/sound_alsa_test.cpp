// The alarm's sound output through ALSA's file plugin, which writes what would
// have reached the card into a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/sound_alsa_output.h"
#include "support/test_support.h"

namespace vigilorix::platform {
namespace {

using test::ReadBytes;
using test::TempDir;

// A canonical 16-bit PCM WAV file.
std::vector<uint8_t> MakeWav(int channels, int rate, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  // Writes the lowest byte first, as WAV requires; for example, 16 becomes 10 00 00 00.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  // Two bytes per sample, with the samples of all channels interleaved.
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  tag("RIFF");
  // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
  // data header (8), which makes 36, plus the data.
  put32(36 + dataSize);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);
  put16(static_cast<uint16_t>(channels));
  put32(static_cast<uint32_t>(rate));
  // Byte rate, then block align: 44100 Hz stereo gives 176400 bytes/s and 4 bytes per frame.
  put32(static_cast<uint32_t>(rate * channels * 2));
  put16(static_cast<uint16_t>(channels * 2));
  put16(16);
  tag("data");
  put32(dataSize);
  // Casting to uint16_t keeps the two's-complement bits of negative samples.
  for (int16_t s : samples) put16(static_cast<uint16_t>(s));
  return out;
}

// The bytes of a WAV file's "data" chunk.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& wav) {
  // Starts after the 12-byte RIFF header ("RIFF", size, "WAVE"), at the first chunk.
  size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    uint32_t size = 0;
    // The size is copied in host byte order, which matches WAV's little-endian order on a
    // little-endian host.
    std::memcpy(&size, &wav[pos + 4], 4);
    if (std::memcmp(&wav[pos], "data", 4) == 0)
      return std::vector<uint8_t>(wav.begin() + static_cast<long>(pos + 8),
                                  wav.begin() + static_cast<long>(std::min(wav.size(), pos + 8 + size)));
    // Chunks are padded to an even length, so an odd size skips one extra byte.
    pos += 8 + size + (size & 1);
  }
  return {};
}

class AlsaFilePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves ALSA_CONFIG_PATH so that TearDown can put back whatever the process had before.
    const char* old = std::getenv("ALSA_CONFIG_PATH");
    hadConfig_ = old != nullptr;
    if (hadConfig_) oldConfig_ = old;
  }
  void TearDown() override {
    if (hadConfig_)
      setenv("ALSA_CONFIG_PATH", oldConfig_.c_str(), 1);
    else
      unsetenv("ALSA_CONFIG_PATH");
  }
  // "default" writes what is played, raw, to play.raw.
  void UseFileDevice() {
    const std::string config = dir_ / "asound-file.conf";
    // The config redefines "default" as a file plugin over a null slave: nothing reaches hardware,
    // and raw frames are written to played_.
    ASSERT_TRUE(test::WriteText(config, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + played_ +
                                            "\"\n  format \"raw\"\n}\n"));
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  // A machine without sound: nothing is defined, opening "default" fails.
  void UseNoDevice() {
    const std::string config = dir_ / "asound-none.conf";
    // A config holding only a newline defines no PCM devices.
    ASSERT_TRUE(test::WriteText(config, "\n"));
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }

  TempDir dir_;
  // Declared after dir_, so dir_ is already built when this path is formed.
  std::string played_ = dir_ / "play.raw";
  bool hadConfig_ = false;
  std::string oldConfig_;
};

TEST_F(AlsaFilePluginTest, PlaysTheWavsSamplesUnchanged) {
  struct Case {
    int channels;
    int rate;
    size_t frames;
  };
  // Lengths off the 4096-frame chunks, to catch a lost or doubled tail.
  const Case cases[] = {{2, 44100, 10007}, {1, 22050, 4096}, {1, 8000, 1}, {2, 48000, 8193}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz " + std::to_string(c.frames) +
                 " frames");
    std::vector<int16_t> samples(c.frames * c.channels);
    // A repeatable sample pattern spread across the whole int16_t range.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919 + 13) % 65536 - 32768);
    const std::string wav = dir_ / "tone.wav";
    const std::vector<uint8_t> wavBytes = MakeWav(c.channels, c.rate, samples);
    ASSERT_TRUE(test::WriteBytes(wav, wavBytes));
    // Removes the previous case's output so that only this play is compared.
    std::filesystem::remove(played_);
    UseFileDevice();
    AlsaSoundOutput output;
    EXPECT_TRUE(output.PlayWavFile(wav));
    // The played bytes must equal the data chunk exactly, with no header and no conversion.
    EXPECT_EQ(ReadBytes(played_), WavData(wavBytes));
  }
}

TEST_F(AlsaFilePluginTest, TheBundledAlarmPlaysInFull) {
  const std::string alarm = std::string(VIGILORIX_SOURCE_DIR) + "/resources/alarm/alarm.wav";
  const std::vector<uint8_t> data = WavData(ReadBytes(alarm));
  ASSERT_GT(data.size(), 22050u) << "more than half a second of sound";
  UseFileDevice();
  AlsaSoundOutput output;
  EXPECT_TRUE(output.PlayWavFile(alarm));
  EXPECT_EQ(ReadBytes(played_), data);
}

TEST_F(AlsaFilePluginTest, NoFileOrNoDeviceIsSilent) {
  const std::string wav = dir_ / "tone.wav";
  ASSERT_TRUE(test::WriteBytes(wav, MakeWav(1, 22050, std::vector<int16_t>(1000, 1234))));
  const std::string notWav = dir_ / "alarm.wav";
  ASSERT_TRUE(test::WriteText(notWav, "this is not a sound file, only some text"));

  UseFileDevice();
  AlsaSoundOutput output;
  EXPECT_FALSE(output.PlayWavFile(dir_ / "missing.wav"));
  EXPECT_FALSE(output.PlayWavFile(notWav));
  // A directory must fail like a missing file or a text file.
  EXPECT_FALSE(output.PlayWavFile(dir_.path().string()));
  EXPECT_FALSE(std::filesystem::exists(played_)) << "nothing may reach the device";

  UseNoDevice();
  // The same output object fails once the config changes, so this test relies on the device being
  // opened at each play.
  EXPECT_FALSE(output.PlayWavFile(wav));
  AlsaSoundOutput named("no-such-device");
  UseFileDevice();
  // A device named at construction is used instead of "default", so the file device stays unused.
  EXPECT_FALSE(named.PlayWavFile(wav));
  EXPECT_FALSE(std::filesystem::exists(played_));
}

TEST_F(AlsaFilePluginTest, DamagedWavPlaysWhatIsThereOrNothing) {
  std::vector<int16_t> samples(6000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
  const std::vector<uint8_t> whole = MakeWav(2, 44100, samples);
  const std::string wav = dir_ / "damaged.wav";
  UseFileDevice();
  AlsaSoundOutput output;

  // Cut off mid-way (and mid-frame): the whole frames that are there are played.
  const size_t keep = 44 + 5001 * 2;
  // Keeps the 44-byte header and 5001 samples: 2500 stereo frames of 4 bytes plus half a frame,
  // and that half frame is dropped.
  ASSERT_TRUE(test::WriteBytes(wav, std::vector<uint8_t>(whole.begin(), whole.begin() + keep)));
  std::filesystem::remove(played_);
  EXPECT_TRUE(output.PlayWavFile(wav));
  const std::vector<uint8_t> data = WavData(whole);
  EXPECT_EQ(ReadBytes(played_), std::vector<uint8_t>(data.begin(), data.begin() + 2500 * 4));

  // A header alone, a header cut short, and noise behind a RIFF tag.
  std::vector<uint8_t> noise(whole.begin(), whole.begin() + 12);
  uint32_t x = 99;
  // Noise after the first 12 bytes, so the file starts with a valid RIFF/WAVE tag but has no
  // usable chunks.
  for (int i = 0; i < 4000; ++i) noise.push_back(static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16));
  // The first 20 bytes end inside the fmt chunk.
  for (const auto& bytes : {std::vector<uint8_t>(whole.begin(), whole.begin() + 20), noise}) {
    ASSERT_TRUE(test::WriteBytes(wav, bytes));
    std::filesystem::remove(played_);
    EXPECT_FALSE(output.PlayWavFile(wav));
    EXPECT_FALSE(std::filesystem::exists(played_));
  }
}

TEST(AlarmSoundTest, GeneratorRemakesTheBundledAlarm) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  TempDir dir;
  const std::string source = VIGILORIX_SOURCE_DIR;
  const auto made = test::RunCommand("python3 " + test::ShellQuote(source + "/resources/alarm/make_alarm.py") + " " +
                                     test::ShellQuote(dir / "alarm.wav"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::vector<uint8_t> fresh = ReadBytes(dir / "alarm.wav");
  const std::vector<uint8_t> bundled = ReadBytes(source + "/resources/alarm/alarm.wav");
  ASSERT_EQ(fresh.size(), bundled.size());
  // Another maths library may round a sample the other way; nothing more.
  const std::vector<uint8_t> a = WavData(fresh), b = WavData(bundled);
  ASSERT_EQ(a.size(), b.size());
  // The 44-byte headers must match exactly; only sample values may differ.
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 44, bundled.begin()));
  int worst = 0;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    // Rebuilds each signed sample from its two little-endian bytes.
    const int x = static_cast<int16_t>(a[i] | (a[i + 1] << 8));
    const int y = static_cast<int16_t>(b[i] | (b[i + 1] << 8));
    worst = std::max(worst, std::abs(x - y));
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace vigilorix::platform

// vigilorix-cli encode IN.y4m OUT.mpg [--bitrate N] [--audio IN.wav]
//
// Runs a recording session over every frame of a Y4M file, as fast as the
// encoders go: a bare MPEG-1 video stream, or with a WAV an MPEG-1 system
// stream with Layer II sound.
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "capture/wav_reader.h"
#include "capture/y4m_reader.h"
#include "cli/cli_common.h"
#include "codec/frame_rates.h"
#include "recording/recording_session.h"

namespace vigilorix::cli {

namespace {

constexpr char kSynopsis[] = "usage: vigilorix-cli encode IN.y4m OUT.mpg [--bitrate N] [--audio IN.wav]";
constexpr long kMaxBitRate = 0x3FFFE * 400;  // 18-bit bit_rate field in 400 bit/s units; all ones is reserved

// The file being written, under a temporary name beside the output until it
// is complete; an interrupt removes it so a failed run leaves nothing behind.
char gPartialPath[4096];

void RemovePartialAndDie(int sig) {
  if (gPartialPath[0] != 0) unlink(gPartialPath);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// ".NAME.PID.part" in the output's directory: the same file system, so the
// final rename is atomic, and a dot name so the file panel skips it.
std::string PartialNameFor(const std::string& output) {
  std::filesystem::path out(output);
  return (out.parent_path() / ("." + out.filename().string() + "." + std::to_string(getpid()) + ".part")).string();
}

struct EncodeOptions {
  std::string input, output, audio;
  long bitRate = 1150000;
};

// MPEG-1 frame_rate_code for the rates a recording can have, 0 otherwise.
int FrameRateCode(int num, int den) {
  if (num <= 0 || den <= 0) return 0;
  for (int code = 1; code <= 5; ++code) {
    const codec::FrameRate r = codec::FrameRateOf(code);
    if (static_cast<long long>(num) * r.den == static_cast<long long>(r.num) * den) return code;
  }
  return 0;
}

// The lowest bit rate a stream of this size and rate can keep to: about 4 bits
// per macroblock and picture, the average over a group of 12 pictures of an
// I picture coded as coarsely as the standard allows (about 30 bits a
// macroblock) and P and B pictures that skip almost every macroblock. Below
// it the stream cannot keep the rate its header promises. Empirical.
long MinimumBitRate(int width, int height, int rateNum, int rateDen) {
  const long long macroblocks = static_cast<long long>((width + 15) / 16) * ((height + 15) / 16);
  return static_cast<long>((macroblocks * 4 * rateNum + rateDen - 1) / rateDen);
}

bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

class Progress {
 public:
  Progress(int64_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
  void Frame(int64_t done) {
    if (!shown_ || done % 12 != 0) return;
    if (total_ > 0)
      std::fprintf(stderr, "\rencoding: frame %lld of %lld (%d%%)", static_cast<long long>(done),
                   static_cast<long long>(total_), static_cast<int>(done * 100 / total_));
    else
      std::fprintf(stderr, "\rencoding: frame %lld", static_cast<long long>(done));
    std::fflush(stderr);
    drawn_ = true;
  }
  void End() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
  }

 private:
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
};

int64_t EstimateFrames(const std::string& path, size_t frameBytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || frameBytes == 0) return 0;
  return static_cast<int64_t>(size / (frameBytes + 6));
}

}  // namespace

int RunEncode(const Args& args) {
  EncodeOptions opt;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--bitrate" || a == "--audio") {
      if (i + 1 >= args.size()) return UsageError("encode: " + a + " needs a value\n" + kSynopsis);
      const std::string& v = args[++i];
      if (a == "--audio") {
        opt.audio = v;
      } else {
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || errno != 0 || n <= 0 || n > kMaxBitRate)
          return UsageError("encode: --bitrate \"" + v + "\" is not a bit rate from 1 to " +
                            std::to_string(kMaxBitRate) + " bit/s");
        opt.bitRate = n;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("encode: unknown option \"" + a + "\"\n" + kSynopsis);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return UsageError(std::string("encode: needs an input and an output file\n") + kSynopsis);
  opt.input = positional[0];
  opt.output = positional[1];

  // Every refusal comes before the output file exists.
  capture::Y4mReader video;
  std::string error;
  if (!video.Open(opt.input, &error)) return Fail(error);
  const capture::Y4mHeader& h = video.header();
  if (h.width % 16 != 0 || h.height % 16 != 0)
    return Fail(opt.input + ": picture size " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                " is not a multiple of 16 in both directions");
  int rateCode = FrameRateCode(h.rateNum, h.rateDen);
  if (rateCode == 0) {
    if (h.rateNum == 0) return Fail(opt.input + ": the file gives no frame rate");
    return Fail(opt.input + ": frame rate " + std::to_string(h.rateNum) + "/" + std::to_string(h.rateDen) +
                " is not supported (23.976, 24, 25, 29.97 or 30)");
  }
  capture::WavReader sound;
  if (!opt.audio.empty()) {
    if (!sound.Open(opt.audio, &error)) return Fail(error);
    if (sound.sampleRate() != 44100 || sound.channels() != 2 || sound.bitsPerSample() != 16)
      return Fail(opt.audio + ": " + std::to_string(sound.sampleRate()) + " Hz, " + std::to_string(sound.channels()) +
                  " channel(s), " + std::to_string(sound.bitsPerSample()) +
                  "-bit; the sound must be 44100 Hz stereo 16-bit");
  }
  if (SameFile(opt.input, opt.output) || (!opt.audio.empty() && SameFile(opt.audio, opt.output)))
    return Fail(opt.output + ": is also an input file");
  const long minimum = MinimumBitRate(h.width, h.height, h.rateNum, h.rateDen);
  if (opt.bitRate < minimum)
    return Fail("--bitrate " + std::to_string(opt.bitRate) + " is below what " + std::to_string(h.width) + "x" +
                std::to_string(h.height) + " pictures at this frame rate can keep to (at least " +
                std::to_string(minimum) + " bit/s)");
  // A bare video stream is commonly named .m1v as well.
  if (!EndsWith(opt.output, ".mpg") && !EndsWith(opt.output, ".mpeg") &&
      !(opt.audio.empty() && EndsWith(opt.output, ".m1v")))
    std::fprintf(stderr,
                 "vigilorix-cli: warning: %s does not end in .mpg or .mpeg; players and the file panel "
                 "may not take it for a video\n",
                 opt.output.c_str());

  // The encoder codes a picture once it has three frames in hand; fewer than
  // four frames would make a file without a picture.
  std::vector<std::vector<uint8_t>> ahead;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> frame;
    if (!video.ReadFrame(frame)) break;
    ahead.push_back(std::move(frame));
  }
  if (!video.error().empty()) return Fail(video.error());
  if (ahead.size() < 4)
    return Fail(opt.input + ": holds " + std::to_string(ahead.size()) +
                " frame(s); at least 4 are needed for a coded picture");

  // A file-size limit must show as a write error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);

  recording::RecordingParameters params;
  params.streamKind = opt.audio.empty() ? recording::kStreamKindVideo : recording::kStreamKindVideoSound;
  params.width = h.width;
  params.height = h.height;
  params.bitRate = static_cast<int32_t>(opt.bitRate);
  params.frameRateCode = rateCode;
  const std::string partial = PartialNameFor(opt.output);
  if (partial.size() >= sizeof gPartialPath || !params.SetFileName(partial))
    return Fail(opt.output + ": the path is too long");
  partial.copy(gPartialPath, partial.size());
  gPartialPath[partial.size()] = 0;
  std::signal(SIGINT, RemovePartialAndDie);
  std::signal(SIGTERM, RemovePartialAndDie);
  std::signal(SIGHUP, RemovePartialAndDie);
  recording::RecordingSession& session = recording::RecordingSession::Instance();
  if (!session.Start(params)) {
    std::filesystem::remove(partial);  // whatever Start may have made
    return Fail("cannot start the recording: " + session.error());
  }

  Progress progress(EstimateFrames(opt.input, video.frameBytes()));
  // Sound goes in step with the pictures, about one picture's worth at a
  // time, and ends with the last picture.
  std::vector<int16_t> pcm;
  uint64_t soundFed = 0;
  std::string failure;
  int64_t frames = 0;
  std::vector<uint8_t> frame;
  for (size_t next = 0;; ++next) {
    if (next < ahead.size()) {
      frame.swap(ahead[next]);
    } else if (!video.ReadFrame(frame)) {
      if (!video.error().empty()) failure = video.error();
      break;
    }
    if (!session.PutPicture(frame.data())) {
      failure =
          session.error().empty() ? "picture " + std::to_string(frames + 1) + " could not be encoded" : session.error();
      break;
    }
    ++frames;
    if (!opt.audio.empty()) {
      uint64_t due =
          static_cast<uint64_t>(frames) * 44100 * static_cast<uint64_t>(h.rateDen) / static_cast<uint64_t>(h.rateNum);
      if (due > soundFed) {
        // Past the end of the WAV the sound goes on as silence: the
        // multiplexer waits for sound as long as pictures come, so a short
        // sound track must not simply stop.
        size_t want = static_cast<size_t>(due - soundFed);
        pcm.assign(want * 2, 0);
        sound.Read(pcm.data(), want);
        soundFed = due;
        if (!session.PutSound(pcm.data(), want * 4)) {
          failure = session.error().empty() ? "sound could not be encoded" : session.error();
          break;
        }
      }
    }
    progress.Frame(frames);
  }
  progress.End();
  session.Stop();
  // After Stop the session names the root cause (a write failure found by
  // the encoder thread, say) rather than its echo.
  if (!session.error().empty()) failure = session.error();
  std::error_code ec;
  if (failure.empty()) {
    std::filesystem::rename(partial, opt.output, ec);
    if (ec) failure = "cannot write " + opt.output + ": " + ec.message();
  }
  if (!failure.empty()) {
    // A failed encode is not a video: nothing stays at the output's name.
    std::filesystem::remove(partial, ec);
    // The user knows the file by the name they gave.
    for (size_t at = failure.find(partial); at != std::string::npos; at = failure.find(partial, at + opt.output.size()))
      failure.replace(at, partial.size(), opt.output);
    return Fail(failure);
  }
  return kExitOk;
}

}  // namespace vigilorix::cli

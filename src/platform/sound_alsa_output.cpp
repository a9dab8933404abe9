#include "platform/sound_alsa_output.h"

#include <cstdarg>
#include <vector>

// alsa-lib 1.2.8 declares snd_lib_error_set_local outside its C linkage
// block; its header has no includes of its own, so it can be wrapped.
extern "C" {
#include <alsa/error.h>
}
#include <alsa/asoundlib.h>
#include <sndfile.h>

namespace vigilorix::platform {

namespace {

struct SoundFile {
  SNDFILE* file = nullptr;
  ~SoundFile() {
    if (file != nullptr) sf_close(file);
  }
};

struct Pcm {
  snd_pcm_t* pcm = nullptr;
  ~Pcm() {
    if (pcm != nullptr) snd_pcm_close(pcm);
  }
};

// A machine without sound is normal for this program: alsa-lib's complaints
// about the missing device are dropped (for this thread only) rather than
// printed on every alarm.
void DropAlsaMessage(const char*, int, const char*, int, const char*, va_list) {}

struct QuietAlsa {
  snd_local_error_handler_t previous = snd_lib_error_set_local(DropAlsaMessage);
  ~QuietAlsa() { snd_lib_error_set_local(previous); }
};

// Half a second of buffering: enough to ride out a busy machine, short enough
// that the alarm starts at once.
constexpr unsigned kLatencyMicroseconds = 500000;

}  // namespace

AlsaSoundOutput::AlsaSoundOutput(std::string device) : device_(std::move(device)) {}

bool AlsaSoundOutput::PlayWavFile(const std::string& path) {
  SF_INFO info{};
  SoundFile sound;
  sound.file = sf_open(path.c_str(), SFM_READ, &info);
  if (sound.file == nullptr || info.channels < 1 || info.samplerate <= 0) return false;

  QuietAlsa quiet;
  Pcm out;
  if (snd_pcm_open(&out.pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    out.pcm = nullptr;
    return false;
  }
  // 16-bit samples as libsndfile converts them; soft resampling lets a card
  // without the file's rate play it.
  if (snd_pcm_set_params(out.pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate), 1,
                         kLatencyMicroseconds) < 0)
    return false;

  const sf_count_t chunkFrames = 4096;
  std::vector<short> samples(static_cast<size_t>(chunkFrames * info.channels));
  for (;;) {
    const sf_count_t frames = sf_readf_short(sound.file, samples.data(), chunkFrames);
    if (frames <= 0) break;
    sf_count_t done = 0;
    while (done < frames) {
      snd_pcm_sframes_t written =
          snd_pcm_writei(out.pcm, samples.data() + done * info.channels, static_cast<snd_pcm_uframes_t>(frames - done));
      if (written < 0) {
        // An underrun or a suspended card is recovered; anything else ends the sound.
        if (snd_pcm_recover(out.pcm, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      done += written;
    }
  }
  snd_pcm_drain(out.pcm);
  return true;
}

}  // namespace vigilorix::platform

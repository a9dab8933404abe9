// The alarm's sound output on Linux: libsndfile reads the WAV, ALSA plays it.
#pragma once

#include <string>

#include "app/sound_output.h"

namespace vigilorix::platform {

class AlsaSoundOutput final : public app::SoundOutput {
 public:
  // device: an ALSA playback device name.
  explicit AlsaSoundOutput(std::string device = "default");
  // Blocks until the last sample has been played (drained), so call it on a
  // thread of its own. A missing or unreadable file and a missing device are
  // silent: false, nothing played.
  bool PlayWavFile(const std::string& path) override;

 private:
  std::string device_;
};

}  // namespace vigilorix::platform

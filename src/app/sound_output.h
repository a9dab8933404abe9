// The sound output the alarm plays through. The core only sees this
// interface; platform/ plays through ALSA.
#pragma once

#include <string>

namespace vigilorix::app {

// The alarm sound, looked up in AppPath.
inline constexpr char kAlarmFileName[] = "alarm.wav";

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Plays a WAV file from start to end and returns when the sound has ended.
  // False, without a sound, when the file or the output device cannot be used.
  virtual bool PlayWavFile(const std::string& path) = 0;
};

}  // namespace vigilorix::app

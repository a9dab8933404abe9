// A microphone for ALSA: ALSA_CONFIG_PATH points at a configuration whose
// "default" capture device is `plug` in front of our test plugin
// (alsa_mic_plugin.c), which captures a tone at the wall clock's pace in only
// the rate and channel count given; `plug` converts to whatever the program
// asks, as on a user's machine.
//
//   SimMicrophone mic(dir, 48000, 1, 1000.0);   // 48 kHz mono, a 1 kHz tone
//   ... open "default" at 44 100 Hz stereo ...
//   mic.Unplug();                               // reads fail with ENODEV
#pragma once

#include <string>

namespace vigilorix::test {

class SimMicrophone {
 public:
  SimMicrophone(const std::string& directory, int rate, int channels, double toneHz);
  ~SimMicrophone();  // puts ALSA_CONFIG_PATH back
  SimMicrophone(const SimMicrophone&) = delete;
  SimMicrophone& operator=(const SimMicrophone&) = delete;

  bool ok() const { return ok_; }
  void Unplug();

 private:
  std::string presence_;
  bool ok_ = false;
  bool hadConfig_ = false;
  std::string oldConfig_;
};

// Points ALSA at a configuration without any device (a machine without
// sound) for the object's life.
class NoSoundDevice {
 public:
  explicit NoSoundDevice(const std::string& directory);
  ~NoSoundDevice();
  NoSoundDevice(const NoSoundDevice&) = delete;
  NoSoundDevice& operator=(const NoSoundDevice&) = delete;

 private:
  bool hadConfig_ = false;
  std::string oldConfig_;
};

}  // namespace vigilorix::test

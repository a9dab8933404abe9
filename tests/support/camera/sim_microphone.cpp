/*
 * Points ALSA at a configuration written into the given directory by setting ALSA_CONFIG_PATH, and
 * puts the variable back when the object dies. SimMicrophone writes a configuration whose default
 * capture device runs through `plug` to the test plugin at the given rate, channels and tone. It
 * also creates an empty presence file named in that configuration, and Unplug deletes it.
 * NoSoundDevice writes a configuration with no definitions. Both save the variable's prior state
 * before changing it.
 */
#include "support/camera/sim_microphone.h"

#include <unistd.h>

#include <cstdlib>

#include "support/test_support.h"

namespace vigilorix::test {

namespace {

// Records whether the variable existed, not just its value, so an unset variable is unset again
// rather than left set to an empty string.
void SaveConfigPath(bool* had, std::string* old) {
  const char* value = std::getenv("ALSA_CONFIG_PATH");
  *had = value != nullptr;
  if (value) *old = value;
}

void RestoreConfigPath(bool had, const std::string& old) {
  if (had)
    setenv("ALSA_CONFIG_PATH", old.c_str(), 1);
  else
    unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace

SimMicrophone::SimMicrophone(const std::string& directory, int rate, int channels, double toneHz)
    : presence_(directory + "/mic-present") {
  SaveConfigPath(&hadConfig_, &oldConfig_);
  const std::string config = directory + "/asound-mic.conf";
  // The tone is truncated to whole hertz (1000.7 becomes 1000), and the presence file's path is
  // handed to the plugin inside the configuration.
  const std::string text = std::string("pcm_type.vigilorix_mic { lib \"") + VIGILORIX_MIC_PLUGIN +
                           "\" }\n"
                           "pcm.!default {\n"
                           "  type asym\n"
                           "  playback.pcm { type null }\n"
                           "  capture.pcm { type plug slave.pcm \"mic\" }\n"
                           "}\n"
                           "pcm.mic {\n"
                           "  type vigilorix_mic\n"
                           "  rate " +
                           std::to_string(rate) +
                           "\n"
                           "  channels " +
                           std::to_string(channels) +
                           "\n"
                           "  tone " +
                           std::to_string(static_cast<int>(toneHz)) +
                           "\n"
                           "  presence \"" +
                           presence_ +
                           "\"\n"
                           "}\n";
  // If either write fails, ALSA_CONFIG_PATH is left alone and ok() stays false; the destructor's
  // restore then puts back the value it already had.
  if (!WriteText(config, text) || !WriteText(presence_, "")) return;
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  ok_ = true;
}

SimMicrophone::~SimMicrophone() { RestoreConfigPath(hadConfig_, oldConfig_); }

// Only the presence file goes; the configuration and ALSA_CONFIG_PATH stay in force until the
// object is destroyed.
void SimMicrophone::Unplug() { ::unlink(presence_.c_str()); }

NoSoundDevice::NoSoundDevice(const std::string& directory) {
  SaveConfigPath(&hadConfig_, &oldConfig_);
  const std::string config = directory + "/asound-none.conf";
  // The file holds only a newline, so no device is defined at all; WriteText's result is not
  // checked.
  WriteText(config, "\n");
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
}

NoSoundDevice::~NoSoundDevice() { RestoreConfigPath(hadConfig_, oldConfig_); }

}  // namespace vigilorix::test

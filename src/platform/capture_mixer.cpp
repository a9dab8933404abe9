/*
 * Offers ALSA's "Master" playback element as the capture mixer. Open attaches a mixer handle to
 * card "hw:N" and looks up the element; FindSpeakerControl describes its volume or mute control
 * under fixed ids; ReadControl reads the front-left channel for those ids. The other calls give
 * results only after a successful Open. Each Open replaces both pointers, and the handle is closed
 * by the next Open or by the destructor.
 */
#include "platform/capture_mixer.h"

#include <alsa/asoundlib.h>

#include <string>

namespace vigilorix::platform {

namespace {

// These ids are handed out in MixerControl.id and matched again in ReadControl.
constexpr uint32_t kVolumeId = 1;
constexpr uint32_t kMuteId = 2;

class AlsaMixer : public capture::Mixer {
 public:
  ~AlsaMixer() override {
    if (mixer_) snd_mixer_close(mixer_);
  }

  int DeviceCount() override {
    int count = 0;
    // snd_card_next starts from -1 and sets card back to -1 after the last card; an error also
    // ends the count.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) ++count;
    return count;
  }

  bool Open(int device) override {
    // Both pointers are cleared first, so a failed Open leaves no element from an earlier card
    // behind.
    if (mixer_) snd_mixer_close(mixer_);
    mixer_ = nullptr;
    master_ = nullptr;
    const std::string name = "hw:" + std::to_string(device);
    if (snd_mixer_open(&mixer_, 0) < 0) return false;
    if (snd_mixer_attach(mixer_, name.c_str()) < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer_) < 0) {
      snd_mixer_close(mixer_);
      mixer_ = nullptr;
      return false;
    }
    snd_mixer_selem_id_t* id;
    // The id is allocated on the stack and lives only until Open returns; it is needed only for
    // the lookup.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, "Master");
    // A card without a Master element still opens; master_ stays null and the later calls return
    // false.
    master_ = snd_mixer_find_selem(mixer_, id);
    return true;
  }

  bool FindSpeakerControl(capture::MixerControlKind kind, capture::MixerControl* control) override {
    if (!master_) return false;
    control->lineName = "Master";
    // Any kind other than kVolume is treated as the mute control.
    if (kind == capture::MixerControlKind::kVolume) {
      if (!snd_mixer_selem_has_playback_volume(master_)) return false;
      long minimum = 0, maximum = 0;
      snd_mixer_selem_get_playback_volume_range(master_, &minimum, &maximum);
      control->controlName = "Master Volume";
      control->id = kVolumeId;
      control->minimum = minimum;
      control->maximum = maximum;
      return true;
    }
    if (!snd_mixer_selem_has_playback_switch(master_)) return false;
    control->controlName = "Master Mute";
    control->id = kMuteId;
    control->minimum = 0;
    control->maximum = 1;
    return true;
  }

  bool ReadControl(uint32_t id, uint32_t* value) override {
    if (!master_) return false;
    if (id == kVolumeId) {
      long v = 0;
      if (snd_mixer_selem_get_playback_volume(master_, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0) return false;
      *value = static_cast<uint32_t>(v < 0 ? 0 : v);
      return true;
    }
    if (id == kMuteId) {
      int on = 1;
      if (snd_mixer_selem_get_playback_switch(master_, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return false;
      *value = on ? 0 : 1;  // the switch is "sound on"; the control is "muted"
      return true;
    }
    return false;
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* master_ = nullptr;
};

}  // namespace

std::unique_ptr<capture::Mixer> MakeAlsaMixer() { return std::make_unique<AlsaMixer>(); }

}  // namespace vigilorix::platform

// The sound mixer of the capture session: ALSA's simple mixer element
// "Master" of card 0. A machine without a card has no mixer, which is not an error.
#pragma once

#include <memory>

#include "capture/capture_driver.h"

namespace vigilorix::platform {

std::unique_ptr<capture::Mixer> MakeAlsaMixer();

}  // namespace vigilorix::platform

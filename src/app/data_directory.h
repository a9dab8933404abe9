// The program's own directory on the first start: AppPath (the data
// directory) with the bundled alarm sound in it, and the capture directory.
//
//   if (app::LoadSettings(registry, settings, app::DefaultAppPath()))
//     if (!app::PrepareDataDirectory(settings, &error)) warn(error);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/app_settings.h"

namespace vigilorix::app {

// The alarm sound built into the programs (resources/alarm/alarm.wav).
std::span<const uint8_t> BundledAlarmSound();

// Creates AppPath and Directory (with their parents, private to the user)
// and writes the bundled alarm sound as AppPath + "alarm.wav" unless a file of
// that name is there already. False with the reason in *error when a
// directory or the sound cannot be made; whatever was there is kept.
bool PrepareDataDirectory(const AppSettings& settings, std::string* error);

}  // namespace vigilorix::app

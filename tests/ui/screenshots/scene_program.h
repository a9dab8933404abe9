// The desktop program as the scenes run it: the test scene as the camera on
// the given timeline ("first=5,period=60,walk=8"), its settings and files in
// root (a folder path ending in "/"), no alarm sound.
#pragma once

#include <memory>
#include <string>

#include "ui/desktop_app.h"

namespace vigilorix::ui::screenshots {

// The started program, or null when it did not start.
std::unique_ptr<DesktopApplication> StartSceneProgram(const std::string& root, const char* timeline);

}  // namespace vigilorix::ui::screenshots

#include "platform/capture_drivers.h"

#include <filesystem>

#include "platform/capture_test_scene.h"
#include "platform/capture_v4l2.h"
#include "platform/capture_y4m.h"

namespace vigilorix::platform {

namespace {
constexpr size_t kMaxDrivers = 10;
}

LinuxCaptureDriverList::LinuxCaptureDriverList(CaptureDriverListOptions options) : options_(std::move(options)) {
  Refresh();
}

void LinuxCaptureDriverList::Refresh() {
  entries_.clear();
  if (!options_.source.empty()) {
    std::string file = std::filesystem::path(options_.source).filename().string();
    entries_.push_back({Kind::kY4m, options_.source, "Vigilorix Y4M player (" + file + ")", options_.version});
  }
  for (const V4l2DeviceInfo& d : FindV4l2Devices(options_.devicePattern, options_.probe)) {
    if (entries_.size() + 1 >= kMaxDrivers) break;  // keep a place for the test scene
    entries_.push_back({Kind::kV4l2, d.path, d.name, d.version});
  }
  entries_.push_back({Kind::kTestScene, "", kTestSceneName, options_.version});
}

bool LinuxCaptureDriverList::GetDriverDescription(int index, std::string* name, std::string* version) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
  if (name) *name = entries_[index].name;
  if (version) *version = entries_[index].version;
  return true;
}

std::unique_ptr<capture::CaptureDriver> LinuxCaptureDriverList::CreateDriver(int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  const Entry& e = entries_[index];
  switch (e.kind) {
    case Kind::kY4m: return std::make_unique<Y4mFileDriver>(e.path);
    case Kind::kV4l2: return MakeV4l2Driver(e.path, options_.device, options_.probe);
    case Kind::kTestScene: return std::make_unique<TestSceneDriver>(options_.timeline);
  }
  return nullptr;
}

std::unique_ptr<LinuxCaptureDriverList> MakeCaptureDriverList(const std::string& source) {
  CaptureDriverListOptions options;
  options.source = source;
  return std::make_unique<LinuxCaptureDriverList>(options);
}

}  // namespace vigilorix::platform

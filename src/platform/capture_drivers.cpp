/*
 * Keeps the numbered capture driver list for Linux and rebuilds it when devices change. The
 * constructor opens a non-blocking inotify watch on the device directory and the by-id
 * directories. Refresh rebuilds entries_ in the order player, V4L2 devices, test scene, and
 * RefreshIfChanged drains pending events before rescanning. Lookups by index read entries_ as last
 * built, so an index holds only until the next rescan, which listing from index 0 or FindStableId
 * may start.
 */
#include "platform/capture_drivers.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "platform/capture_test_scene.h"
#include "platform/capture_v4l2.h"
#include "platform/capture_y4m.h"

namespace vigilorix::platform {

namespace {
// The cap counts the player and the test scene as well as the cameras.
constexpr size_t kMaxDrivers = 10;
// IN_DELETE_SELF reports the watched directory itself going away, which the by-id directory does
// when the last camera is unplugged.
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF;
}  // namespace

LinuxCaptureDriverList::LinuxCaptureDriverList(CaptureDriverListOptions options) : options_(std::move(options)) {
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0) {
    const std::string dir = std::filesystem::path(options_.devicePattern).parent_path().string();
    // "/dev/video%d" watches "/dev"; a pattern with no directory part has an empty parent, so the
    // current directory is watched.
    if (inotify_add_watch(watch_, dir.empty() ? "." : dir.c_str(), kWatchedEvents) < 0) {
      ::close(watch_);
      watch_ = -1;  // no watch: the list is read once, and on Refresh
    }
  }
  WatchDirectories();
  Refresh();
}

LinuxCaptureDriverList::~LinuxCaptureDriverList() {
  if (watch_ >= 0) ::close(watch_);
}

// The by-id directory exists only while some camera is plugged in: watch it
// whenever it is there, and its parent for when it appears. Watching a
// directory again only renews the watch.
void LinuxCaptureDriverList::WatchDirectories() {
  if (watch_ < 0) return;
  const std::filesystem::path byId(options_.byIdDirectory);
  // The results are ignored because either directory may be missing; a later event retries the
  // watch.
  inotify_add_watch(watch_, byId.parent_path().c_str(), kWatchedEvents);
  inotify_add_watch(watch_, byId.c_str(), kWatchedEvents);
}

void LinuxCaptureDriverList::Refresh() {
  entries_.clear();
  if (!options_.source.empty()) {
    std::string file = std::filesystem::path(options_.source).filename().string();
    entries_.push_back({Kind::kY4m, options_.source, "Vigilorix Y4M player (" + file + ")", options_.version, {}});
  }
  for (const V4l2DeviceInfo& d : FindV4l2Devices(options_.devicePattern, options_.probe, options_.byIdDirectory)) {
    // With a player, scanning stops at 9 entries (8 cameras), and without one at 9 cameras, so the
    // test scene always makes at most 10.
    if (entries_.size() + 1 >= kMaxDrivers) break;  // keep a place for the test scene
    entries_.push_back({Kind::kV4l2, d.path, d.name, d.version, d.stableId});
  }
  entries_.push_back({Kind::kTestScene, "", kTestSceneName, options_.version, {}});
}

bool LinuxCaptureDriverList::RefreshIfChanged() {
  if (watch_ < 0) return false;
  // The events are never parsed; only whether any arrived matters.
  alignas(inotify_event) char events[4096];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(watch_, events, sizeof events);
    // Reading until empty leaves the descriptor unreadable for an event loop; a read error also
    // ends the loop.
    if (n <= 0) break;  // EAGAIN: nothing more
    changed = true;
  }
  if (!changed) return false;
  // The watches are renewed first because the by-id directory may have just appeared.
  WatchDirectories();
  Refresh();
  return true;
}

bool LinuxCaptureDriverList::GetDriverDescription(int index, std::string* name, std::string* version) {
  // Only index 0 rescans, so a loop that walks 0, 1, 2 and on sees one consistent list.
  if (index == 0) RefreshIfChanged();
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
    // A camera gets two sets of device ops: device for streaming and probe for looking at device
    // nodes.
    case Kind::kV4l2: return MakeV4l2Driver(e.path, options_.device, options_.probe);
    case Kind::kTestScene: return std::make_unique<TestSceneDriver>(options_.timeline);
  }
  return nullptr;
}

std::string LinuxCaptureDriverList::StableId(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return {};
  return entries_[index].stableId;
}

int LinuxCaptureDriverList::FindStableId(const std::string& stableId) {
  // The player and the test scene have empty ids, so an empty id would otherwise match them.
  if (stableId.empty()) return -1;
  RefreshIfChanged();
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].stableId == stableId) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<LinuxCaptureDriverList> MakeCaptureDriverList(const std::string& source) {
  CaptureDriverListOptions options;
  options.source = source;
  return std::make_unique<LinuxCaptureDriverList>(options);
}

}  // namespace vigilorix::platform

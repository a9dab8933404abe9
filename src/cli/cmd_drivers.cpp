// vigilorix-cli drivers [--source FILE.y4m]: the capture driver list, one
// "INDEX: NAME VERSION" line per driver.
#include <cstdio>

#include "cli/cli_common.h"
#include "platform/capture_drivers.h"

#ifndef VIGILORIX_VERSION
// This version is shown in the driver list when the build does not define one.
#define VIGILORIX_VERSION "1.0.0"
#endif

namespace vigilorix::cli {

int RunDrivers(const Args& args) {
  platform::CaptureDriverListOptions options;
  options.version = VIGILORIX_VERSION;
  for (size_t i = 0; i < args.size(); ++i) {
    // A --source with no value after it falls through to the usage error.
    if (args[i] == "--source" && i + 1 < args.size()) {
      options.source = args[++i];
    } else {
      return UsageError("drivers: unexpected argument \"" + args[i] + "\" (usage: drivers [--source FILE.y4m])");
    }
  }
  // The Y4M file is probed first, so an unreadable or unsupported source fails with its own error
  // before any listing.
  if (!options.source.empty()) {
    int width = 0, height = 0;
    std::string error;
    if (!platform::ProbeY4mSource(options.source, &width, &height, &error)) return Fail("drivers: " + error);
  }
  platform::LinuxCaptureDriverList list(options);
  std::string name, version;
  // Asks for indexes 0 to 9 and stops at the first one that has no description.
  for (int i = 0; i < 10 && list.GetDriverDescription(i, &name, &version); ++i)
    std::printf("%d: %s %s\n", i, name.c_str(), version.c_str());
  return kExitOk;
}

}  // namespace vigilorix::cli

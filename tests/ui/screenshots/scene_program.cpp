/*
 * Starts the desktop program for a scene: the timeline goes into the VIGILORIX_TEST_SCENE
 * environment variable, the alarm is switched off in a SQLite registry under root, and the program
 * is built on that same registry file and started.
 */
#include "scene_program.h"

#include <cstdlib>

#include "app/app_settings.h"
#include "platform/registry_sqlite.h"

namespace vigilorix::ui::screenshots {

std::unique_ptr<DesktopApplication> StartSceneProgram(const std::string& root, const char* timeline) {
  // The final 1 overwrites a timeline left behind by an earlier scene in the same run.
  setenv("VIGILORIX_TEST_SCENE", timeline, 1);
  {
    // No alarm sound on a machine that may have no sound output.
    platform::SqliteRegistry registry(root + "r.sqlite3");
    // The registry is closed at the end of this block, before the program opens the same file.
    app::WriteDwordSetting(registry, "Alarm", 0);
  }
  DesktopOptions options = ParseDesktopArguments({"vigilorix"});
  options.registryPath = root + "r.sqlite3";
  options.startDirectory = root;
  auto program = std::make_unique<DesktopApplication>(options);
  int exitCode = 0;
  if (!program->Start(&exitCode)) return nullptr;
  return program;
}

}  // namespace vigilorix::ui::screenshots

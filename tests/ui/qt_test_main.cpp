// One QApplication for the whole test binary; GoogleTest runs inside it.
// Without a platform chosen by the caller the offscreen one is used, so the
// binary also runs (and lists its tests) on machines without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string runtimeDir;  // made here, so removed here
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    char pattern[] = "/tmp/vigilorix-ui-test-XXXXXX";
    if (const char* dir = mkdtemp(pattern)) {
      runtimeDir = dir;
      qputenv("XDG_RUNTIME_DIR", dir);
    }
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir, ignored);
  return result;
}

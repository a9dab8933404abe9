// One QApplication for the whole test binary; GoogleTest runs inside it.
// Without a platform chosen by the caller the offscreen one is used, so the
// binary also runs (and lists its tests) on machines without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    char pattern[] = "/tmp/vigilorix-ui-test-XXXXXX";
    if (const char* dir = mkdtemp(pattern)) qputenv("XDG_RUNTIME_DIR", dir);
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

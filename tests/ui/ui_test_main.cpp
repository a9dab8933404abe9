// One QApplication for the whole binary, on the offscreen platform unless the
// run chooses another (the end-to-end run uses Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    static QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/vigilorix-ui-tests-XXXXXX";
    if (mkdtemp(runtime.data())) qputenv("XDG_RUNTIME_DIR", runtime);
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

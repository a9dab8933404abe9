// vigilorix: the desktop program.
#include <QApplication>

#include "dialogs/desktop_dialogs.h"
#include "ui/desktop_app.h"

// The program object is built from the parsed command line, and termination signals run its
// ShutdownNow.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vigilorix"));
  QApplication::setApplicationVersion(QStringLiteral(VIGILORIX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("vigilorix"));
  // Closing the last window must not end the event loop; it ends through the finished connection
  // below instead.
  QApplication::setQuitOnLastWindowClosed(false);

  vigilorix::ui::DesktopApplication program(vigilorix::ui::ParseDesktopArguments(QApplication::arguments()));
  vigilorix::ui::OnTerminationSignals(&program, [&program] { program.ShutdownNow(); });
  QObject::connect(&program, &vigilorix::ui::DesktopApplication::finished, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  int exitCode = 0;
  // When Start fails, its exit code is returned without running the event loop or installing the
  // dialogs.
  if (!program.Start(&exitCode)) return exitCode;
  vigilorix::dialogs::InstallDesktopDialogs(program);
  return app.exec();
}

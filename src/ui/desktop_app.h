// The desktop program put together: the platform's parts, the engine, the
// main window, the launcher link, and the order in which they start and stop.
//
//   DesktopApplication program(ParseDesktopArguments(args));
//   int exitCode;
//   if (!program.Start(&exitCode)) return exitCode;   // usage error, missing skin
//   return app.exec();                                 // ends after the window shut down
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "control/engine.h"
#include "ui/launcher_link_socket.h"
#include "ui/main_dialog.h"
#include "ui/qt_timers.h"

namespace vigilorix::platform {
class SqliteRegistry;
class LinuxCaptureDriverList;
class AlsaSoundOutput;
class SystemClock;
class StatvfsDiskSpace;
}  // namespace vigilorix::platform

namespace vigilorix::ui {

struct DesktopOptions {
  QStringList arguments;       // the whole command line, program name first
  std::string source;          // --source FILE.y4m: the file plays as driver 0
  std::optional<int> driver;   // --driver N, for this run only
  std::string registryPath;    // empty: the default store
  std::string startDirectory;  // empty: the program's data directory
  std::string error;           // set when the command line is wrong
};

// "/owner=HEX" (first argument only), "--source FILE.y4m", "--driver N".
DesktopOptions ParseDesktopArguments(const QStringList& arguments);

// $XDG_DATA_HOME/vigilorix/ (or ~/.local/share/vigilorix/), created with the
// bundled alarm sound when missing; ends with "/".
std::string DataDirectory();

class DesktopApplication : public QObject {
  Q_OBJECT
 public:
  explicit DesktopApplication(DesktopOptions options, QObject* parent = nullptr);
  ~DesktopApplication() override;

  // Runs the start-up; false with *exitCode when the program must end now.
  bool Start(int* exitCode);
  // Ends the run as SIGINT, SIGTERM and the session's end do: finishes a
  // recording, saves the settings, closes the window.
  void ShutdownNow();

  CMainDialog& window() { return *window_; }
  control::Engine& engine() { return *engine_; }
  platform::LinuxCaptureDriverList& drivers() { return *drivers_; }
  LauncherLink& launcherLink() { return link_; }
  QtTimers& timers() { return timers_; }

 signals:
  void finished();

 private:
  DesktopOptions options_;
  std::unique_ptr<platform::SqliteRegistry> registry_;
  std::unique_ptr<platform::LinuxCaptureDriverList> drivers_;
  std::unique_ptr<platform::AlsaSoundOutput> sound_;
  std::unique_ptr<capture::Mixer> mixer_;
  std::unique_ptr<platform::SystemClock> clock_;
  std::unique_ptr<platform::StatvfsDiskSpace> disk_;
  QtTimers timers_;
  LauncherLink link_;
  std::unique_ptr<CMainDialog> window_;
  std::unique_ptr<control::Engine> engine_;
  QTimer* replay_ = nullptr;
};

// Routes SIGINT and SIGTERM to fn on the UI thread (through a pipe, so the
// handler itself only writes a byte).
void OnTerminationSignals(QObject* context, std::function<void()> fn);

}  // namespace vigilorix::ui

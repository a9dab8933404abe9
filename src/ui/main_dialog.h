// The main window: a captionless, shaped window painted with the skin, with
// the live picture, the clock, the sensitivity bar and indicator, the
// recording lamp, the command buttons and the file panel. It is the
// controller's view: calls from the capture thread or a worker are carried
// over to the UI thread by queued invocations, never handled on theirs.
//
// Usage:
//   CMainDialog window;
//   if (!window.LayOutSkin()) exit(0);          // background picture missing
//   Engine engine(parts /* view = &window */);
//   window.AttachEngine(&engine, &timers);
//   window.show(); engine.Start(...);
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "capture/capture_session.h"
#include "control/controller_ports.h"

namespace vigilorix::control {
class Engine;
}

namespace vigilorix::ui {

class CDigitDisplay;
class CSkinButton;
class FilePanel;
class LauncherLink;
class LiveView;

// Control identifiers of the main window.
enum MainControlId : int {
  kIdRec = 1000,
  kIdPlay = 1001,
  kIdSched = 1002,
  kIdOption = 1003,
  kIdFile = 1004,
  kIdDown = 1005,
  kIdUp = 1006,
  kIdHour = 1007,
  kIdMinute = 1008,
  kIdSecond = 1009,
  kIdHome = 1011,
  kIdHelp = 1012,
  kIdHide = 1013,
  kIdDelete = 1014,
  kIdView = 1015,
  kIdExit = 1016,
  kIdStop = 1018,
  kIdLamp = 1019,
  kIdList = 1020,
  kIdSensitivityBar = 1062,
  kIdMail = 1070,
  kIdMotion = 1092,
};

inline constexpr QSize kClosedPanelSize{488, 409};
inline constexpr QSize kOpenPanelSize{653, 409};
inline constexpr QRect kLiveRect{101, 107, 320, 240};

// The user manual beside the program: the page's file, or empty when the
// manual is not installed. page is "index.html" (the front page) or another.
QString ManualPage(const QString& page);

class CMainDialog : public QWidget, public control::ControllerView, public capture::CaptureHost {
  Q_OBJECT
 public:
  explicit CMainDialog(QWidget* parent = nullptr);
  ~CMainDialog() override;

  // Loads the background, shapes the window (panel closed), places every
  // control with its pictures and tooltip and applies the idle enable rule.
  // False when the background picture cannot be loaded.
  bool LayOutSkin();
  // The engine must outlive the window; the window installs the live picture.
  void AttachEngine(control::Engine* engine, control::Timers* timers);
  void DetachEngine();
  // The launcher link whose dropped-file messages reach the file panel.
  void AttachLauncherLink(LauncherLink* link);

  // Commands, as the buttons, keys and menus run them.
  void OnRec();
  void OnStop();
  void OnSched();
  void OnOption();
  void ToggleFilePanel();
  void OnHome();
  void OnHelp();
  void OnHide();
  // The exit confirmation; true when the program shut down.
  bool OnExit();
  void OnSensitivityDown();
  void OnSensitivityUp();
  void OnView();
  void OnMail();
  void OnPlay();
  void OnDelete();
  void ShowAbout();
  // Finishes a running recording, saves the settings and closes, without a
  // question (a signal or the session's end). Idempotent.
  void ShutdownNow();

  // Where the desktop's opener, the dialogs and the mail go; tests put
  // recorders here.
  void SetOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }
  void SetScheduleDialog(std::function<void()> open) { openSchedule_ = std::move(open); }
  // Runs the Option dialog; true when it ended with OK.
  void SetOptionDialog(std::function<bool()> open) { openOption_ = std::move(open); }
  void SetMailSender(std::function<void(const std::string& path)> send) { sendMail_ = std::move(send); }
  // Runs the video source dialog over a camera's settings.
  void SetVideoSourceDialog(std::function<void(capture::CaptureDriver&)> open) { openVideoSource_ = std::move(open); }
  // Replaces the exit confirmation's question (tests answer it this way too).
  void SetExitConfirmation(std::function<bool()> confirm) { confirmExit_ = std::move(confirm); }

  CSkinButton* control(int id) const;
  CDigitDisplay* clockDisplay(int index) const;  // 0 hours, 1 minutes, 2 seconds
  FilePanel* filePanel() const { return panel_; }
  LiveView* liveView() const { return live_; }
  bool filePanelOpen() const { return panelOpen_; }
  bool isShutDown() const { return shutDown_; }
  bool optionDialogOpen() const { return optionOpen_; }
  int sensitivity() const { return sensitivity_; }
  // The window menu (right click on the background, Alt+Space).
  QMenu* windowMenu() { return &windowMenu_; }

  // ControllerView and CaptureHost: any thread.
  void EnableButton(control::Button button, bool enabled) override;
  void SetLamp(int offset) override;
  void ShowMessage(const std::string& text) override;
  void ShowRecordedFiles() override;
  void ShowClock(std::time_t now) override;
  void SetMotionIndicator(bool enabled) override;
  void OnEvent(control::ControllerEvent event, const std::string& detail) override;
  // CaptureHost: the control thread only.
  bool ShowVideoSourceDialog(capture::CaptureDriver& driver) override;

 signals:
  void shutDown();
  void controllerEvent(int event, const QString& detail);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CSkinButton* AddButton(int id, QRect geometry, int normal, int mask, int hover, int pressed, int disabled,
                         const QString& tip);
  template <typename Fn>
  void OnUiThread(Fn fn);
  bool Armed();
  void SetSensitivity(int value);
  void Open(const QUrl& url);
  void Shutdown();

  control::Engine* engine_ = nullptr;
  control::Timers* timers_ = nullptr;
  std::map<int, CSkinButton*> controls_;
  CDigitDisplay* clock_[3] = {};
  FilePanel* panel_ = nullptr;
  LiveView* live_ = nullptr;
  QPixmap background_;
  QMenu windowMenu_;
  bool panelOpen_ = false;
  bool shutDown_ = false;
  bool optionOpen_ = false;
  int sensitivity_ = 3;
  QPoint dragFrom_;
  bool dragging_ = false;
  std::function<bool(const QUrl&)> opener_;
  std::function<void()> openSchedule_;
  std::function<bool()> openOption_;
  std::function<void(capture::CaptureDriver&)> openVideoSource_;
  std::function<void(const std::string&)> sendMail_;
  std::function<bool()> confirmExit_;
};

}  // namespace vigilorix::ui

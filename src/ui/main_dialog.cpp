/*
 * Builds and drives the skinned main window. LayOutSkin creates the pictured buttons, the three
 * clock digit displays and the live view. AttachEngine then ties them to the engine and creates
 * the file panel. It expects LayOutSkin to have run, since the preview callback hands frames to
 * the live view that LayOutSkin creates. Button clicks run member handlers that act on the
 * engine's controller, settings and state. The ControllerView and CaptureHost overrides may be
 * called from other threads and reach the widgets only through OnUiThread or queued invocations.
 * The shutDown_ flag makes the exit question, closeEvent and ShutdownNow shut the engine down at
 * most once.
 */
#include "ui/main_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWindow>
#include <ctime>

#include "app/app_settings.h"
#include "control/engine.h"
#include "ui/about_dialog.h"
#include "ui/digit_display.h"
#include "ui/file_panel.h"
#include "ui/launcher_link_socket.h"
#include "ui/live_view.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui/skin_button.h"
#include "ui/skin_popup.h"
#include "ui/skin_region.h"

namespace vigilorix::ui {
namespace {

// The file panel's place lies in the strip beyond the closed width (488) that only the open width
// (653) shows.
constexpr QRect kListRect{516, 96, 107, 239};
// Left edges of the hour, minute and second displays, which all share one top edge.
constexpr int kClockLeft[3] = {169, 206, 243};
constexpr int kClockTop = 68;
// The only tooltip written here as text; the others come from string resources.
constexpr char kHomeTip[] = "User manual";

// Vertical offset of a sensitivity level in the bar's strip, 18 pixels per level: level 0 gives
// 18, level 3 gives 72 and level 5 gives 108.
int BarOffset(int sensitivity) { return sensitivity * 18 + 18; }

// Any value outside the switch gives 0. No control is registered under 0, so EnableButton then
// changes nothing.
int ControlFor(control::Button button) {
  switch (button) {
    case control::Button::kOption: return kIdOption;
    case control::Button::kSched: return kIdSched;
    case control::Button::kClose: return kIdExit;
    case control::Button::kHelp: return kIdHelp;
    case control::Button::kHome: return kIdHome;
    case control::Button::kRec: return kIdRec;
    case control::Button::kMail: return kIdMail;
    case control::Button::kStop: return kIdStop;
  }
  return 0;
}

}  // namespace

// Directories are searched in order: the one named by VIGILORIX_MANUAL_DIR, then
// share/vigilorix/manual beside the executable's directory, then manual inside it, then the source
// tree's manual when built in. The first regular file found wins. For example, with the executable
// in /opt/v/bin, index.html gives /opt/v/share/vigilorix/manual/index.html.
QString ManualPage(const QString& page) {
  QStringList dirs;
  if (qEnvironmentVariableIsSet("VIGILORIX_MANUAL_DIR")) dirs << qEnvironmentVariable("VIGILORIX_MANUAL_DIR");
  const QString appDir = QCoreApplication::applicationDirPath();
  dirs << appDir + "/../share/vigilorix/manual" << appDir + "/manual";
#ifdef VIGILORIX_MANUAL_SOURCE_DIR
  dirs << QStringLiteral(VIGILORIX_MANUAL_SOURCE_DIR);  // a build tree runs with the sources' manual
#endif
  for (const QString& dir : dirs) {
    const QFileInfo file(dir + "/" + page);
    if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
  }
  return {};
}

CMainDialog::CMainDialog(QWidget* parent) : QWidget(parent), windowMenu_(this) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QString::fromLatin1(app::kProductTitle));
  setObjectName(QStringLiteral("Vigilorix Video Security"));
  setWindowIcon(LoadIconResource(res::kIconApp));
  setFocusPolicy(Qt::StrongFocus);
  // The default opener; SetOpener replaces it.
  opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  // The window menu stands in for the system menu of a captioned window.
  windowMenu_.addAction(QStringLiteral("Minimize"), this, [this] { OnHide(); });
  windowMenu_.addAction(QStringLiteral("Close"), this, [this] { close(); });
  // The About entry and its separator exist only when the string resource is non-empty.
  const QString about = LoadStringResource(res::kStrAboutMenu);
  if (!about.isEmpty()) {
    windowMenu_.addSeparator();
    windowMenu_.addAction(about, this, [this] { ShowAbout(); });
  }
}

// Clears the engine's preview callback, which points at this window's live view.
CMainDialog::~CMainDialog() { DetachEngine(); }

// The object name is the id in decimal, for example "1000" for Rec. A second button with the same
// id replaces the first in controls_.
CSkinButton* CMainDialog::AddButton(int id, QRect geometry, int normal, int mask, int hover, int pressed, int disabled,
                                    const QString& tip) {
  auto* button = new CSkinButton(this);
  button->setObjectName(QString::number(id));
  button->SetPictures(normal, mask, hover, pressed, disabled);
  button->setGeometry(geometry);
  if (!tip.isEmpty()) button->setToolTip(tip);
  controls_[id] = button;
  return button;
}

// Returns false before creating any control when the background cannot be loaded. The window is
// fixed at the closed size until ToggleFilePanel widens it.
bool CMainDialog::LayOutSkin() {
  background_ = LoadJpegBitmap(res::kMainBackground, devicePixelRatioF());
  if (background_.isNull()) return false;
  resize(kClosedPanelSize);
  setFixedSize(kClosedPanelSize);
  ApplyRegionResource(this, res::kRegionClosed, false);

  auto tip = [](int id) { return LoadStringResource(id); };
  using namespace res;
  AddButton(kIdRec, {67, 88, 22, 23}, kRecNormal, kRoundButtonMask, kRecHover, kRecPressed, 0, tip(kStrStart));
  AddButton(kIdStop, {67, 114, 22, 23}, kStopNormal, kRoundButtonMask, kStopHover, kStopPressed, 0, tip(kStrStop));
  AddButton(kIdSched, {67, 141, 22, 23}, kSchedNormal, kRoundButtonMask, kSchedHover, kSchedPressed, 0,
            tip(kStrSchedule));
  AddButton(kIdOption, {67, 170, 22, 23}, kOptionNormal, kRoundButtonMask, kOptionHover, kOptionPressed, 0,
            tip(kStrOption));
  AddButton(kIdFile, {67, 198, 22, 23}, kFileNormal, kRoundButtonMask, kFileHover, kFilePressed, 0, tip(kStrViewList));
  AddButton(kIdHome, {129, 4, 219, 32}, kHomeNormal, 0, kHomeHover, kHomePressed, 0, QString::fromLatin1(kHomeTip));
  AddButton(kIdHelp, {408, 12, 13, 18}, kHelpNormal, 0, kHelpHover, 0, 0, tip(kStrHelp));
  AddButton(kIdHide, {423, 12, 14, 18}, kHideNormal, 0, kHideHover, 0, 0, tip(kStrHide));
  AddButton(kIdExit, {435, 12, 18, 18}, kExitNormal, 0, kExitHover, 0, 0, tip(kStrExit));
  AddButton(kIdDown, {282, 69, 24, 24}, kSensitivityDownNormal, 0, kSensitivityStepHover, kSensitivityStepHover, 0,
            tip(kStrDown));
  AddButton(kIdUp, {382, 69, 24, 24}, kSensitivityUpNormal, 0, kSensitivityUpHover, kSensitivityUpHover, 0,
            tip(kStrUp));
  // These three are kept so their source offsets and mouse handling can be set below.
  CSkinButton* bar = AddButton(kIdSensitivityBar, {303, 57, 80, 16}, kSensitivityStrip, 0, 0, 0, 0, {});
  CSkinButton* motion = AddButton(kIdMotion, {313, 73, 62, 19}, kMotionQuiet, 0, 0, 0, kMotionSeen, {});
  CSkinButton* lamp = AddButton(kIdLamp, {96, 54, 43, 43}, kLampStrip, 0, 0, 0, 0, {});
  AddButton(kIdView, {530, 73, 40, 21}, kViewNormal, 0, kViewHover, kViewPressed, 0, tip(kStrChangeListView));
  AddButton(kIdMail, {569, 73, 41, 21}, kMailNormal, 0, kMailHover, kMailPressed, 0, tip(kStrSendMail));
  AddButton(kIdPlay, {530, 342, 39, 21}, kPlayNormal, 0, kPlayHover, kPlayPressed, 0, tip(kStrPlay));
  AddButton(kIdDelete, {569, 342, 41, 21}, kDeleteNormal, 0, kDeleteHover, kDeletePressed, 0, tip(kStrDelete));
  // Pictures that only show a state take no clicks: a press on them moves the window.
  for (CSkinButton* display : {bar, motion, lamp}) display->setAttribute(Qt::WA_TransparentForMouseEvents);
  lamp->SetSourceOffset(0, control::kLampIdle);
  // Until AttachEngine reads the stored setting, the bar shows the default sensitivity of 3, which
  // is offset 72.
  bar->SetSourceOffset(0, BarOffset(sensitivity_));
  motion->setEnabled(true);

  // Exit is left out of this table because its repaint must be skipped once the window has shut
  // down.
  const std::pair<int, void (CMainDialog::*)()> commands[] = {
      {kIdRec, &CMainDialog::OnRec},
      {kIdStop, &CMainDialog::OnStop},
      {kIdSched, &CMainDialog::OnSched},
      {kIdOption, &CMainDialog::OnOption},
      {kIdFile, &CMainDialog::ToggleFilePanel},
      {kIdHome, &CMainDialog::OnHome},
      {kIdHelp, &CMainDialog::OnHelp},
      {kIdHide, &CMainDialog::OnHide},
      {kIdDown, &CMainDialog::OnSensitivityDown},
      {kIdUp, &CMainDialog::OnSensitivityUp},
      {kIdView, &CMainDialog::OnView},
      {kIdMail, &CMainDialog::OnMail},
      {kIdPlay, &CMainDialog::OnPlay},
      {kIdDelete, &CMainDialog::OnDelete},
  };
  // The id and handler are copied into each lambda. The button is looked up again by id after the
  // handler runs.
  for (const auto& [id, handler] : commands)
    connect(controls_[id], &QAbstractButton::clicked, this, [this, id = id, handler = handler] {
      (this->*handler)();
      if (CSkinButton* b = control(id)) b->Repaint();
    });
  connect(controls_[kIdExit], &QAbstractButton::clicked, this, [this] {
    OnExit();
    // After a confirmed exit the window is closed and shut down, so it is not repainted.
    if (!shutDown_) control(kIdExit)->Repaint();
  });

  // The displays get ids kIdHour, kIdHour+1 and kIdHour+2, which are 1007, 1008 and 1009 for hour,
  // minute and second, and start at 0.
  for (int i = 0; i < 3; ++i) {
    clock_[i] = new CDigitDisplay(this);
    clock_[i]->setObjectName(QString::number(kIdHour + i));
    clock_[i]->move(kClockLeft[i], kClockTop);
    clock_[i]->SetBitmap(kDigitStrip, 2);
    clock_[i]->SetLeadingZeros(true, false);
    clock_[i]->SetValue(0, false);
  }

  live_ = new LiveView(this);
  live_->setGeometry(kLiveRect);

  // Idle enable rule.
  for (int id : {kIdOption, kIdSched, kIdExit, kIdHelp, kIdHome, kIdRec, kIdMail}) controls_[id]->setEnabled(true);
  controls_[kIdStop]->setEnabled(false);
  return true;
}

// The bar takes its value from the stored settings. The panel is created on the first attach only
// and keeps that engine's catalogue.
void CMainDialog::AttachEngine(control::Engine* engine, control::Timers* timers) {
  engine_ = engine;
  timers_ = timers;
  SetSensitivity(static_cast<int>(engine_->Settings().sencetive));
  if (!panel_) {
    panel_ = new FilePanel(engine_->catalogue(), this);
    panel_->setObjectName(QString::number(kIdList));
    panel_->setGeometry(kListRect);
    // Visibility follows panelOpen_, which ToggleFilePanel may have changed before the panel
    // existed.
    panel_->setVisible(panelOpen_);
    connect(panel_, &FilePanel::helpRequested, this, [this] { OnHelp(); });
    connect(panel_, &FilePanel::mailRequested, this, [this](const QString& path) {
      // A mail request is dropped when no sender is installed.
      if (sendMail_) sendMail_(path.toStdString());
    });
    connect(panel_, &FilePanel::catalogueChanged, this, [this] { ShowRecordedFiles(); });
    new FileDropTarget(this, panel_);
  }
  // The callback holds only the view pointer; DetachEngine and Shutdown clear it again.
  LiveView* live = live_;
  engine_->SetPreviewCallback([live](const control::PreviewFrame& frame) { live->OfferFrame(frame); });
}

// The callback is cleared before the pointer is dropped. A second call finds engine_ null and does
// nothing.
void CMainDialog::DetachEngine() {
  if (engine_) engine_->SetPreviewCallback({});
  engine_ = nullptr;
}

void CMainDialog::AttachLauncherLink(LauncherLink* link) {
  connect(link, &LauncherLink::filesDropped, this, [this](const std::vector<std::string>& paths) {
    if (panel_) panel_->ProcessDroppedFiles(paths);
  });
}

// Runs fn inline on the window's thread; otherwise fn is queued there. A queued fn reads the
// window's state, such as shutDown_, when it runs and not when it was posted.
template <typename Fn>
void CMainDialog::OnUiThread(Fn fn) {
  if (QThread::currentThread() == thread())
    fn();
  else
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// False without an engine; otherwise the armed flag is read through the engine's state access.
bool CMainDialog::Armed() {
  return engine_ && engine_->WithState([](capture::SurveillanceState& s) { return s.armed; });
}

CSkinButton* CMainDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Any index outside 0..2 gives null.
CDigitDisplay* CMainDialog::clockDisplay(int index) const { return index >= 0 && index < 3 ? clock_[index] : nullptr; }

void CMainDialog::OnRec() {
  if (engine_) engine_->controller().ArmSurveillance();
}

void CMainDialog::OnStop() {
  if (engine_) engine_->controller().DisarmSurveillance();
}

void CMainDialog::OnSched() {
  // The schedule cannot be changed while surveillance is armed.
  if (Armed()) return;
  if (openSchedule_) openSchedule_();
}

void CMainDialog::OnOption() {
  // Does nothing without an engine or a dialog, or while armed.
  if (!engine_ || Armed() || !openOption_) return;
  // The restart timer is stopped so it cannot restart capture while the dialog is open.
  timers_->Stop(control::kCaptureRestartTimer);
  SetMotionIndicator(true);
  // No frame may be in the pipeline while the options change; the driver's
  // thread is waited for outside the lock it takes.
  engine_->WithState([this](capture::SurveillanceState&) { engine_->captureSession().StopStreaming(); });
  engine_->captureSession().WaitStreamEnded();
  // The driver chosen before the dialog decides below between a plain restart and a new capture
  // setup.
  const uint32_t driverBefore = engine_->Settings().driver;
  engine_->controller().SetOptionDialogOpen(true);
  optionOpen_ = true;
  const bool ok = openOption_();
  optionOpen_ = false;
  engine_->controller().SetOptionDialogOpen(false);
  // The settings are read after the dialog and applied to the stream even when it was cancelled.
  // Only OK updates the bar and saves.
  const app::AppSettings after = engine_->Settings();
  // What the pictures go through ("Motion", "Audio", the mask, the time stamp,
  // the seconds kept before the motion) holds from the next frame on.
  engine_->WithState([&after](capture::SurveillanceState& s) { capture::ApplyStreamingSettings(s, after); });
  if (ok) {
    SetSensitivity(static_cast<int>(after.sencetive));
    engine_->SaveSettings();  // OK keeps the choices even if the program never reaches a clean exit
  }
  // With the same driver, capture restarts when the timer fires in 100 ms. A different driver, for
  // example 0 changed to 1, is set up through InitCapture, and no timer is started.
  if (after.driver == driverBefore)
    timers_->Start(control::kCaptureRestartTimer, 100);
  else
    engine_->controller().InitCapture(static_cast<int>(after.driver));
}

// The size and the outline change together. Each opening refreshes the list. Before AttachEngine
// there is no panel, so only the window changes.
void CMainDialog::ToggleFilePanel() {
  if (panelOpen_) {
    setFixedSize(kClosedPanelSize);
    ApplyRegionResource(this, res::kRegionClosed, true);
    panelOpen_ = false;
    if (panel_) panel_->hide();
  } else {
    setFixedSize(kOpenPanelSize);
    ApplyRegionResource(this, res::kRegionOpen, true);
    panelOpen_ = true;
    if (panel_) {
      panel_->show();
      panel_->RefreshFileList();
    }
  }
}

void CMainDialog::Open(const QUrl& url) {
  if (opener_) opener_(url);  // a missing viewer is the desktop's business
}

void CMainDialog::OnHome() {
  // Nothing opens when the manual is not found.
  const QString page = ManualPage(QStringLiteral("index.html"));
  if (!page.isEmpty()) Open(QUrl::fromLocalFile(page));
}

void CMainDialog::OnHelp() {
  const QString page = ManualPage(QStringLiteral("main-window.html"));
  if (!page.isEmpty()) Open(QUrl::fromLocalFile(page));
}

void CMainDialog::OnHide() { showMinimized(); }

// Once shut down, it returns true without asking. An installed confirmExit_ replaces the popup. A
// refusal returns false and leaves everything running.
bool CMainDialog::OnExit() {
  if (shutDown_) return true;
  bool confirmed = false;
  if (confirmExit_) {
    confirmed = confirmExit_();
  } else {
    CSkinPopupDialog confirm(ExitConfirmationLayout(), this);
    confirm.setObjectName(QStringLiteral("exitConfirmation"));
    confirmed = confirm.exec() == QDialog::Accepted;
  }
  if (!confirmed) return false;
  Shutdown();
  return true;
}

// The flag is set first, so the close() below re-enters closeEvent and is accepted without a
// second question. The preview callback is cleared before the engine shuts down, and shutDown is
// emitted after the window has closed.
void CMainDialog::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (engine_) {
    engine_->SetPreviewCallback({});
    engine_->Shutdown();  // finishes a running recording before anything closes
  }
  close();
  emit shutDown();
}

// Skips the exit question.
void CMainDialog::ShutdownNow() { Shutdown(); }

// The stored value is kept unclamped. For example, 9 draws level 5 (offset 108), and -2 draws
// level 0 (offset 18).
void CMainDialog::SetSensitivity(int value) {
  sensitivity_ = value;
  if (CSkinButton* bar = control(kIdSensitivityBar)) {
    // Out-of-range stored values are used as they are, but the picture stays on its strip.
    bar->SetSourceOffset(0, BarOffset(std::clamp(value, 0, 5)));
    bar->update();
  }
}

// Lowers the stored setting, stopping at 0, and copies the result into the live state and the bar.
// At 0 it stays 0.
void CMainDialog::OnSensitivityDown() {
  if (!engine_) return;
  const int value = engine_->WithSettings([](app::AppSettings& s) {
    if (s.sencetive > 0) --s.sencetive;
    return static_cast<int>(s.sencetive);
  });
  engine_->WithState([value](capture::SurveillanceState& s) { s.sensitivity = value; });
  SetSensitivity(value);
}

void CMainDialog::OnSensitivityUp() {
  if (!engine_) return;
  const int value = engine_->WithSettings([](app::AppSettings& s) {
    // Stops at 5, the top of the bar.
    if (s.sencetive < 5) ++s.sencetive;
    return static_cast<int>(s.sencetive);
  });
  engine_->WithState([value](capture::SurveillanceState& s) { s.sensitivity = value; });
  SetSensitivity(value);
}

// This and the three commands below do nothing until AttachEngine has created the panel.
void CMainDialog::OnView() {
  if (panel_) panel_->ToggleView();
}

void CMainDialog::OnMail() {
  if (panel_) panel_->RequestMail();
}

void CMainDialog::OnPlay() {
  if (panel_) panel_->Play();
}

void CMainDialog::OnDelete() {
  if (panel_) panel_->DeleteSelected();
}

void CMainDialog::ShowAbout() {
  CAboutDialog about(this);
  about.exec();
}

void CMainDialog::EnableButton(control::Button button, bool enabled) {
  // The id is resolved on the calling thread, and only the widget change is carried over.
  const int id = ControlFor(button);
  OnUiThread([this, id, enabled] {
    if (CSkinButton* b = control(id)) b->setEnabled(enabled);
  });
}

// offset selects the lamp's picture in its strip, with control::kLampIdle as the starting one.
void CMainDialog::SetLamp(int offset) {
  OnUiThread([this, offset] {
    if (CSkinButton* lamp = control(kIdLamp)) {
      lamp->SetSourceOffset(0, offset);
      lamp->update();
    }
  });
}

void CMainDialog::ShowMessage(const std::string& text) {
  // Always queued: the controller's call returns before the box waits for the user.
  const QString message = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this, [this, message] { QMessageBox::information(this, QString::fromLatin1(app::kProductTitle), message); },
      Qt::QueuedConnection);
}

// Returns false when no dialog is installed. Otherwise it runs the dialog on the calling thread
// and returns true, whatever the dialog did.
bool CMainDialog::ShowVideoSourceDialog(capture::CaptureDriver& driver) {
  if (!openVideoSource_) return false;
  openVideoSource_(driver);
  return true;
}

// When the panel is open, its list is refreshed; otherwise the panel is opened, and opening
// refreshes it. Nothing happens after shutdown.
void CMainDialog::ShowRecordedFiles() {
  OnUiThread([this] {
    if (shutDown_) return;
    if (panelOpen_) {
      if (panel_) panel_->RefreshFileList();
    } else {
      ToggleFilePanel();
    }
  });
}

// The time is converted to local time with the reentrant localtime_r when the call runs. For
// example, 14:05:09 shows 14, 5 and 9.
void CMainDialog::ShowClock(std::time_t now) {
  OnUiThread([this, now] {
    std::tm local{};
    localtime_r(&now, &local);
    const int values[3] = {local.tm_hour, local.tm_min, local.tm_sec};
    for (int i = 0; i < 3; ++i)
      if (clock_[i]) clock_[i]->SetValue(values[i], true);
  });
}

void CMainDialog::SetMotionIndicator(bool enabled) {
  OnUiThread([this, enabled] {
    if (CSkinButton* motion = control(kIdMotion)) motion->setEnabled(enabled);
  });
}

void CMainDialog::OnEvent(control::ControllerEvent event, const std::string& detail) {
  // The detail is converted before queuing so the lambda owns its text. controllerEvent is emitted
  // for every event, even after shutdown.
  const QString text = QString::fromStdString(detail);
  OnUiThread([this, event, text] {
    // An old file deleted to keep space free leaves the open list as a Delete does.
    if (event == control::ControllerEvent::kOldFileDeleted && !shutDown_ && panelOpen_ && panel_)
      panel_->RefreshFileList();
    emit controllerEvent(static_cast<int>(event), text);
  });
}

// When minimized, the 32-pixel icon is drawn centred. Otherwise the background is drawn at the
// open size, and the closed window shows only its left 488 pixels.
void CMainDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isMinimized()) {
    painter.fillRect(rect(), palette().window());
    const QPixmap icon = windowIcon().pixmap(32, 32);
    painter.drawPixmap((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon);
    return;
  }
  if (!background_.isNull()) painter.drawPixmap(QRect(QPoint(0, 0), kOpenPanelSize), background_);
}

void CMainDialog::mousePressEvent(QMouseEvent* event) {
  // Buttons other than the left go to the base class.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window manager moves the window when it can; otherwise we follow the mouse.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  // The fallback drag keeps the cursor's offset from the window corner. With the window at
  // (100,50) and a press at (130,60), the offset is (30,10), and a move to (200,80) places the
  // window at (170,70).
  dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CMainDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragFrom_);
}

void CMainDialog::mouseReleaseEvent(QMouseEvent* event) {
  // Any release ends a fallback drag.
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

// F1 and Delete are consumed even when Delete does nothing because the panel is closed. Alt+Space
// opens the window menu at the top-left corner. Every other key goes to the base class.
void CMainDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F1: OnHelp(); return;
    case Qt::Key_Delete:
      if (panelOpen_) OnDelete();
      return;
    case Qt::Key_Space:
      if (event->modifiers() & Qt::AltModifier) {
        windowMenu_.exec(mapToGlobal(QPoint(0, 0)));
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void CMainDialog::closeEvent(QCloseEvent* event) {
  // Every close request goes through the exit confirmation.
  if (shutDown_ || OnExit()) {
    event->accept();
    return;
  }
  // A refused confirmation leaves the window open.
  event->ignore();
}

// The menu opens wherever a right click reaches the window itself.
void CMainDialog::contextMenuEvent(QContextMenuEvent* event) { windowMenu_.exec(event->globalPos()); }

}  // namespace vigilorix::ui

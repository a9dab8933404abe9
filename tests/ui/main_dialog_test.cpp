// The main window driven through its real buttons, over the real engine on
// the test-scene camera, with a temporary settings store.
#include "ui/main_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "app/app_settings.h"
#include "app/launcher_link.h"
#include "control/file_drop.h"
#include "mail/mail_notice.h"
#include "platform/registry_sqlite.h"
#include "support/test_support.h"
#include "ui/desktop_app.h"
#include "ui/digit_display.h"
#include "ui/file_panel.h"
#include "ui/live_view.h"
#include "ui/skin_button.h"
#include "ui/skin_popup.h"
#include "ui/thumbnail.h"
#include "ui/window_test_support.h"

namespace vigilorix::ui {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Fixture for every main-window test: StartProgram writes a fresh settings store in the temporary
// directory, builds and starts a DesktopApplication on it, and swaps the URL opener and (unless
// recordMail is false) the mail sender for recorders, so clicks can be checked without launching a
// browser or mail program. TearDown shuts the program down and clears the scene variable.
class MainDialogTest : public ::testing::Test {
 protected:
  // The person walks in after `first` seconds; recordings at 176 × 144, no alarm.
  void StartProgram(const char* timeline = "first=30,period=60,walk=3", uint32_t sensitivity = 3,
                    const std::string& source = "") {
    // Set before the program starts, so the test-scene camera started by Start sees this timeline;
    // TearDown removes it again so one test's timeline never reaches the next.
    setenv("VIGILORIX_TEST_SCENE", timeline, 1);
    {
      // The block closes this handle before the program opens the same database file further down.
      platform::SqliteRegistry registry(dir / "r.sqlite3");
      app::WriteDwordSetting(registry, "Width", 176);
      app::WriteDwordSetting(registry, "Height", 144);
      app::WriteDwordSetting(registry, "Alarm", 0);
      // The stored name is spelled "Sencetive"; StoredSetting reads it back under the same
      // spelling.
      app::WriteDwordSetting(registry, "Sencetive", sensitivity);
      fs::create_directories(dir / "cap");
      // The trailing slash is part of the stored directory; EndToEndRecordsTheWalkingFigure checks
      // that a recording's path starts with exactly this prefix.
      app::WriteStringSetting(registry, "Directory", dir / "cap/");
    }
    QStringList arguments{"vigilorix"};
    // With a source given, the program is fed from that file instead of the test scene, as
    // AFilePlayedAsTheCameraStartsAgainWhenItEnds does with a y4m clip.
    if (!source.empty()) arguments << "--source" << QString::fromStdString(source);
    DesktopOptions options = ParseDesktopArguments(arguments);
    // Both paths are overridden after parsing, so the program reads the settings just written
    // rather than any store of the user.
    options.registryPath = dir / "r.sqlite3";
    options.startDirectory = dir.path().string() + "/";
    program = std::make_unique<DesktopApplication>(options);
    int exitCode = -1;
    // On failure the start's exit code is printed next to the assertion.
    ASSERT_TRUE(program->Start(&exitCode)) << exitCode;
    // The opener returns true, so the window treats each URL as opened while only its list grows.
    window().SetOpener([this](const QUrl& url) {
      opened << url;
      return true;
    });
    // recordMail is read here, so a test must set it before calling StartProgram, as the
    // mail-composer test does.
    if (recordMail) window().SetMailSender([this](const std::string& path) { mailed.push_back(path); });
  }
  void TearDown() override {
    // ShutdownNow runs before the program is destroyed; a test may already have shut it down
    // itself, as the sensitivity and signal tests do.
    if (program) program->ShutdownNow();
    program.reset();
    unsetenv("VIGILORIX_TEST_SCENE");
  }
  CMainDialog& window() { return program->window(); }
  CSkinButton* Control(int id) { return window().control(id); }
  // A real mouse click at the button's centre, so the button's own press handling and enable state
  // apply; a missing control fails the assertion instead of crashing.
  void Click(int id) {
    CSkinButton* b = Control(id);
    ASSERT_TRUE(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  }
  // Which of the rule's buttons are enabled, in a fixed order.
  std::string Enabled() {
    std::string out;
    // One character per button in this order, e.g. "11111110" at idle: every button but Stop
    // enabled.
    for (int id : {kIdOption, kIdSched, kIdExit, kIdHelp, kIdHome, kIdRec, kIdMail, kIdStop})
      out += Control(id)->isEnabled() ? '1' : '0';
    return out;
  }
  // A second handle on the store; if the setting is missing the read leaves value at 0 and 0 is
  // returned.
  uint32_t StoredSetting(const char* name) {
    platform::SqliteRegistry registry(dir / "r.sqlite3");
    uint32_t value = 0;
    app::ReadDwordSetting(registry, name, &value);
    return value;
  }

  TempDir dir;
  std::unique_ptr<DesktopApplication> program;
  QList<QUrl> opened;
  std::vector<std::string> mailed;
  // Left true, mails are only collected in mailed.
  bool recordMail = true;  // false: the Mail button goes to the real mail system
};

// Checks each control's position, size and tooltip against the skin layout. It also checks that
// the pictures of each control were loaded.
TEST_F(MainDialogTest, ControlsSitWhereTheSkinPutsThem) {
  StartProgram();
  EXPECT_EQ(window().size(), kClosedPanelSize);
  EXPECT_EQ(window().windowTitle(), "Vigilorix Video Security");
  EXPECT_TRUE(window().windowFlags() & Qt::FramelessWindowHint);
  struct Case {
    int id;
    QRect geometry;
    const char* tip;
  } cases[] = {
      {kIdRec, {67, 88, 22, 23}, "Start"},
      {kIdStop, {67, 114, 22, 23}, "Stop"},
      {kIdSched, {67, 141, 22, 23}, "Schedule"},
      {kIdOption, {67, 170, 22, 23}, "Option"},
      {kIdFile, {67, 198, 22, 23}, "View list"},
      {kIdHelp, {408, 12, 13, 18}, "Help"},
      {kIdHide, {423, 12, 14, 18}, "Hide"},
      {kIdExit, {435, 12, 18, 18}, "Exit"},
      {kIdDown, {282, 69, 24, 24}, "Down"},
      {kIdUp, {382, 69, 24, 24}, "Up"},
      {kIdView, {530, 73, 40, 21}, "Change listview"},
      {kIdMail, {569, 73, 41, 21}, "Send Mail"},
      {kIdPlay, {530, 342, 39, 21}, "Play"},
      {kIdDelete, {569, 342, 41, 21}, "Delete"},
      {kIdLamp, {96, 54, 43, 43}, ""},
      {kIdSensitivityBar, {303, 57, 80, 16}, ""},
      {kIdMotion, {313, 73, 62, 19}, ""},
      {kIdHome, {129, 4, 219, 32}, "User manual"},
  };
  for (const auto& c : cases) {
    CSkinButton* b = Control(c.id);
    ASSERT_TRUE(b) << c.id;
    EXPECT_EQ(b->geometry(), c.geometry) << c.id;
    EXPECT_EQ(b->toolTip(), c.tip) << c.id;
    EXPECT_TRUE(b->picturesLoaded()) << c.id;
  }
  EXPECT_EQ(window().liveView()->geometry(), kLiveRect);
  EXPECT_EQ(window().filePanel()->geometry(), QRect(516, 96, 107, 239));
  // The three clock digit displays sit 37 pixels apart: x = 169, 206 and 243.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window().clockDisplay(i)->pos(), QPoint(169 + 37 * i, 68));
}

TEST_F(MainDialogTest, SensitivityStopsAtItsEndsAndMovesTheBar) {
  // Starting at sensitivity 1, the bar shows the strip part at 1 × 18 + 18 = 36.
  StartProgram("first=30,period=60,walk=3", 1);
  EXPECT_EQ(Control(kIdSensitivityBar)->sourceOffset().y(), 36);
  // Two Down clicks from 1 reach 0 and then stay there, so the bar's offset is 0 × 18 + 18 = 18.
  for (int i = 0; i < 2; ++i) Click(kIdDown);
  EXPECT_EQ(window().sensitivity(), 0);
  EXPECT_EQ(Control(kIdSensitivityBar)->sourceOffset().y(), 18);
  // Seven Up clicks from 0 stop at 5, giving offset 5 × 18 + 18 = 108; the engine's own state
  // follows the window.
  for (int i = 0; i < 7; ++i) Click(kIdUp);
  EXPECT_EQ(window().sensitivity(), 5);
  EXPECT_EQ(Control(kIdSensitivityBar)->sourceOffset().y(), 108);
  EXPECT_EQ(program->engine().WithState([](capture::SurveillanceState& s) { return s.sensitivity; }), 5);
  // The setting is checked only after shutdown, so this test shows the value reaching the store by
  // the time of a clean exit.
  program->ShutdownNow();
  EXPECT_EQ(StoredSetting("Sencetive"), 5u);
}

TEST_F(MainDialogTest, EnableRulesIdleArmedAndAfterStop) {
  StartProgram();
  // REC disables every listed button at once and moves the lamp to its middle part (offset 43).
  // Only Stop comes back once arming is done, and Stop restores the idle pattern and lamp offset
  // 0.
  EXPECT_EQ(Enabled(), "11111110");
  Click(kIdRec);
  EXPECT_EQ(Enabled(), "00000000");
  EXPECT_EQ(Control(kIdLamp)->sourceOffset().y(), 43);
  ASSERT_TRUE(test::WaitUntil([this] { return Control(kIdStop)->isEnabled(); }));
  EXPECT_EQ(Enabled(), "00000001");
  EXPECT_EQ(Control(kIdLamp)->sourceOffset().y(), 43);
  Click(kIdStop);
  EXPECT_EQ(Enabled(), "11111110");
  EXPECT_EQ(Control(kIdLamp)->sourceOffset().y(), 0);
}

TEST_F(MainDialogTest, OptionAndScheduleDoNothingWhileArmed) {
  StartProgram();
  int options = 0;
  int schedules = 0;
  window().SetOptionDialog([&] {
    ++options;
    return false;
  });
  window().SetScheduleDialog([&] { ++schedules; });
  Click(kIdRec);
  ASSERT_TRUE(test::WaitUntil([this] { return Control(kIdStop)->isEnabled(); }));  // armed by now
  // Calling the slots directly skips the disabled buttons, so this checks the guard inside the
  // slots themselves.
  window().OnOption();
  window().OnSched();
  EXPECT_EQ(options, 0);
  EXPECT_EQ(schedules, 0);
  Click(kIdStop);
  window().OnOption();
  window().OnSched();
  EXPECT_EQ(options, 1);
  EXPECT_EQ(schedules, 1);
  // Closing the options with Cancel still restarts the stream.
  ASSERT_TRUE(test::WaitUntil([this] { return program->engine().IsStreaming(); }));
}

TEST_F(MainDialogTest, VideoSourceOnTheTestSceneSaysTheDriverHasNoDialogAndTheStreamComesBack) {
  StartProgram();
  int dialogs = 0;
  window().SetVideoSourceDialog([&](capture::CaptureDriver&) { ++dialogs; });
  window().SetOptionDialog([this] {
    program->engine().captureSession().ShowVideoSourceDialog();  // the Video source button
    return false;
  });
  // MessageBoxAnswers answers the coming box with OK and records its text.
  test::MessageBoxAnswers answers({"OK"});
  Click(kIdOption);
  ASSERT_TRUE(test::WaitUntil([&] { return answers.allAnswered(); }));
  EXPECT_EQ(answers.texts(), QStringList{capture::kNoVideoSourceDialogText});
  EXPECT_EQ(dialogs, 0);
  ASSERT_TRUE(test::WaitUntil([this] { return program->engine().IsStreaming(); }));
}

// OK writes the settings at once, so they survive a program that never
// reaches a clean exit; Cancel writes nothing.
TEST_F(MainDialogTest, OptionOkSavesTheSettingsAtOnce) {
  StartProgram();
  // Cancel runs first with 23, then OK with 17, so a value left from the Cancel round can never
  // satisfy the OK check.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    const uint32_t delay = ok ? 17 : 23;
    window().SetOptionDialog([&] {
      program->engine().WithSettings([delay](app::AppSettings& s) { s.delayTime = delay; });
      return ok;
    });
    window().OnOption();
    // Read from a separate handle while the program still runs, so only a write made at once can
    // be seen here.
    platform::SqliteRegistry registry(dir / "r.sqlite3");
    uint32_t stored = 0;
    app::ReadDwordSetting(registry, "DelayTime", &stored);
    EXPECT_EQ(stored == delay, ok) << stored;
  }
}

// The choices made in the options reach the pictures of the running program,
// not only the next start.
TEST_F(MainDialogTest, OptionChoicesHoldForTheNextPictures) {
  StartProgram();
  const app::AppSettings before = program->engine().Settings();
  window().SetOptionDialog([&] {
    program->engine().WithSettings([&](app::AppSettings& s) {
      // Audio and motion are flipped from their values at start, so the checks below hold whatever
      // the defaults are.
      s.audio = before.audio ? 0 : 1;
      s.motion = before.motion ? 0 : 1;
      s.timeStamp = 1;
      s.preRecordSeconds = 2;
      // 48 hex digits; the checks below expect the four leading zeros to cover blocks 0 to 15, one
      // block per bit, and block 16 onwards to stay watched.
      s.motionMask = "0000" + std::string(44, 'F');  // the top row unwatched
    });
    return true;
  });
  window().OnOption();
  program->engine().WithState([&](capture::SurveillanceState& s) {
    EXPECT_EQ(s.soundOn != 0, before.audio == 0);
    EXPECT_EQ(s.motionMode != 0, before.motion == 0);
    EXPECT_EQ(s.timeStamp, 1);
    EXPECT_EQ(s.preRecordSeconds, 2);
    EXPECT_FALSE(s.watchedBlocks[0]);
    EXPECT_FALSE(s.watchedBlocks[15]);
    EXPECT_TRUE(s.watchedBlocks[16]);
  });
}

TEST_F(MainDialogTest, MailWithNoneOrTwoSelectedDoesNothing) {
  StartProgram();
  std::string why;
  for (const char* name : {"a.mpg", "b.mpg"}) {
    ASSERT_TRUE(test::MakeRecording(dir / name, 81, 90, 240, &why)) << why;
    program->engine().catalogue().AddCatalogueEntry(dir / name);
  }
  // Opening the list grows the window to its open-panel size; the second File click at the end
  // shrinks it back.
  Click(kIdFile);
  ASSERT_TRUE(window().filePanelOpen());
  EXPECT_EQ(window().size(), kOpenPanelSize);
  FilePanel* panel = window().filePanel();
  ASSERT_TRUE(test::WaitUntil([panel] { return !panel->thumbnailsPending(); }));
  ASSERT_EQ(panel->model()->rowCount(), 2);
  QListView* view = panel->iconView();
  // Mail is pressed with nothing selected and then with both rows selected; neither press may send
  // anything. Only a single selection (row 1, b.mpg) is mailed.
  Click(kIdMail);
  view->selectAll();
  Click(kIdMail);
  EXPECT_TRUE(mailed.empty());
  view->clearSelection();
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select);
  Click(kIdMail);
  EXPECT_EQ(mailed, std::vector<std::string>{dir / "b.mpg"});
  Click(kIdFile);
  EXPECT_EQ(window().size(), kClosedPanelSize);
}

TEST_F(MainDialogTest, HelpAndHomeOpenTheManual) {
  StartProgram();
  // The Help button and F1 must give the same page of the manual; Home gives the manual's index,
  // which must exist on disk.
  Click(kIdHelp);
  QTest::keyClick(&window(), Qt::Key_F1);
  Click(kIdHome);
  ASSERT_EQ(opened.size(), 3);
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/manual/main-window.html"));
  EXPECT_EQ(opened[1], opened[0]);
  EXPECT_TRUE(opened[2].toLocalFile().endsWith("/manual/index.html"));
  EXPECT_TRUE(fs::exists(opened[2].toLocalFile().toStdString()));
}

TEST_F(MainDialogTest, WindowMenuOpensAbout) {
  StartProgram();
  QStringList items;
  for (QAction* a : window().windowMenu()->actions())
    if (!a->isSeparator()) items << a->text();
  // The last menu item carries the same text as string resource 101 in resources_test.cpp.
  EXPECT_EQ(items.back(), "Vigilorix Video Security ver1.0  ");
  QString shown;
  // Scheduled before the trigger because the About box is modal: trigger does not return until it
  // closes, and the timer fires inside its event loop. With no modal widget, shown stays empty and
  // the check fails.
  QTimer::singleShot(50, [&] {
    QWidget* about = QApplication::activeModalWidget();
    if (!about) return;
    if (auto* name = about->findChild<QLabel*>("aboutName")) shown = name->text();
    about->close();
  });
  window().windowMenu()->actions().back()->trigger();
  EXPECT_EQ(shown, "Vigilorb Version 1.0");
}

TEST_F(MainDialogTest, ExitConfirmationCancelKeepsRunningAndOkShutsDown) {
  StartProgram();
  window().show();
  bool asked = false;
  // Each call schedules one click on the exit popup's OK or Cancel 50 ms later, while the popup
  // runs modally; ok is captured by value because answer returns before the timer fires.
  auto answer = [&](bool ok) {
    QTimer::singleShot(50, [&, ok] {
      auto* box = qobject_cast<CSkinPopupDialog*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = true;
      QTest::mouseClick(ok ? static_cast<QWidget*>(box->okButton()) : box->cancelButton(), Qt::LeftButton);
    });
  };
  answer(false);
  Click(kIdExit);
  EXPECT_TRUE(asked);
  // Cancel leaves the window running and the engine streaming.
  EXPECT_FALSE(window().isShutDown());
  EXPECT_TRUE(program->engine().IsStreaming());

  asked = false;
  answer(true);
  window().close();  // a close request asks the same question
  EXPECT_TRUE(asked);
  EXPECT_TRUE(window().isShutDown());
  EXPECT_FALSE(program->engine().IsStreaming());
}

// The whole road: the program starts on the test scene, REC arms it, the
// walking figure is recorded, and the new file shows up with its thumbnail.
TEST_F(MainDialogTest, EndToEndRecordsTheWalkingFigure) {
  // first=3 makes the figure walk in after 3 seconds instead of 30, so a recording starts quickly.
  StartProgram("first=3,period=60,walk=3", 3);
  window().show();
  // The window mask is only checked on the xcb platform, after the window has been exposed.
  if (QGuiApplication::platformName() == "xcb") {
    // On a real X server the window wears its outline: the corners are cut away.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    EXPECT_FALSE(window().mask().isEmpty());
    EXPECT_FALSE(window().mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window().mask().contains(kLiveRect.center()));
  }
  ASSERT_TRUE(test::WaitUntil([this] { return window().liveView()->framesShown() > 0; }));
  // The live picture has the 176 × 144 size written to the store by StartProgram.
  EXPECT_EQ(window().liveView()->currentImage().size(), QSize(176, 144));
  Click(kIdRec);
  // Lamp offset 86 is the third 43-pixel part of the lamp strip, shown while recording.
  ASSERT_TRUE(test::WaitUntil([this] { return Control(kIdLamp)->sourceOffset().y() == 86; })) << "no recording began";
  // The file panel opening is the sign that the recording has ended.
  ASSERT_TRUE(test::WaitUntil([this] { return window().filePanelOpen(); })) << "no recording ended";
  FilePanel* panel = window().filePanel();
  ASSERT_TRUE(test::WaitUntil([panel] { return panel->model()->rowCount() > 0 && !panel->thumbnailsPending(); }));
  const QModelIndex first = panel->model()->index(0, 0);
  EXPECT_TRUE(first.data(FileListModel::kHasThumbnailRole).toBool());
  const std::string path = first.data(FileListModel::kFullPathRole).toString().toStdString();
  // rfind with position 0 is a starts-with test on the capture directory.
  EXPECT_EQ(path.rfind(dir / "cap/", 0), 0u) << path;
  EXPECT_GT(fs::file_size(path), 2048u);
  Click(kIdStop);
}

TEST_F(MainDialogTest, TerminationSignalFinishesTheRecordingFirst) {
  // walk=20 keeps the figure in view long enough that the recording is still running when the
  // signal arrives.
  StartProgram("first=2,period=60,walk=20", 3);
  OnTerminationSignals(program.get(), [this] { program->ShutdownNow(); });
  Click(kIdRec);
  ASSERT_TRUE(test::WaitUntil([this] { return Control(kIdLamp)->sourceOffset().y() == 86; }));
  const std::string path = program->engine().controller().currentRecording();
  ASSERT_FALSE(path.empty());
  // The signal is raised in this process; the handler installed above turns it into ShutdownNow.
  std::raise(SIGTERM);
  ASSERT_TRUE(test::WaitUntil([this] { return window().isShutDown(); }));
  // A finished file ends with the end code (the writer may pad it with zero
  // bytes to a whole word) and its first picture decodes.
  std::vector<uint8_t> bytes = test::ReadBytes(path);
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  ASSERT_GT(bytes.size(), 4u);
  // The last four bytes are read as a big-endian word, e.g. bytes 00 00 01 B7 give 0x000001B7.
  const uint32_t last = static_cast<uint32_t>(bytes[bytes.size() - 4]) << 24 | bytes[bytes.size() - 3] << 16 |
                        bytes[bytes.size() - 2] << 8 | bytes[bytes.size() - 1];
  EXPECT_TRUE(last == 0x000001B7u || last == 0x000001B9u) << std::hex << last;
  EXPECT_FALSE(DecodeFirstPicture(QString::fromStdString(path)).isNull());
}

TEST_F(MainDialogTest, FilesHandedOverByAnotherProgramAreTakenLikeADrop) {
  StartProgram();
  std::string why;
  ASSERT_TRUE(test::MakeRecording(dir / "a.MPG", 81, 90, 240, &why)) << why;
  QString error;
  // b.mpeg is named but never created, so only a.MPG may end up in the catalogue; the upper-case
  // extension is still accepted.
  const auto block = control::EncodeDropFiles({dir / "a.MPG", dir / "b.mpeg"});
  ASSERT_TRUE(SendLauncherMessage(program->launcherLink().window(),
                                  app::EncodeLauncherMessage(app::kLinkDropFiles, block), &error))
      << error.toStdString();
  ASSERT_TRUE(test::WaitUntil([this] { return window().filePanelOpen(); }));
  EXPECT_EQ(program->engine().catalogue().ListCatalogueEntries(), std::vector<std::string>{dir / "a.MPG"});
  FilePanel* panel = window().filePanel();
  ASSERT_TRUE(test::WaitUntil([panel] { return !panel->thumbnailsPending(); }));
  ASSERT_EQ(panel->model()->rowCount(), 1);
  // The list shows the file name without its extension.
  EXPECT_EQ(panel->model()->index(0, 0).data().toString(), "a");
}

TEST_F(MainDialogTest, AFilePlayedAsTheCameraStartsAgainWhenItEnds) {
  // One second of 32 x 32 pictures.
  std::string y4m = "YUV4MPEG2 W32 H32 F24:1 Ip A1:1 C420jpeg\n";
  for (int frame = 0; frame < 24; ++frame)
    y4m += "FRAME\n" + std::string(32 * 32 * 3 / 2, static_cast<char>(frame * 8));
  ASSERT_TRUE(test::WriteText(dir / "clip.y4m", y4m));
  StartProgram("first=30,period=60,walk=3", 3, dir / "clip.y4m");
  ASSERT_TRUE(test::WaitUntil([this] { return window().liveView()->framesShown() > 0; }));
  EXPECT_EQ(window().liveView()->currentImage().size(), QSize(32, 32));
  // Streaming must stop when the file runs out and then come back on its own.
  ASSERT_TRUE(test::WaitUntil([this] { return !program->engine().IsStreaming(); })) << "the file never ended";
  ASSERT_TRUE(test::WaitUntil([this] { return program->engine().IsStreaming(); })) << "the file did not start again";
}

// Old recordings deleted to keep space free leave the open list at once.
TEST_F(MainDialogTest, OldRecordingsDeletedForSpaceLeaveTheOpenList) {
  StartProgram();
  std::string why;
  // The two dated names and mine.mpg go into the capture directory; only mine.mpg is expected to
  // survive the clean-up.
  const std::vector<std::string> files = {dir / "cap/Jan01_000000.mpg", dir / "cap/Jan02_000000.mpg",
                                          dir / "cap/mine.mpg"};
  for (const std::string& path : files) {
    ASSERT_TRUE(test::MakeRecording(path, 81, 90, 240, &why)) << why;
    program->engine().catalogue().AddCatalogueEntry(path);
  }
  Click(kIdFile);
  FilePanel* panel = window().filePanel();
  ASSERT_TRUE(test::WaitUntil([panel] { return panel->model()->rowCount() == 3 && !panel->thumbnailsPending(); }));
  // More than this disk has: every file the program made goes, the user's stays.
  const app::SettingField* keepFree = app::FindSettingField("KeepFreeMiB");
  ASSERT_NE(keepFree, nullptr);
  // If the disk already has the maximum free, nothing would need deleting, so the test is skipped.
  if (fs::space(dir.path()).available / (1024 * 1024) >= keepFree->maximum) GTEST_SKIP() << "a disk this large";
  // Asking to keep the maximum free forces the clean-up as soon as REC is pressed.
  program->engine().WithSettings([keepFree](app::AppSettings& s) { s.keepFreeMiB = keepFree->maximum; });
  Click(kIdRec);
  ASSERT_TRUE(test::WaitUntil([panel] { return panel->model()->rowCount() == 1; }));
  EXPECT_EQ(panel->model()->index(0, 0).data().toString(), "mine");
  EXPECT_TRUE(window().filePanelOpen());
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_FALSE(fs::exists(files[1]));
  EXPECT_EQ(program->engine().catalogue().ListCatalogueEntries(), std::vector<std::string>{files[2]});
}

// Each case gives the arguments, whether parsing succeeds, and the source and driver that must be
// parsed. For example, a driver of 10 is refused, and "--source" with no value is refused. A
// source combined with /owner is refused, yet the source is still kept.
TEST(DesktopArgumentsTest, CommandLines) {
  struct Case {
    QStringList arguments;
    bool ok;
    std::string source;
    std::optional<int> driver;
  } cases[] = {
      {{"vigilorix"}, true, "", std::nullopt},
      {{"vigilorix", "/owner=1A2B"}, true, "", std::nullopt},
      {{"vigilorix", "--source", "a.y4m", "--driver", "2"}, true, "a.y4m", 2},
      {{"vigilorix", "--driver", "10"}, false, "", std::nullopt},
      {{"vigilorix", "--source"}, false, "", std::nullopt},
      {{"vigilorix", "--source", "a.y4m", "/owner=12"}, false, "a.y4m", std::nullopt},
  };
  for (const auto& c : cases) {
    const DesktopOptions options = ParseDesktopArguments(c.arguments);
    EXPECT_EQ(options.error.empty(), c.ok) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.source, c.source);
    EXPECT_EQ(options.driver, c.driver);
  }
}

// The Mail button through the desktop's mail composer (xdg-email hands the
// message to $BROWSER here), and the message when there is no mail system.
TEST_F(MainDialogTest, MailButtonComposesAMailOrSaysThereIsNoMailSystem) {
  // Skipped on machines where xdg-email cannot be found.
  if (!test::HaveProgram("xdg-email")) GTEST_SKIP() << "xdg-email not installed";
  recordMail = false;
  StartProgram();
  std::string why;
  ASSERT_TRUE(test::MakeRecording(dir / "a.mpg", 81, 90, 240, &why)) << why;
  program->engine().catalogue().AddCatalogueEntry(dir / "a.mpg");
  Click(kIdFile);
  FilePanel* panel = window().filePanel();
  ASSERT_TRUE(test::WaitUntil([panel] { return panel->model()->rowCount() == 1 && !panel->thumbnailsPending(); }));
  panel->iconView()->selectAll();

  const std::string browser = dir / "browser.sh";
  ASSERT_TRUE(test::WriteText(browser, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n"));
  // owner_all makes the script executable.
  fs::permissions(browser, fs::perms::owner_all);
  const QByteArray oldBrowser = qgetenv("BROWSER");
  qputenv("BROWSER", QByteArray::fromStdString(browser));
  Click(kIdMail);
  const bool composed = test::WaitUntil([&] { return fs::exists(browser + ".out"); });
  // BROWSER is restored before the assertion, so a failure cannot leave it changed for later
  // tests.
  qputenv("BROWSER", oldBrowser);
  ASSERT_TRUE(composed) << "no mail was composed";
  const std::string url = test::ReadText(browser + ".out");
  EXPECT_EQ(url.rfind("mailto:", 0), 0u) << url;
  EXPECT_NE(url.find("a.mpg"), std::string::npos) << url;

  const QByteArray oldPath = qgetenv("PATH");
  // With PATH pointing at the temporary directory, xdg-email cannot be found, which brings up the
  // no-mail-system message.
  qputenv("PATH", QByteArray::fromStdString(dir.path().string()));
  test::MessageBoxAnswers answers({"OK"});
  Click(kIdMail);
  ASSERT_TRUE(test::WaitUntil([&] { return answers.allAnswered(); }));
  qputenv("PATH", oldPath);
  EXPECT_EQ(answers.texts(), QStringList{QString::fromUtf8(mail::MailErrorText(mail::MailError::kNoMailSystem))});
}

}  // namespace
}  // namespace vigilorix::ui

// Windows linked over their local sockets, all in this process.
#include "ui/launcher_link_socket.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <sys/stat.h>

#include "control/file_drop.h"
#include "support/test_support.h"
#include "ui/window_test_support.h"

namespace vigilorix::ui {
namespace {

TEST(LauncherLinkSocketTest, TwoInstancesFromOneDirectoryLeaveOneRecord) {
  LauncherLink launcher;
  QString why;
  ASSERT_TRUE(launcher.Listen(&why)) << why.toStdString();
  QSignalSpy handled(&launcher, &LauncherLink::messageHandled);

  // The owner argument is "/owner=" plus the launcher's window number in upper-case hex.
  const QString owner = "/owner=" + QString::number(launcher.window(), 16).toUpper();
  LauncherLink first;
  LauncherLink second;
  for (LauncherLink* instance : {&first, &second}) {
    ASSERT_TRUE(instance->Listen(&why)) << why.toStdString();
    instance->SetCommandLine({"vigilorix", owner});
    // Each instance reads its owner's window from the command line.
    ASSERT_EQ(instance->ownerWindow(), launcher.window());
  }
  ASSERT_NE(first.window(), second.window());
  ASSERT_TRUE(first.NotifyOwner("/opt/vigilorix/", &why)) << why.toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return handled.count() == 1; }));
  // Directories that differ only in case count as one, so this report replaces the first record.
  ASSERT_TRUE(second.NotifyOwner("/OPT/Vigilorix/", &why)) << why.toStdString();
  ASSERT_TRUE(test::WaitUntil([&] { return handled.count() == 2; }));

  ASSERT_EQ(launcher.linkedWindows().size(), 1u);
  // The record holds the later window but keeps the spelling of the first directory.
  EXPECT_EQ(launcher.linkedWindows()[0].window, second.window());
  EXPECT_EQ(launcher.linkedWindows()[0].moduleDirectory, "/opt/vigilorix/");

  // Code 2 from the later window forgets it; 99 makes an instance forget its owner.
  ASSERT_TRUE(SendLauncherMessage(launcher.window(), app::EncodeUnregisterMessage(second.window()), &why));
  ASSERT_TRUE(test::WaitUntil([&] { return handled.count() == 3; }));
  EXPECT_TRUE(launcher.linkedWindows().empty());
  ASSERT_TRUE(SendLauncherMessage(first.window(), app::EncodeLauncherMessage(app::kLinkOwnerClosed, {}), &why));
  // Handling is asynchronous, so the test waits for the instance to forget its owner.
  ASSERT_TRUE(test::WaitUntil([&] { return !first.ownerWindow().has_value(); }));
}

TEST(LauncherLinkSocketTest, RecordsOfAnyOtherSizeAreRefused) {
  LauncherLink launcher;
  QString why;
  ASSERT_TRUE(launcher.Listen(&why)) << why.toStdString();
  QSignalSpy refused(&launcher, &LauncherLink::messageRefused);
  // Payloads one byte under and one byte over 260, and an empty one, are each refused and leave no
  // record.
  for (size_t size : {259u, 261u, 0u}) {
    ASSERT_TRUE(SendLauncherMessage(
        launcher.window(), app::EncodeLauncherMessage(app::kLinkRegister, std::vector<uint8_t>(size, 'x')), &why));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return refused.count() == 3; }));
  EXPECT_TRUE(launcher.linkedWindows().empty());
}

TEST(LauncherLinkSocketTest, SocketsLiveInAPrivateDirectory) {
  LauncherLink link;
  QString why;
  ASSERT_TRUE(link.Listen(&why)) << why.toStdString();
  const QString dir = LauncherLinkDirectory(&why);
  ASSERT_FALSE(dir.isEmpty());
  struct stat st {};
  ASSERT_EQ(stat(dir.toLocal8Bit().constData(), &st), 0);
  // Only the owner may read, write or enter the directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(link.socketPath(), LauncherSocketPath(dir, link.window()));
  // The directory lies under XDG_RUNTIME_DIR.
  EXPECT_TRUE(link.socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
}

TEST(LauncherLinkSocketTest, DroppedFileListsArriveAsDrops) {
  LauncherLink link;
  QString why;
  ASSERT_TRUE(link.Listen(&why)) << why.toStdString();
  QSignalSpy dropped(&link, &LauncherLink::filesDropped);
  QSignalSpy refused(&link, &LauncherLink::messageRefused);
  ASSERT_TRUE(SendLauncherMessage(
      link.window(), app::EncodeLauncherMessage(app::kLinkDropFiles, control::EncodeDropFiles({"/v/a.mpg"})), &why));
  ASSERT_TRUE(test::WaitUntil([&] { return dropped.count() == 1; }));
  EXPECT_EQ(dropped.front().front().value<std::vector<std::string>>(), std::vector<std::string>{"/v/a.mpg"});
  // Three bytes are not a valid drop block, so the message is refused instead of dropped.
  ASSERT_TRUE(SendLauncherMessage(
      link.window(), app::EncodeLauncherMessage(app::kLinkDropFiles, std::vector<uint8_t>{1, 2, 3}), &why));
  ASSERT_TRUE(test::WaitUntil([&] { return refused.count() == 1; }));
}

TEST(LauncherLinkSocketTest, SendingToAWindowThatIsNotThereFails) {
  QString why;
  // No socket exists for this window, so sending fails and sets a reason.
  EXPECT_FALSE(SendLauncherMessage(0x0FFFFFF1u, app::EncodeUnregisterMessage(1), &why));
  EXPECT_FALSE(why.isEmpty());
}

}  // namespace
}  // namespace vigilorix::ui

namespace vigilorix::ui {
namespace {

// Two real program instances started from one directory with "/owner=" of a
// launcher leave one record there, holding the later window.
TEST(LauncherLinkProgramTest, TwoStartedProgramsLeaveOneRecord) {
  LauncherLink launcher;
  QString why;
  ASSERT_TRUE(launcher.Listen(&why)) << why.toStdString();
  QSignalSpy handled(&launcher, &LauncherLink::messageHandled);
  test::TempDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the programs run without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The registry and data directory point into the temporary directory.
  env.insert("VIGILORIX_REGISTRY", QString::fromStdString(dir / "r.sqlite3"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir / "data"));
  const QString owner = "/owner=" + QString::number(launcher.window(), 16).toUpper();
  QProcess first;
  QProcess second;
  uint32_t windows[2] = {};
  for (int i = 0; i < 2; ++i) {
    QProcess* program = i == 0 ? &first : &second;
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(VIGILORIX_DESKTOP, {owner});
    ASSERT_TRUE(program->waitForStarted());
    // After each program reports, there is still exactly one record.
    ASSERT_TRUE(test::WaitUntil([&] { return handled.count() == i + 1; })) << "no report from program " << i;
    ASSERT_EQ(launcher.linkedWindows().size(), 1u);
    windows[i] = launcher.linkedWindows()[0].window;
  }
  // The recorded directory is the program's own, ending with a slash.
  const std::string programDir = QFileInfo(VIGILORIX_DESKTOP).absolutePath().toStdString() + "/";
  EXPECT_EQ(launcher.linkedWindows()[0].moduleDirectory, programDir);
  // The record holds the later window, whose socket is its own.
  EXPECT_NE(windows[0], windows[1]);
  const uint32_t later = windows[1];
  // While the later program runs, its socket file exists.
  EXPECT_TRUE(QFile::exists(LauncherSocketPath(LauncherLinkDirectory(&why), later)));
  for (QProcess* program : {&first, &second}) {
    program->terminate();  // SIGTERM: the program finishes and saves
    ASSERT_TRUE(program->waitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
  }
  // Once both programs have exited, the later window's socket file is gone.
  EXPECT_FALSE(QFile::exists(LauncherSocketPath(LauncherLinkDirectory(&why), later)));
}

}  // namespace
}  // namespace vigilorix::ui

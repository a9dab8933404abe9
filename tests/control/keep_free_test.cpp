// Keeping free space: which catalogued files may go and in what order, the
// deletion on a small real volume, and the once-a-minute pass of the wired
// engine while it records.
#include "control/keep_free.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry_sqlite.h"
#include "platform/system_services.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace vigilorix::control {
namespace {

namespace vt = vigilorix::test;
using vt::RunCommand;
using vt::ShellQuote;
using vt::TempDir;

constexpr int64_t kMiB = 1024 * 1024;

// A file of `bytes` bytes last written at `written` (seconds since 1970).
void MakeFile(const std::string& path, int64_t bytes, std::time_t written) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(vt::WriteBytes(path, std::vector<uint8_t>(static_cast<size_t>(bytes), 0x5A))) << path;
  struct timespec times[2] = {{written, 0}, {written, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(KeepFreeTest, OnlyNamesTheProgramGivesCount) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"Jul26_143005.mpg", true},      {"Dec01_000000.jpg", true},
      {"Jul26_143005_2.mpg", true},    {"Jul26_143005_17.jpg", true},
      {"holiday.mpg", false},          {"Jul26_143005.mpeg", false},
      {"jul26_143005.mpg", false},     {"Jux26_143005.mpg", false},
      {"Jul26-143005.mpg", false},     {"Jul2_143005.mpg", false},
      {"Jul26_143005_.mpg", false},    {"Jul26_143005_0.mpg", false},
      {"Jul26_143005_1.mpg", false},   {"Jul26_143005x.mpg", false},
      {"Jul26_143005.mpg.txt", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCaptureFileName(c.name), c.ours) << c.name;
}

TEST(KeepFreeTest, CandidatesAreTheProgramsOwnFilesInTheDirectoryOldestWrittenFirst) {
  TempDir dir;
  const std::string cap = dir / "cap/";
  const std::string oldest = cap + "Jan02_100000.mpg";
  const std::string renamedLater = cap + "Jan01_090000.jpg";  // its name says older; written later
  const std::string sameSecondA = cap + "Jan03_100000.mpg";
  const std::string sameSecondB = cap + "Jan03_100000_2.mpg";
  const std::string dropped = cap + "holiday.mpg";               // the user's, dropped onto the window
  const std::string elsewhere = dir / "other/Jan01_000000.mpg";  // another folder
  const std::string below = cap + "sub/Jan01_000000.mpg";        // a folder inside
  const std::string missing = cap + "Feb01_000000.mpg";
  const std::string folder = cap + "Mar01_000000.mpg";
  MakeFile(oldest, 10, 1000);
  MakeFile(renamedLater, 10, 2000);
  MakeFile(sameSecondA, 10, 3000);
  MakeFile(sameSecondB, 10, 3000);
  MakeFile(dropped, 10, 1);
  MakeFile(elsewhere, 10, 1);
  MakeFile(below, 10, 1);
  MakeFile(cap + "notes.txt", 10, 1);
  std::filesystem::create_directories(folder);

  const std::vector<std::string> all = {sameSecondA, sameSecondB, dropped, renamedLater, elsewhere,
                                        below,       missing,     folder,  oldest};
  struct Case {
    const char* what;
    std::vector<std::string> catalogued;
    std::string directory;
    std::set<std::string> keep;
    std::vector<std::string> expected;
  } cases[] = {
      {"everything", all, cap, {}, {oldest, renamedLater, sameSecondA, sameSecondB}},
      {"the recording kept", all, cap, {sameSecondB}, {oldest, renamedLater, sameSecondA}},
      {"same second: catalogue order", {sameSecondB, sameSecondA}, cap, {}, {sameSecondB, sameSecondA}},
      {"directory spelt otherwise", all, dir / "cap/../cap", {}, {oldest, renamedLater, sameSecondA, sameSecondB}},
      {"no directory", all, dir / "gone/", {}, {}},
      {"empty catalogue", {}, cap, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DeletionCandidates(c.catalogued, c.directory, c.keep), c.expected) << c.what;
}

// A tmpfs of a few MiB mounted for the test, gone with it.
class SmallVolume {
 public:
  SmallVolume(const std::string& path, int mib) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ =
        RunCommand("mount -t tmpfs -o size=" + std::to_string(mib) + "m tmpfs " + ShellQuote(path) + " 2>/dev/null")
            .exitCode == 0;
  }
  ~SmallVolume() {
    for (auto it = binds_.rbegin(); it != binds_.rend(); ++it) RunCommand("umount " + ShellQuote(*it));
    if (mounted_) RunCommand("umount " + ShellQuote(path_));
  }
  bool mounted() const { return mounted_; }
  // Mounts a file over target: unlinking target then fails with EBUSY, as root too.
  bool Pin(const std::string& target, const std::string& over) {
    if (RunCommand("mount --bind " + ShellQuote(over) + " " + ShellQuote(target) + " 2>/dev/null").exitCode != 0)
      return false;
    binds_.push_back(target);
    return true;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::vector<std::string> binds_;
};

TEST(KeepFreeTest, OnASmallVolumeTheOldestGoUntilEnoughIsFreeAndNothingElse) {
  TempDir dir;
  SmallVolume volume(dir / "small", 16);
  if (!volume.mounted()) GTEST_SKIP() << "needs a small tmpfs mount";
  const std::string cap = dir / "small/";
  platform::SqliteRegistry registry(dir / "r.sqlite3");
  Catalogue catalogue(registry);
  platform::StatvfsDiskSpace disk;

  // Five recordings a day apart, 2 MiB each, the newest first in the catalogue;
  // the user's dropped file and a foreign one, 2 MiB each: 14 of 16 MiB used.
  std::vector<std::string> recordings;
  for (int day = 1; day <= 5; ++day) recordings.push_back(cap + "Jan0" + std::to_string(day) + "_120000.mpg");
  for (int i = 4; i >= 0; --i) {
    MakeFile(recordings[i], 2 * kMiB, 86400 * (i + 1));
    catalogue.AddCatalogueEntry(recordings[i]);
  }
  const std::string dropped = cap + "holiday.mpg";
  MakeFile(dropped, 2 * kMiB, 1);
  catalogue.AddCatalogueEntry(dropped);
  const std::string foreign = cap + "Jan01_000000.mpg";  // named like ours, but not catalogued
  MakeFile(foreign, 2 * kMiB, 1);
  ASSERT_LT(disk.FreeKiB(cap), 3 * 1024);

  // The second oldest cannot be deleted: it is skipped, the next one goes instead.
  const std::string pinned = recordings[1];
  MakeFile(dir / "pin", 1, 86400 * 2);  // what stat sees of the pinned file
  if (!volume.Pin(pinned, dir / "pin")) GTEST_SKIP() << "needs a bind mount";

  FreeSpaceKeeper keeper;
  FreeSpaceKeeper::Report report = keeper.Prune(catalogue, disk, cap, 7, "");
  const std::string why = " (to keep 7 MiB free)";
  EXPECT_EQ(report.deleted,
            (std::vector<std::string>{"old recording " + recordings[0] + why, "old recording " + recordings[2] + why,
                                      "old recording " + recordings[3] + why}));
  EXPECT_EQ(report.failed, std::vector<std::string>{"old recording " + pinned + ": Device or resource busy"});
  EXPECT_GE(disk.FreeKiB(cap), 7 * 1024);
  for (const std::string& kept : std::vector<std::string>{pinned, recordings[4], dropped, foreign})
    EXPECT_TRUE(Exists(kept)) << kept;
  for (int i : {0, 2, 3}) EXPECT_FALSE(Exists(recordings[i])) << recordings[i];
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{recordings[4], pinned, dropped}));

  // More wanted than can be had: the rest goes except the recording being
  // written; the file that failed is not tried again until a new watch.
  report = keeper.Prune(catalogue, disk, cap, 15, recordings[4]);
  EXPECT_TRUE(report.deleted.empty());
  EXPECT_TRUE(report.failed.empty());
  keeper.Forget();
  report = keeper.Prune(catalogue, disk, cap, 15, "");
  EXPECT_EQ(report.failed, std::vector<std::string>{"old recording " + pinned + ": Device or resource busy"});
  EXPECT_EQ(report.deleted, std::vector<std::string>{"old recording " + recordings[4] + " (to keep 15 MiB free)"});
  EXPECT_TRUE(Exists(dropped));
  EXPECT_TRUE(Exists(foreign));
  EXPECT_EQ(catalogue.ListCatalogueEntries(), (std::vector<std::string>{pinned, dropped}));
}

// Old catalogued files in the fixture's capture directory, oldest first, and
// a foreign file beside them.
std::vector<std::string> MakeOldRecordings(vt::EngineFixture& f, int count, int64_t bytes) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(f.captureDirectory() + "Jan0" + std::to_string(i + 1) + "_080000.mpg");
    MakeFile(paths.back(), bytes, 1000 + i);
    f.engine().catalogue().AddCatalogueEntry(paths.back());
  }
  MakeFile(f.captureDirectory() + "notes.bin", bytes, 1);
  return paths;
}

TEST(KeepFreeEngineTest, WhileRecordingTheOldestGoOnceAMinute) {
  vt::EngineFixture f;
  f.engine().WithSettings([](app::AppSettings& s) {
    s.motion = 0;  // records from the first frame until Stop
    s.keepFreeMiB = 100;
  });
  const std::vector<std::string> old = MakeOldRecordings(f, 4, 4 * kMiB);
  f.disk.folder = f.captureDirectory();
  f.disk.freeKiB = 200 * 1024;  // plenty at REC and at the start of the recording
  ASSERT_TRUE(f.Start());
  f.engine().controller().ArmSurveillance();
  f.Run(1500);
  const std::string recording = f.engine().controller().currentRecording();
  ASSERT_FALSE(recording.empty());
  EXPECT_TRUE(f.timers.IsRunning(kKeepFreeTimer));

  // The disk fills from elsewhere: 94 MiB free less the recording so far.
  // Deleting one old file is not enough, two are.
  f.disk.freeKiB = (100 + 16 + 4 - 6) * 1024;
  f.timers.Advance(30000, f.engine());
  EXPECT_EQ(f.view.Count(ControllerEvent::kOldFileDeleted), 0) << "not before the minute is up";
  f.timers.Advance(31000, f.engine());
  const std::string why = " (to keep 100 MiB free)";
  EXPECT_EQ(f.view.Details(ControllerEvent::kOldFileDeleted),
            (std::vector<std::string>{"old recording " + old[0] + why, "old recording " + old[1] + why}));
  EXPECT_FALSE(Exists(old[0]));
  EXPECT_FALSE(Exists(old[1]));
  for (const std::string& kept :
       std::vector<std::string>{old[2], old[3], recording, f.captureDirectory() + "notes.bin"})
    EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_EQ(f.engine().catalogue().ListCatalogueEntries(), (std::vector<std::string>{old[2], old[3], recording}));
  EXPECT_EQ(f.engine().controller().currentRecording(), recording) << "the recording went on";

  // The next frame ends the recording, and the minute's timer with it. (The
  // manual clock ran ahead of real time, so real time is waited for here.)
  f.engine().controller().DisarmSurveillance();
  for (int i = 0; i < 50 && !f.engine().controller().currentRecording().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f.engine().controller().currentRecording(), "");
  EXPECT_FALSE(f.timers.IsRunning(kKeepFreeTimer));
  f.Shutdown();
  EXPECT_EQ(f.view.Count(ControllerEvent::kDeleteFailed), 0);
  if (vt::HaveProgram("ffmpeg")) {
    EXPECT_EQ(vt::DecodeErrors(recording), "");
  }
}

TEST(KeepFreeEngineTest, RecDeletesFirstAndTheMinimumStillRefuses) {
  vt::EngineFixture f;
  f.engine().WithSettings([](app::AppSettings& s) { s.keepFreeMiB = 50; });
  const std::vector<std::string> old = MakeOldRecordings(f, 2, kMiB);
  f.disk.folder = f.captureDirectory();
  // 1 MiB free with both old files, 3 MiB once they are gone: still under 6.
  f.disk.freeKiB = 4 * 1024;
  ASSERT_TRUE(f.Start());
  f.engine().controller().ArmSurveillance();
  f.Run(300);
  EXPECT_EQ(f.view.Count(ControllerEvent::kOldFileDeleted), 2);
  EXPECT_FALSE(Exists(old[0]));
  EXPECT_FALSE(Exists(old[1]));
  EXPECT_TRUE(f.engine().catalogue().ListCatalogueEntries().empty());
  EXPECT_FALSE(f.engine().WithState([](capture::SurveillanceState& s) { return s.armed; }));
  EXPECT_EQ(f.view.Details(ControllerEvent::kRecordingFailed),
            std::vector<std::string>{"only 3 MiB free in " + f.captureDirectory() + " (6 needed)"});
}

// A timetable session watches the disk every second: under the minimum it
// makes room first and ends only when that is not enough.
TEST(KeepFreeEngineTest, ATimetableSessionMakesRoomBeforeItGivesUp) {
  vt::EngineFixture f;
  f.engine().WithSettings([](app::AppSettings& s) { s.keepFreeMiB = 20; });
  const std::vector<std::string> old = MakeOldRecordings(f, 2, 4 * kMiB);
  f.disk.folder = f.captureDirectory();
  f.disk.freeKiB = 200 * 1024;
  ASSERT_TRUE(f.Start());
  schedule::ScheduleEntry entry;
  entry.duration = 600;
  entry.motion = 1;
  entry.directory = f.captureDirectory();
  f.engine().controller().StartScheduledSession(entry);
  f.timers.Advance(1000, f.engine());
  ASSERT_TRUE(f.timers.IsRunning(kSessionTimer));
  EXPECT_EQ(f.view.Count(ControllerEvent::kOldFileDeleted), 0);

  // 4 MiB free beside the two old files and the foreign one; 12 MiB without the old ones.
  f.disk.freeKiB = 16 * 1024;
  f.timers.Advance(1000, f.engine());
  EXPECT_EQ(f.view.Count(ControllerEvent::kOldFileDeleted), 2);
  EXPECT_TRUE(f.timers.IsRunning(kSessionTimer)) << "the session ended although room was made";

  // Nothing left to delete: under the minimum the session ends.
  f.disk.freeKiB = 8 * 1024;
  f.timers.Advance(1000, f.engine());
  EXPECT_FALSE(f.timers.IsRunning(kSessionTimer));
  EXPECT_TRUE(Exists(f.captureDirectory() + "notes.bin"));
  f.Shutdown();
}

}  // namespace
}  // namespace vigilorix::control

// vigilorix-cli watch end to end: the real test-scene camera, our encoders,
// a real SMTP server, ffmpeg as the judge of the recordings.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <future>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "capture/time_stamp.h"
#include "support/mail_test_server.h"
#include "support/test_support.h"
#include "support/time_stamp_reader.h"

namespace vigilorix::test {
namespace {

// One person crosses the room 2 s after streaming starts, for 2 s.
constexpr char kOneCrossing[] = "first=2,period=1000,walk=2";
// Two crossings, 15 s apart.
constexpr char kTwoCrossings[] = "first=2,period=15,walk=2";

// True for "YYYY-MM-DD HH:MM:SS ": the local time every event line starts with.
bool Stamped(const std::string& line) {
  // Each '0' in kShape stands for any digit, and every other character must match exactly. The
  // length test uses <=, so a line made of the 20-character stamp alone does not count as stamped.
  static const std::string kShape = "0000-00-00 00:00:00 ";
  if (line.size() <= kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != kShape[i]) return false;
  return true;
}

// The event lines without their local time, which every line must start with.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(Stamped(line)) << line;
    // substr(20) drops the 20-character stamp. An unstamped line has already failed the
    // expectation above, and it is kept whole so later comparisons still show it.
    lines.push_back(Stamped(line) ? line.substr(20) : line);
  }
  return lines;
}

// The path of the first event line "<what> PATH".
std::string PathOf(const std::string& out, const std::string& what) {
  // Returns an empty string when no line starts with what; callers assert that the path is not
  // empty.
  for (const std::string& line : Lines(out))
    if (line.rfind(what + " ", 0) == 0) return line.substr(what.size() + 1);
  return {};
}

// Runs the CLI inside its own temporary directory. The directory serves as working directory,
// runtime directory and data home, and holds the registry file, so several Watchers in one test do
// not share settings or catalogues.
class Watcher {
 public:
  // Recordings go under cap/ in the Watcher's directory, and Alarm is turned off, before any test
  // changes further settings.
  explicit Watcher(const std::string& name) : name_(name) {
    Cli("settings Directory " + ShellQuote(dir_ / "cap"));
    Cli("settings Alarm 0");
  }
  // prelude: shell commands run first in the same shell (limits, traps).
  CommandResult Cli(const std::string& args, const std::string& timeline = kOneCrossing,
                    const std::string& prelude = "") {
    // The prelude runs after the cd, and the environment assignments follow it directly, so a
    // prelude must end with a separator such as ';'. The assignments then apply to the CLI command
    // alone. The timeline is not quoted, so it must contain no spaces.
    return RunCommand("cd " + ShellQuote(dir_.path().string()) + " && " + prelude + " XDG_RUNTIME_DIR=" +
                      ShellQuote(dir_.path().string()) + " XDG_DATA_HOME=" + ShellQuote(dir_ / "data") +
                      " VIGILORIX_TEST_SCENE=" + timeline + " VIGILORIX_REGISTRY=" + ShellQuote(dir_ / "r.sqlite3") +
                      " " + ShellQuote(CliPath()) + " " + args);
  }
  const TempDir& dir() const { return dir_; }

 private:
  std::string name_;
  TempDir dir_;
};

// ffmpeg decodes the whole file without a word.
void ExpectCleanDecode(const std::string& path) {
  // -f null - decodes every frame and writes nothing. With -v error, any text on stderr is a
  // decode error, so empty stderr is required as well as status 0.
  CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null -");
  EXPECT_EQ(decode.exitCode, 0) << path;
  EXPECT_EQ(decode.err, "") << path;
}

std::string Streams(const std::string& path) {
  // ffprobe prints one codec name per stream, each followed by a newline, for example
  // "mpeg1video\nmp2\n".
  return RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + ShellQuote(path)).out;
}

TEST(CliWatch, EachCrossingIsRecordedCataloguedAndTheFirstMailedByMailType) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "needs ffmpeg and python3";
  TempDir serverDir;
  auto server = MailTestServer::Start(serverDir.path().string());
  ASSERT_NE(server, nullptr);

  struct Run {
    int mailType;
    int audio;
    std::unique_ptr<Watcher> watcher;
    CommandResult result;
  };
  std::vector<Run> runs;
  for (int mailType = 0; mailType <= 2; ++mailType) {
    // Sound is on only for MailType 2, so only the run that mails a cut recording produces system
    // streams with mp2.
    Run run{mailType, mailType == 2 ? 1 : 0, std::make_unique<Watcher>("w" + std::to_string(mailType)), {}};
    Watcher& w = *run.watcher;
    w.Cli("settings AutoSend 1");
    w.Cli("settings MailType " + std::to_string(mailType));
    // With CutSize 1, the mailed piece of the recording is expected further on to be exactly
    // 1024000 bytes.
    w.Cli("settings CutSize 1");
    w.Cli("settings Audio " + std::to_string(run.audio));
    w.Cli("settings SmtpServer " + server->Url());
    w.Cli("settings To watcher@example.org");
    w.Cli("settings Subject notice-" + std::to_string(mailType));
    w.Cli("settings Message " + ShellQuote("Someone is in the hall"));
    runs.push_back(std::move(run));
  }
  // The three watch runs start at once, each on its own thread. The lambdas hold references into
  // runs, which is not resized while they run. get() then waits for each in turn.
  std::vector<std::future<CommandResult>> pending;
  for (Run& run : runs)
    pending.push_back(
        std::async(std::launch::async, [&run] { return run.watcher->Cli("watch --seconds 31", kTwoCrossings); }));
  for (size_t i = 0; i < runs.size(); ++i) runs[i].result = pending[i].get();

  // The server's mailbox is read once, after all three runs have finished.
  std::vector<std::string> mails = server->Messages();
  for (Run& run : runs) {
    SCOPED_TRACE("MailType " + std::to_string(run.mailType));
    const CommandResult& r = run.result;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "armed") << r.out;
    std::vector<std::string> started, stopped;
    for (const std::string& line : lines) {
      // "recording started " and "recording stopped " are both 18 characters long, so substr(18)
      // leaves the file path.
      if (line.rfind("recording started ", 0) == 0) started.push_back(line.substr(18));
      if (line.rfind("recording stopped ", 0) == 0) stopped.push_back(line.substr(18));
    }
    ASSERT_EQ(started.size(), 2u) << r.out;
    // Equal vectors mean every recording that started was stopped, in the same order.
    EXPECT_EQ(stopped, started) << r.out;
    for (const std::string& file : stopped) {
      // Each file must lie under this Watcher's cap/ directory, which keeps the three concurrent
      // runs apart.
      EXPECT_EQ(file.rfind(run.watcher->dir() / "cap/", 0), 0u) << file;
      ExpectCleanDecode(file);
      EXPECT_EQ(Streams(file), run.audio ? "mpeg1video\nmp2\n" : "mpeg1video\n");
    }
    const std::string recording = stopped[0];
    // "Cycle" 0: only the first recording of the arming is mailed.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("mail sent", 0) == 0; }), 1)
        << r.out << r.err;

    // Only MailType 1 takes a snapshot. The summary line uses "1 snapshot" in the singular and "0
    // snapshots" otherwise.
    const int snapshots = run.mailType == 1 ? 1 : 0;
    EXPECT_EQ(lines.back(), "finished: 2 recordings, " + std::to_string(snapshots) +
                                (snapshots == 1 ? " snapshot" : " snapshots") + ", 1 mail, 0 errors");

    std::string files = run.watcher->Cli("files").out;
    // Searching for the path followed by a newline keeps a path from matching another path that
    // merely starts with it.
    for (const std::string& file : stopped) EXPECT_NE(files.find(file + "\n"), std::string::npos) << files;

    // The server's copy of this run's notice.
    ReceivedMail mail;
    // The subject "notice-N" picks out this run's mail. If no mail matches, mail keeps its default
    // and parsed stays false.
    for (const std::string& m : mails) {
      ReceivedMail candidate = ParseReceivedMail(m);
      if (candidate.subject == "notice-" + std::to_string(run.mailType)) mail = candidate;
    }
    ASSERT_TRUE(mail.parsed);
    EXPECT_NE(mail.body.find("Someone is in the hall"), std::string::npos) << mail.body;
    EXPECT_NE(mail.body.find(" TIME : "), std::string::npos) << mail.body;
    EXPECT_NE(mail.to.find("watcher@example.org"), std::string::npos);
    if (run.mailType == 0) {
      EXPECT_TRUE(mail.attachments.empty());
    } else if (run.mailType == 1) {
      // MailType 1 attaches the snapshot file byte for byte under its own file name, and the
      // snapshot is catalogued too.
      std::string snapshot = PathOf(r.out, "snapshot");
      ASSERT_FALSE(snapshot.empty()) << r.out;
      ASSERT_EQ(mail.attachments.size(), 1u);
      EXPECT_EQ(mail.attachments[0].data, ReadBytes(snapshot));
      EXPECT_EQ(mail.attachments[0].fileName, std::filesystem::path(snapshot).filename().string());
      EXPECT_NE(files.find(snapshot + "\n"), std::string::npos) << files;
    } else {
      // MailType 2 attaches the first 1024000 bytes of the first recording, named with a
      // "_cut.mpg" suffix.
      ASSERT_EQ(mail.attachments.size(), 1u);
      std::vector<uint8_t> whole = ReadBytes(recording);
      // The recording must be longer than the cut, or the size check below could not tell a cut
      // from the whole file.
      ASSERT_GT(whole.size(), 1024000u);  // long enough to be cut
      ASSERT_EQ(mail.attachments[0].data.size(), 1024000u);
      EXPECT_TRUE(std::equal(mail.attachments[0].data.begin(), mail.attachments[0].data.end(), whole.begin()));
      EXPECT_NE(mail.attachments[0].fileName.find("_cut.mpg"), std::string::npos) << mail.attachments[0].fileName;
    }
  }
}

TEST(CliWatch, InterruptDuringARecordingLeavesACompleteFile) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Watcher w("interrupt");
  w.Cli("settings Motion 0");  // records from the first frame
  w.Cli("settings Audio 1");
  // The shell starts watch in the background, sends SIGINT after 5 s and waits. The status of wait
  // is the CLI's own exit status.
  CommandResult r = w.Cli("watch --seconds 60 & pid=$!; sleep 5; kill -INT $pid; wait $pid");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string recording = PathOf(r.out, "recording stopped");
  ASSERT_FALSE(recording.empty()) << r.out;
  std::vector<uint8_t> bytes = ReadBytes(recording);
  ASSERT_GT(bytes.size(), 2048u);
  const uint8_t endCode[] = {0, 0, 1, 0xB9};
  // 00 00 01 B9 is the MPEG program end code. It must be the file's last four bytes, so the
  // interrupt still closed the stream.
  EXPECT_TRUE(std::equal(std::end(endCode) - 4, std::end(endCode), bytes.end() - 4));
  ExpectCleanDecode(recording);
  double seconds =
      std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(recording)).out);
  // About 5 s pass before the signal. The bounds of 2 to 6 s leave room for start-up time.
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 6.0);
  // The settings were saved on the way out.
  EXPECT_EQ(w.Cli("settings Motion").out, "0\n");
}

// A recording that cannot be written ends the run with status 1 and says why;
// what was written stays a complete file.
TEST(CliWatch, AWriteFailureEndsTheRunWithItsCause) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Watcher w("limit");
  w.Cli("settings Motion 0");
  // trap '' XFSZ makes the shell ignore SIGXFSZ, and an ignored signal stays ignored in the CLI. A
  // write past the ulimit -f file-size cap then fails with an error instead of killing the
  // process.
  CommandResult r = w.Cli("watch --seconds 60", kOneCrossing, "trap '' XFSZ; ulimit -f 400;");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  std::vector<std::string> lines = Lines(r.out);
  std::string failure;
  for (const std::string& line : lines)
    if (line.rfind("recording failed ", 0) == 0) failure = line.substr(17);
  EXPECT_NE(failure, "") << r.out;
  EXPECT_NE(failure.find("write"), std::string::npos) << failure;
  ASSERT_FALSE(lines.empty());
  // The failed recording still counts as one recording, along with one error.
  EXPECT_EQ(lines.back(), "finished: 1 recording, 0 snapshots, 0 mails, 1 error") << r.out;
  std::string recording = PathOf(r.out, "recording stopped");
  ASSERT_FALSE(recording.empty()) << r.out;
  // What was written before the limit was hit must still decode.
  ExpectCleanDecode(recording);
}

// Too little room for a recording: no arming, the reason in words, status 1,
// and no waiting for a signal that may never come.
TEST(CliWatch, TooLittleFreeSpaceRefusesToArm) {
  Watcher w("small");
  const std::string mount = w.dir() / "small";
  std::filesystem::create_directories(mount);
  // Mounting needs privileges; without them the test is skipped rather than failed.
  if (RunCommand("mount -t tmpfs -o size=2m tmpfs " + ShellQuote(mount) + " 2>/dev/null").exitCode != 0)
    GTEST_SKIP() << "needs a small tmpfs mount";
  w.Cli("settings Directory " + ShellQuote(mount));
  CommandResult r = w.Cli("watch --seconds 60");
  // The tmpfs is unmounted before any checks run, so a failing check cannot leave it mounted.
  RunCommand("umount " + ShellQuote(mount));
  EXPECT_EQ(r.exitCode, 1);
  // The reason names the free space (2 MiB), the directory with a trailing slash and the need (6
  // MiB). The same words go to stderr and into the event lines.
  const std::string why = "only 2 MiB free in " + mount + "/ (6 needed)";
  EXPECT_NE(r.err.find("vigilorix-cli: " + why + "\n"), std::string::npos) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // Exactly two event lines: no "armed" line comes before the failure.
  EXPECT_EQ(lines, (std::vector<std::string>{"recording failed " + why,
                                             "finished: 0 recordings, 0 snapshots, 0 mails, 1 error"}));
}

// With "KeepFreeMiB" set, REC first deletes the oldest recording the program
// made, as far as needed; the other recording and a foreign file stay.
TEST(CliWatch, KeepFreeDeletesTheOldestRecordingBeforeArming) {
  Watcher w("keepfree");
  const std::string mount = w.dir() / "small";
  std::filesystem::create_directories(mount);
  if (RunCommand("mount -t tmpfs -o size=16m tmpfs " + ShellQuote(mount) + " 2>/dev/null").exitCode != 0)
    GTEST_SKIP() << "needs a small tmpfs mount";
  w.Cli("settings Directory " + ShellQuote(mount));
  std::vector<std::string> recordings;
  // Two 2-second recordings are made first; the first of them is the oldest the program made.
  for (int i = 0; i < 2; ++i) {
    CommandResult r = w.Cli("record --seconds 2");
    recordings.push_back(PathOf(r.out, "recording stopped"));
  }
  // Free space 100 KiB short of 8 MiB: the oldest recording (some 250 KiB) makes up for it.
  struct statvfs volume {};
  ASSERT_EQ(statvfs(mount.c_str(), &volume), 0);
  // Free space in KiB available to unprivileged writers: f_bavail blocks × f_frsize bytes / 1024.
  const int64_t freeKiB = static_cast<int64_t>(volume.f_bavail * volume.f_frsize / 1024);
  const std::string foreign = mount + "/foreign.bin";
  // 8 × 1024 − 100 = 8092. For example, with 15500 KiB free, 7408 KiB of zeros are written, which
  // leaves 8092 KiB, 100 KiB short of the 8 MiB to keep free.
  RunCommand("head -c " + std::to_string((freeKiB - (8 * 1024 - 100)) * 1024) + " /dev/zero > " + ShellQuote(foreign));
  w.Cli("settings KeepFreeMiB 8");
  w.Cli("settings Motion 0");
  CommandResult r = w.Cli("watch --seconds 2");
  // These checks run before the unmount, after which the files on the tmpfs are out of sight.
  const bool gone = !std::filesystem::exists(recordings[0]);
  const bool kept = std::filesystem::exists(recordings[1]) && std::filesystem::exists(foreign);
  CommandResult files = w.Cli("files");
  RunCommand("umount " + ShellQuote(mount));
  // Assertions come after the umount, because a failing ASSERT returns at once and would skip it.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_NE(recordings[0], "");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  // The deletion is reported before "armed", so the space is made before the run arms.
  EXPECT_EQ(lines[0], "deleted old recording " + recordings[0] + " (to keep 8 MiB free)");
  EXPECT_EQ(lines[1], "armed");
  EXPECT_TRUE(gone);
  EXPECT_TRUE(kept);
  const std::string newest = PathOf(r.out, "recording stopped");
  // The deleted recording is gone from the catalogue too, and the kept one and the new one are
  // listed.
  EXPECT_EQ(files.out.find(recordings[0]), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(recordings[1]), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(newest), std::string::npos) << files.out;
}

// --schedule waits disarmed; the timetable's entry for the next minute arms
// the session, which records (motion off) into the entry's directory.
TEST(CliWatch, ScheduleRunsTheDueSessionByItself) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Watcher w("schedule");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds until the next whole minute. At 12:34:17, wait is 43 and due is 12:35:00; at second 0,
  // the wait is a full 60 s.
  const int wait = 60 - local.tm_sec;
  std::time_t due = now + wait;
  localtime_r(&due, &local);
  char date[16], minute[8];
  // The date and minute come from due in local time, which is also the time the event lines are
  // stamped with.
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(minute, sizeof minute, "%H:%M", &local);
  const std::string sessionDir = w.dir() / "session";
  CommandResult add = w.Cli("schedule add --kind ONCE --date " + std::string(date) + " --time " + minute +
                            " --duration 60 --directory " + ShellQuote(sessionDir));
  ASSERT_EQ(add.exitCode, 0) << add.err;

  // Ends within the session: the recording in progress is finished on the way out.
  CommandResult r = w.Cli("watch --schedule --seconds " + std::to_string(wait + 8));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines.front(), "armed");
  // Armed only once the entry's minute came.
  EXPECT_EQ(r.out.substr(0, 16), std::string(date) + " " + minute) << r.out;
  std::string recording = PathOf(r.out, "recording stopped");
  // The recording goes into the entry's directory, not the cap/ directory from the settings.
  ASSERT_EQ(recording.rfind(sessionDir + "/", 0), 0u) << r.out;
  ExpectCleanDecode(recording);
}

// A recording by hand: from the first frame whatever "Motion" says, and
// "Motion" stays as the user set it.
TEST(CliRecord, RecordsForTheGivenSecondsAndKeepsMotion) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Watcher w("record");
  w.Cli("settings Motion 1");
  w.Cli("settings DelayTime 30");  // would keep a motion-armed run idle throughout
  // In this timeline the first crossing comes after 1000 s, so the scene stays still for the whole
  // run. A recording appears only because record ignores motion.
  CommandResult r = w.Cli("record --seconds 3", "first=1000,period=1000,walk=2");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines.front(), "armed");
  EXPECT_EQ(lines.back(), "finished: 1 recording, 0 snapshots, 0 mails, 0 errors");
  std::string recording = PathOf(r.out, "recording stopped");
  ASSERT_EQ(recording.rfind(w.dir() / "cap/", 0), 0u) << r.out;
  ExpectCleanDecode(recording);
  double seconds =
      std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(recording)).out);
  // 1.5 to 4 s brackets the requested 3 s.
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 4.0);
  // Motion still reads 1 after the manual recording.
  EXPECT_EQ(w.Cli("settings Motion").out, "1\n");
}

// "motion: N of W watched blocks changed, motion from T at sensitivity S".
struct MotionLine {
  // -1 marks a field that sscanf has not filled; only lines where all four fields are read are
  // kept.
  int changed = -1, watched = -1, threshold = -1, sensitivity = -1;
};
std::vector<MotionLine> MotionLines(const std::string& out) {
  std::vector<MotionLine> found;
  for (const std::string& line : Lines(out)) {
    MotionLine m;
    if (std::sscanf(line.c_str(), "motion: %d of %d watched blocks changed, motion from %d at sensitivity %d",
                    &m.changed, &m.watched, &m.threshold, &m.sensitivity) == 4)
      found.push_back(m);
  }
  return found;
}

// The person walks through block rows 3 to 11 only. Watching rows 0 to 2 alone
// hides the crossing even at the most sensitive setting; watching everything
// records it. --show-motion tells the counts behind both.
TEST(CliWatch, AMaskOverThePersonsPathKeepsTheCrossingFromRecording) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // Twelve hex digits of F set 48 bits and the rest are zero. The test expects 48 watched blocks
  // for this mask and 192 for the all-F mask of 48 digits.
  const std::string topRows = "FFFFFFFFFFFF" + std::string(36, '0');
  struct Run {
    std::string mask;
    int watched;
    std::unique_ptr<Watcher> watcher;
    CommandResult result;
  } runs[] = {{topRows, 48, std::make_unique<Watcher>("masked"), {}},
              {std::string(48, 'F'), 192, std::make_unique<Watcher>("unmasked"), {}}};
  std::vector<std::future<CommandResult>> pending;
  for (Run& run : runs) {
    run.watcher->Cli("settings MotionMask " + run.mask);
    // "Sencetive" 0 is the most sensitive setting. The motion lines must report it as sensitivity
    // 0, with a threshold of 4 changed blocks.
    run.watcher->Cli("settings Sencetive 0");
    // Both runs go at the same time; runs is a fixed array, so the captured references stay valid.
    pending.push_back(std::async(std::launch::async, [&run] {
      return run.watcher->Cli("watch --seconds 9 --show-motion", "first=3,period=1000,walk=2");
    }));
  }
  for (size_t i = 0; i < pending.size(); ++i) runs[i].result = pending[i].get();

  for (const Run& run : runs) {
    SCOPED_TRACE(run.mask);
    const CommandResult& r = run.result;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A line a second; while recording the blocks are compared only near its end.
    std::vector<std::string> lines = Lines(r.out);
    const auto motionLines =
        std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("motion: ", 0) == 0; });
    // Nine seconds at one line a second give at least 6 motion lines.
    EXPECT_GE(motionLines, 6) << r.out;
    std::vector<MotionLine> motion = MotionLines(r.out);
    ASSERT_GE(motion.size(), 2u) << r.out;
    int most = 0;
    for (const MotionLine& m : motion) {
      EXPECT_EQ(m.watched, run.watched);
      EXPECT_EQ(m.threshold, 4);
      EXPECT_EQ(m.sensitivity, 0);
      EXPECT_GE(m.changed, 0);
      EXPECT_LE(m.changed, run.watched);
      most = std::max(most, m.changed);
    }
    // The person first appears at 3 s, so the first comparison sees an empty room.
    EXPECT_EQ(motion.front().changed, 0) << "the room is empty for the first 3 s\n" << r.out;
    const std::string recording = PathOf(r.out, "recording stopped");
    if (run.watched == 48) {
      EXPECT_EQ(most, 0) << r.out;
      EXPECT_EQ(recording, "") << r.out;
      // The masked run never records. Every motion line therefore parses in full, and all of them
      // count as comparisons.
      EXPECT_EQ(static_cast<long>(motion.size()), motionLines) << "every second compared\n" << r.out;
      EXPECT_EQ(Lines(r.out).back(), "finished: 0 recordings, 0 snapshots, 0 mails, 0 errors");
    } else {
      // The unmasked run must see at least the threshold of 4 blocks change, and it records once.
      EXPECT_GE(most, 4) << "a person crossing is above the threshold\n" << r.out;
      EXPECT_NE(recording, "") << r.out;
      EXPECT_EQ(Lines(r.out).back(), "finished: 1 recording, 0 snapshots, 0 mails, 0 errors");
    }
  }
}

// "TimeStamp" 1 on the smallest pictures a recording takes near 160 × 120:
// the recording's first picture and a snapshot show the time of the run.
TEST(CliRecord, TheTimeStampReadsBackFromSmallRecordingsAndSnapshots) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  Watcher w("stamp");
  w.Cli("settings TimeStamp 1");
  const std::string source = w.dir() / "busy.y4m";
  // A 160 × 112 test pattern, 48 pictures at 24 a second, which is 2 seconds of source.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x112:rate=24 -frames:v 48 "
                       "-pix_fmt yuv420p " +
                       ShellQuote(source))
                .exitCode,
            0);
  const std::time_t before = std::time(nullptr);
  CommandResult recorded = w.Cli("record --source " + ShellQuote(source));
  const std::string still = w.dir() / "still.jpg";
  CommandResult snapped = w.Cli("snapshot " + ShellQuote(still) + " --source " + ShellQuote(source));
  // before and after bracket both commands. The stamp read back must equal the formatted stamp of
  // some whole second in that span.
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  ASSERT_EQ(snapped.exitCode, 0) << snapped.err;
  const std::string recording = PathOf(recorded.out, "recording stopped");
  ASSERT_NE(recording, "") << recorded.out;
  for (const std::string& file : {recording, still}) {
    const std::string text = ReadFirstPictureTimeStamp(file);
    bool during = false;
    for (std::time_t t = before; t <= after; ++t) during = during || text == capture::FormatTimeStamp(t);
    EXPECT_TRUE(during) << file << " shows \"" << text << "\"";
  }

  // Off again: no digits where the stamp was.
  w.Cli("settings TimeStamp 0");
  // With TimeStamp 0, the text read from the stamp's area must hold no digits.
  ASSERT_EQ(w.Cli("snapshot " + ShellQuote(still) + " --source " + ShellQuote(source)).exitCode, 0);
  const std::string plain = ReadFirstPictureTimeStamp(still);
  EXPECT_EQ(plain.find_first_of("0123456789"), std::string::npos) << plain;
}

TEST(CliSnapshot, WritesOneJpegOfTheCameraSize) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  Watcher w("snapshot");
  w.Cli("settings Width 352");
  w.Cli("settings Height 288");
  const std::string out = w.dir() / "still.jpg";
  CommandResult r = w.Cli("snapshot " + ShellQuote(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The snapshot command prints the output path and a newline.
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(
      RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + ShellQuote(out)).out,
      "mjpeg,352,288\n");
  // Not a picture of nothing: the test scene has light and dark parts.
  CommandResult range = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(out) +
                                   " -vf signalstats,metadata=print:key=lavfi.signalstats.YMAX -f null - 2>&1");
  // signalstats prints each picture's largest luma value; "YMAX=0" would mean an all-black
  // picture.
  EXPECT_EQ(range.out.find("YMAX=0"), std::string::npos) << range.out;
}

TEST(CliSnapshot, RefusalsSayWhy) {
  Watcher w("refuse");
  struct Case {
    std::string args;
    int exitCode;
    std::string error;
  } cases[] = {
      {"snapshot", 2, "usage: snapshot OUT.jpg"},
      {"snapshot still.png", 2, "name it .jpg or .jpeg"},
      {"snapshot still.jpg --driver 7", 1, "snapshot: could not initialize capture driver 7"},
      {"snapshot " + ShellQuote(w.dir() / "no/such/dir/still.jpg"), 1, "no/such/dir/still.jpg"},
      {"record --seconds x", 2, "record: --seconds takes a whole number"},
  };
  for (const Case& c : cases) {
    CommandResult r = w.Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << "\n" << r.err;
  }
  // Cli works inside the Watcher's directory, so the relative still.jpg in the refused cases would
  // land there.
  EXPECT_FALSE(std::filesystem::exists(w.dir() / "still.jpg"));
}

}  // namespace
}  // namespace vigilorix::test

// Shared helpers for the test binaries: temporary directories, files and
// running other programs (our CLI, ffmpeg, ImageMagick) as a user would.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vigilorix::test {

// A fresh directory removed again when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;  // -1 when the command could not run or was killed
  std::string out;
  std::string err;
};

// Limits the files this process writes to `bytes` (a write past it fails
// with EFBIG, SIGXFSZ ignored) until the object goes. Programs started
// meanwhile inherit the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

// Runs a shell command line, capturing stdout and stderr separately.
CommandResult RunCommand(const std::string& commandLine);

// Quotes one argument for /bin/sh.
std::string ShellQuote(const std::string& text);

std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);

// Writes ffmpeg's test pattern as a Y4M file of `frames` pictures; false when
// ffmpeg is missing or fails.
bool MakeTestPatternY4m(const std::string& path, const std::string& size, int frames, const std::string& rate = "25",
                        const std::string& pixfmt = "yuv420p");

// True when a program is on PATH (tests that need ffmpeg and the like skip otherwise).
bool HaveProgram(const std::string& name);

// That local date and time (month 1 to 12) as a time_t.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// The path of the vigilorix-cli built alongside the tests.
std::string CliPath();

}  // namespace vigilorix::test

/*
 * Implements the test binaries' shared helpers: temporary directories that remove themselves,
 * shell commands run with stdout and stderr captured separately, whole-file reads and writes,
 * local times, and a file-size limit that lasts only as long as its object. RunCommand builds on
 * TempDir and ReadText: it reads stdout through popen and collects stderr from a file in a scratch
 * directory of its own. The file helpers report failure as empty results or false rather than by
 * throwing.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace vigilorix::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vigilorix-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the trailing XXXXXX in the writable copy and creates the directory; when it
  // fails, the whole test process aborts.
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

// Inside single quotes only the quote itself needs care: each ' becomes '\'' (close, escaped
// quote, reopen). Example: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
  static std::atomic<int> counter{0};
  TempDir scratch;
  std::string errPath = scratch / ("err" + std::to_string(counter++));
  CommandResult result;
  // The parentheses make the stderr redirection and the /dev/null input apply to the whole command
  // line, lists and pipelines included; with /dev/null as input, no program waits for input from
  // the terminal.
  std::string full = "(" + commandLine + ") 2>" + ShellQuote(errPath) + " </dev/null";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
  int status = pclose(pipe);
  // A command killed by a signal reports -1, the same value as one that could not run.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadText(errPath);
  return result;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 leaves it to mktime to decide whether daylight saving time applies; mktime also normalises
  // fields outside their ranges, so month 13 becomes January of the next year.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

bool HaveProgram(const std::string& name) {
  // command -v exits with 0 only when the shell can find the name.
  return std::system(("command -v " + ShellQuote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CliPath() { return VIGILORIX_CLI; }

bool MakeTestPatternY4m(const std::string& path, const std::string& size, int frames, const std::string& rate,
                        const std::string& pixfmt) {
  // size and rate are pasted into the command line without quoting; only the output path is
  // quoted.
  CommandResult r = RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v " +
                               std::to_string(frames) + " -pix_fmt " + pixfmt + " -strict -1 " + ShellQuote(path));
  return r.exitCode == 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the process.
  // Only the soft limit changes and the hard limit stays as it was; if getrlimit fails, ok_ stays
  // false and the destructor restores only the signal handler.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
  struct rlimit limit = old_;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (ok_) setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace vigilorix::test

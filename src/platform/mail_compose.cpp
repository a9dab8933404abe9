// The compose window of the user's mail program, opened through xdg-email.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/mail_transports.h"

// The current environment is passed on to the spawned mail program.
extern char** environ;

namespace vigilorix::platform {

using mail::MailResult;

namespace {

// xdg-email's exit codes.
constexpr int kXdgFileMissing = 2;

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
  if (name.empty()) return {};
  // A name with a slash is not looked up on PATH; it is returned only if it is executable.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string dirs = path;
  size_t start = 0;
  // Using <= lets an empty last entry be handled: "/usr/bin:" tries "/usr/bin", then "." for the
  // empty entry after the colon.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    // The regular-file test keeps a directory with the execute bit from being taken as the
    // program.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

ComposeTransport::ComposeTransport(std::string program) : program_(std::move(program)) {}

MailResult ComposeTransport::SendMail(const mail::MailMessage& message, uint32_t flags) {
  // This transport can only open a compose window, so a send without the dialog flag is refused.
  if ((flags & mail::kMailDialog) == 0) return MailResult::kNotSupported;
  // Texts go to the mail program as UTF-8; xdg-email refuses empty option values.
  std::vector<std::string> args = {program_, "--utf8"};
  if (!message.subject.empty()) args.insert(args.end(), {"--subject", message.subject});
  if (!message.noteText.empty()) args.insert(args.end(), {"--body", message.noteText});
  for (const auto& file : message.files) {
    // An attachment that cannot be read ends the call before anything is spawned.
    if (file.pathName.empty() || access(file.pathName.c_str(), R_OK) != 0) return MailResult::kAttachmentNotFound;
    args.insert(args.end(), {"--attach", file.pathName});
  }
  for (const auto& recipient : message.recipients) {
    // When a recipient has no address, its name is handed over as the address.
    const std::string& to = recipient.address.empty() ? recipient.name : recipient.address;
    if (!to.empty()) args.insert(args.end(), {"--to", to});
  }

  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return MailResult::kFailure;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid || !WIFEXITED(status)) return MailResult::kFailure;
  // The mail program has the message now; whether the user sends it is theirs to decide.
  switch (WEXITSTATUS(status)) {
    case 0: return MailResult::kSuccess;
    case kXdgFileMissing: return MailResult::kAttachmentNotFound;
    default: return MailResult::kFailure;
  }
}

}  // namespace vigilorix::platform

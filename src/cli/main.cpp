// vigilorix-cli: the surveillance engine without a window, and its tools.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_common.h"
#include "cli/help.h"

#ifndef VIGILORIX_VERSION
#define VIGILORIX_VERSION "1.0.0"
#endif

namespace vigilorix::cli {

int Fail(const std::string& message) {
  std::fprintf(stderr, "vigilorix-cli: %s\n", message.c_str());
  return kExitError;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vigilorix-cli: %s\n", message.c_str());
  return kExitUsage;
}

namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"watch", RunWatch},         {"record", RunRecord}, {"snapshot", RunSnapshot}, {"drivers", RunDrivers},
    {"settings", RunSettings},   {"files", RunFiles},   {"schedule", RunSchedule}, {"encode", RunEncode},
    {"thumbnail", RunThumbnail}, {"image", RunImage},
};

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace
}  // namespace vigilorix::cli

int main(int argc, char** argv) {
  using namespace vigilorix::cli;
  if (argc < 2) {
    std::fputs(ProgramHelp().c_str(), stderr);
    return kExitUsage;
  }
  const std::string first = argv[1];
  if (IsHelp(argv[1]) || first == "help") {
    // "help COMMAND" as well as "COMMAND --help".
    const CommandHelp* help = argc > 2 ? FindCommandHelp(argv[2]) : nullptr;
    std::fputs((help != nullptr ? HelpText(*help) : ProgramHelp()).c_str(), stdout);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("vigilorix-cli %s\n", VIGILORIX_VERSION);
    return kExitOk;
  }
  // Used by the build to write the manual page; not meant for users.
  if (first == "--manual-page" && argc == 3) {
    std::FILE* page = std::fopen(argv[2], "w");
    if (page == nullptr) return Fail(std::string("cannot write ") + argv[2]);
    const std::string text = ManualPage(VIGILORIX_VERSION);
    const bool ok = std::fwrite(text.data(), 1, text.size(), page) == text.size();
    return std::fclose(page) == 0 && ok ? kExitOk : Fail(std::string("cannot write ") + argv[2]);
  }
  for (const Command& c : kCommands) {
    if (first != c.name) continue;
    // "--help" anywhere among a command's arguments asks for its help: it is
    // never a value any command takes ("-h" only right after the command).
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--help") == 0 || (i == 2 && IsHelp(argv[i]))) {
        std::fputs(HelpText(*FindCommandHelp(c.name)).c_str(), stdout);
        return kExitOk;
      }
    }
    return c.run(Args(argv + 2, argv + argc));
  }
  return UsageError("unknown command \"" + first + "\" (try --help)");
}

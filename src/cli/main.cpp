// vigilorix-cli: the surveillance engine without a window, and its tools.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_common.h"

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
  const char* synopsis;
};

constexpr Command kCommands[] = {
    {"watch", RunWatch, "watch [--source FILE.y4m] [--driver N] [--seconds S]"},
    {"drivers", RunDrivers, "drivers"},
    {"settings", RunSettings, "settings [NAME [VALUE]]"},
    {"files", RunFiles, "files"},
    {"schedule", RunSchedule, "schedule list | add ... | remove KEY"},
    {"encode", RunEncode, "encode IN.y4m OUT.mpg [--bitrate N] [--audio IN.wav]"},
    {"thumbnail", RunThumbnail, "thumbnail IN.mpg OUT.(bmp|jpg)"},
    {"image", RunImage, "image IN.jpg OUT.(bmp|gif|jpg)"},
};

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: vigilorix-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.synopsis);
}

}  // namespace
}  // namespace vigilorix::cli

int main(int argc, char** argv) {
  using namespace vigilorix::cli;
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return kExitOk;
  }
  Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  }
  return UsageError(std::string("unknown command \"") + argv[1] + "\" (try --help)");
}

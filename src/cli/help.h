// The help texts of vigilorix-cli: one entry per command, used for
// 'COMMAND --help', the program's own --help and the generated manual page.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vigilorix::cli {

struct HelpOption {
  const char* name;  // as typed, with its value: "--seconds S"
  const char* text;  // what it does and its default
};

struct CommandHelp {
  const char* name;
  const char* synopsis;     // without the program name
  const char* summary;      // one line, lower case, no full stop
  const char* description;  // paragraphs, each line ending in "\n"; nullptr for settings
  std::vector<HelpOption> options;
};

std::span<const CommandHelp> CommandHelps();
const CommandHelp* FindCommandHelp(const std::string& name);

// The text 'COMMAND --help' prints.
std::string HelpText(const CommandHelp& help);
// 'settings --help': the commands and the table of every setting.
std::string SettingsHelp();
// 'vigilorix-cli --help'.
std::string ProgramHelp();
// The manual page vigilorix-cli(1) in troff, from the texts above.
std::string ManualPage(const std::string& version);

}  // namespace vigilorix::cli

/*
 * Runs the `schedule` command, which lists, adds or removes entries of a timetable file kept under
 * the application path. RunSchedule checks the verb and argument count before loading the
 * environment and the timetable, then hands off to ListSchedule or AddSchedule, or builds a
 * removal key itself. AddSchedule collects options into an entry, turns the date and time into a
 * local start with mktime, checks the duration, the directory length and clashes with existing
 * entries, then saves and prints the whole timetable. Each change is written back with
 * SaveTimetable, and a failed save is reported as a failure.
 */
#include <cstdio>
#include <ctime>

#include "cli/cli_common.h"
#include "schedule/timetable.h"

namespace vigilorix::cli {
namespace {

constexpr char kAddUsage[] =
    "usage: schedule add --time HH:MM --duration SECONDS|HH:MM:SS [--date YYYY-MM-DD] "
    "[--kind SUN..SAT|DAY|ONCE] [--directory DIR] [--audio] [--motion] [--alarm] [--mail]";

// Reads `count` decimal fields split by `separator` into out; each must be one to four digits. The
// last field runs to the end of the text, so an extra separator there is a non-digit and fails.
// Example: "9:05" with ':' and 2 gives {9, 5}; "9:05:00" with 2 fails on "05:00"; "9:" fails on
// the empty last field.
bool ParseNumbers(const std::string& text, char separator, int count, int* out) {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    size_t end = text.find(separator, pos);
    if (i == count - 1) end = text.size();
    // For an earlier field, npos means too few separators.
    if (end == std::string::npos || end == pos || end - pos > 4) return false;
    int v = 0;
    for (size_t j = pos; j < end; ++j) {
      if (text[j] < '0' || text[j] > '9') return false;
      v = v * 10 + (text[j] - '0');
    }
    out[i] = v;
    pos = end + 1;
  }
  return true;
}

// Seconds, or HH:MM:SS.
std::optional<int32_t> ParseDuration(const std::string& text) {
  int hms[3];
  // HH:MM:SS is tried first, so "1:30:00" gives 5400; hours are not capped here, and the caller
  // limits the total.
  if (ParseNumbers(text, ':', 3, hms)) {
    if (hms[1] > 59 || hms[2] > 59) return std::nullopt;
    return hms[0] * 3600 + hms[1] * 60 + hms[2];
  }
  // Plain seconds are limited to nine digits, so std::stoi cannot go past the int range.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(text);
}

// Prints five tab-separated RowText columns per entry; the first two are what 'remove' takes as
// its key.
int ListSchedule(const schedule::Timetable& timetable) {
  for (const schedule::ScheduleEntry& e : timetable.entries()) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", schedule::RowText(e, 0).c_str(), schedule::RowText(e, 1).c_str(),
                schedule::RowText(e, 2).c_str(), schedule::RowText(e, 3).c_str(), schedule::RowText(e, 4).c_str());
  }
  return kExitOk;
}

// args[0] is the verb "add", so options start at index 1. The directory defaults to the configured
// capture directory.
int AddSchedule(schedule::Timetable& timetable, const app::AppSettings& settings, const Args& args) {
  schedule::ScheduleEntry entry;
  entry.directory = settings.directory;
  std::string date, clock, duration;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the option's argument and steps i past it; false when the option is the last word.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string kindText;
    if (a == "--audio") {
      entry.audio = 1;
    } else if (a == "--motion") {
      entry.motion = 1;
    } else if (a == "--alarm") {
      entry.alarm = 1;
    } else if (a == "--mail") {
      entry.autoMail = 1;
    } else if (a == "--date") {
      if (!value(&date)) return UsageError(kAddUsage);
    } else if (a == "--time") {
      if (!value(&clock)) return UsageError(kAddUsage);
    } else if (a == "--duration") {
      if (!value(&duration)) return UsageError(kAddUsage);
    } else if (a == "--directory") {
      if (!value(&entry.directory)) return UsageError(kAddUsage);
      if (entry.directory.empty()) return Fail("schedule add: --directory needs a directory, not an empty text");
      entry.directory = app::WithTrailingSlash(entry.directory);
    } else if (a == "--kind") {
      if (!value(&kindText)) return UsageError(kAddUsage);
      auto kind = schedule::ParseKind(kindText);
      if (!kind) return Fail("schedule add: unknown kind \"" + kindText + "\" (SUN..SAT, DAY or ONCE)");
      entry.kind = *kind;
    } else {
      return UsageError(std::string("schedule add: unknown option \"") + a + "\"\n" + kAddUsage);
    }
  }
  // --time and --duration are required; without --date the day is today.
  if (clock.empty() || duration.empty()) return UsageError(kAddUsage);

  if (entry.directory.empty())
    return Fail("schedule add: no capture directory (set \"Directory\" or give --directory)");
  // `when` starts as the current local time, so an absent --date keeps today's year, month and
  // day.
  std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  if (!date.empty()) {
    int ymd[3];
    // Years are kept from 1970 to 2037 so that the start fits an int32_t.
    if (!ParseNumbers(date, '-', 3, ymd) || ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31 || ymd[0] < 1970 ||
        ymd[0] > 2037)
      return Fail("schedule add: the date \"" + date + "\" is not YYYY-MM-DD");
    when.tm_year = ymd[0] - 1900;
    when.tm_mon = ymd[1] - 1;
    when.tm_mday = ymd[2];
  }
  // Saved so that a day normalised away by mktime can be detected afterwards.
  const int askedYear = when.tm_year, askedMonth = when.tm_mon, askedDay = when.tm_mday;

  int hm[2];
  if (!ParseNumbers(clock, ':', 2, hm) || hm[0] > 23 || hm[1] > 59)
    return Fail("schedule add: the time \"" + clock + "\" is not HH:MM");
  when.tm_hour = hm[0];
  when.tm_min = hm[1];
  when.tm_sec = 0;
  // -1 lets mktime decide whether daylight saving applies on that day.
  when.tm_isdst = -1;
  std::time_t start = std::mktime(&when);
  if (start == static_cast<std::time_t>(-1) || start > INT32_MAX)
    return Fail("schedule add: the start cannot be represented");
  // mktime moves an impossible day (February 30) into the next month.
  if (when.tm_year != askedYear || when.tm_mon != askedMonth || when.tm_mday != askedDay)
    return Fail("schedule add: there is no " + date + " in the calendar");
  entry.start = static_cast<int32_t>(start);

  auto seconds = ParseDuration(duration);
  // At least one minute and less than one day: 86399 is 23:59:59.
  if (!seconds || *seconds < 60 || *seconds > 86399)
    return Fail("schedule add: the duration must be from 60 seconds to 23:59:59, not \"" + duration + "\"");
  entry.duration = *seconds;
  // One byte of kDirectoryBytes is left over, which is why the message says 1023 characters.
  if (entry.directory.size() > schedule::kDirectoryBytes - 1)
    return Fail("schedule add: the directory is longer than 1023 characters");

  // FindClash gives an existing entry that overlaps the new one, or null; the message names that
  // entry's first four columns.
  if (const schedule::ScheduleEntry* other = timetable.FindClash(entry))
    return Fail(std::string(schedule::kClashMessage) + ": overlaps " + schedule::RowText(*other, 0) + " " +
                schedule::RowText(*other, 1) + " (" + schedule::RowText(*other, 2) + ", " +
                schedule::RowText(*other, 3) + ")");
  timetable.AddEntry(entry);
  if (!timetable.SaveTimetable()) return Fail("schedule add: cannot write " + timetable.path());
  // A ONCE entry whose end is already past is still saved; it only draws a warning.
  if (entry.kind == schedule::kKindOnce && static_cast<std::time_t>(entry.start) + entry.duration <= now)
    std::fprintf(stderr, "vigilorix-cli: warning: the entry %s %s is in the past and will never run\n",
                 schedule::RowText(entry, 0).c_str(), schedule::RowText(entry, 1).c_str());
  return ListSchedule(timetable);
}

}  // namespace

// Verb and argument counts are checked before anything is loaded, so a usage error touches no
// file.
int RunSchedule(const Args& args) {
  if (args.empty()) return UsageError("usage: schedule list | add ... | remove KEY");
  const std::string& verb = args[0];
  if (verb != "list" && verb != "add" && verb != "remove")
    return UsageError("schedule: unknown verb \"" + verb + "\" (list, add or remove)");
  if (verb == "list" && args.size() != 1) return UsageError("usage: schedule list");
  if (verb == "remove" && args.size() != 2 && args.size() != 3) return UsageError("usage: schedule remove KEY");

  Environment env = LoadEnvironment();
  schedule::Timetable timetable(env.settings.appPath + schedule::kScheduleFileName);
  timetable.LoadTimetable();

  if (verb == "list") return ListSchedule(timetable);
  if (verb == "add") return AddSchedule(timetable, env.settings, args);

  // The key is the row's date and time joined. As 'list' prints them they
  // are separated by a tab (or a blank, or given as two words); a whole row
  // pasted as one word is taken by its first two columns.
  std::string key = args[1] + (args.size() == 3 ? "\t" + args[2] : "");
  // Blanks become tabs, then the first tab is dropped and everything from the second tab on is
  // cut. Example: "D T rest" pasted as one word becomes "DT".
  for (char& c : key)
    if (c == ' ') c = '\t';
  if (const size_t tab = key.find('\t'); tab != std::string::npos) {
    const size_t second = key.find('\t', tab + 1);
    key = key.substr(0, tab) + key.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
  }
  // RemoveByKey returns false when no entry has that key, and nothing is saved then.
  if (!timetable.RemoveByKey(key)) return Fail("schedule remove: no entry starts at \"" + key + "\"");
  if (!timetable.SaveTimetable()) return Fail("schedule remove: cannot write " + timetable.path());
  return kExitOk;
}

}  // namespace vigilorix::cli

// The timetable: scheduled surveillance runs, kept in "schedule.she" as a
// headerless sequence of 1048-byte little-endian records, and matched against
// the local clock by the controller's polling.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vigilorix::schedule {

inline constexpr size_t kRecordSize = 1048;
inline constexpr size_t kDirectoryBytes = 1024;
inline constexpr char kScheduleFileName[] = "schedule.she";
inline constexpr char kClashMessage[] = "There is the same schedule";

// Recurrence: 0..6 weekly on Sunday..Saturday, 7 every day, 8 once.
inline constexpr int32_t kKindDaily = 7;
inline constexpr int32_t kKindOnce = 8;

struct ScheduleEntry {
  int32_t start = 0;     // seconds since the epoch, read in local time
  int32_t duration = 0;  // seconds
  int32_t qualityIndex = -1;
  int32_t sizeIndex = -1;
  uint8_t audio = 0;
  uint8_t motion = 0;
  uint8_t alarm = 0;
  uint8_t autoMail = 0;
  int32_t kind = kKindOnce;
  std::string directory;  // at most 1023 characters are stored

  // The record's 1048 bytes; bytes after the directory's terminator are zero.
  std::vector<uint8_t> ToRecord() const;
  static ScheduleEntry FromRecord(const uint8_t* record);
};

// "SUN".."SAT", "DAY", "ONCE"; empty for a kind outside 0..8.
const char* KindName(int32_t kind);
// Parses a kind name (case ignored) or a number 0..8.
std::optional<int32_t> ParseKind(const std::string& text);

class Timetable {
 public:
  explicit Timetable(std::string path = {}) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }
  const std::vector<ScheduleEntry>& entries() const { return entries_; }

  // Replaces the entries with the file's whole records. A missing or
  // unreadable file leaves the timetable unchanged and returns false.
  bool LoadTimetable();
  // Writes every entry, replacing the file only once the new one is complete.
  bool SaveTimetable() const;

  // The first entry due in the minute of now (local time), or nothing.
  const ScheduleEntry* FindDueEntry(std::time_t now) const;
  bool ClashesWithTimetable(const ScheduleEntry& candidate) const;
  // The first entry candidate clashes with, or nullptr.
  const ScheduleEntry* FindClash(const ScheduleEntry& candidate) const;
  void AddEntry(const ScheduleEntry& candidate) { entries_.push_back(candidate); }
  // Removes the first entry whose start, formatted "%b/%d/%Y%H:%M:%S", equals
  // key (case ignored). False when none matches.
  bool RemoveByKey(const std::string& key);
  void RemoveAll() { entries_.clear(); }

 private:
  std::string path_;
  std::vector<ScheduleEntry> entries_;
};

// Column texts of the list row: 0 date, 1 time, 2 duration, 3 kind and
// switches, 4 directory. Columns 0 and 1 joined are the row's key.
std::string RowText(const ScheduleEntry& entry, int column);
std::string RowKey(const ScheduleEntry& entry);

}  // namespace vigilorix::schedule

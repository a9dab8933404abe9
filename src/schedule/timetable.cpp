/*
 * Stores schedule entries as fixed little-endian records and moves the whole list between memory
 * and the file at path_, encoding with ToRecord and decoding with FromRecord. FindDueEntry and the
 * clash test both read start through localtime_r, so their results follow the local time zone.
 * List rows and removal keys are built from the same date and clock texts.
 */
#include "schedule/timetable.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vigilorix::schedule {
namespace {

constexpr const char* kKindNames[9] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT", "DAY", "ONCE"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The least significant byte comes first; -1 becomes four 0xFF bytes, and GetLe32 turns them back
// into -1.
void PutLe32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetLe32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

std::tm Local(int32_t stamp) {
  std::time_t t = stamp;
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::tm Local(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// A calendar date as one comparable number.
long DateKey(const std::tm& t) { return (t.tm_year + 1900L) * 10000L + (t.tm_mon + 1) * 100L + t.tm_mday; }

// Seconds are ignored, so any poll within the start's minute finds the entry due.
bool SameMinute(const std::tm& a, const std::tm& b) { return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min; }

// Occupied window [first, last], both ends included.
struct Window {
  int64_t first;
  int64_t last;
};

// Both ends are inclusive. An entry at 10:00:00 lasting 60 s gives [36000, 36061] through
// TimeOfDay, so one starting at 10:01:01 (36061) overlaps it.
bool Overlap(Window a, Window b) {
  const Window& earlier = a.first <= b.first ? a : b;
  const Window& later = a.first <= b.first ? b : a;
  return later.first <= earlier.last;
}

Window Absolute(const ScheduleEntry& e) { return {e.start, static_cast<int64_t>(e.start) + e.duration + 1}; }

// The window placed on one day, without wrapping at midnight.
Window TimeOfDay(const ScheduleEntry& e) {
  std::tm t = Local(e.start);
  int64_t first = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  // A window running past midnight keeps values above 86400 and is never compared with the early
  // hours of the next day.
  return {first, first + e.duration + 1};
}

bool IsWeekly(int32_t kind) { return kind >= 0 && kind <= 6; }

bool Clashes(const ScheduleEntry& c, const ScheduleEntry& e) {
  bool dayOverlap = Overlap(TimeOfDay(c), TimeOfDay(e));
  bool cNotAfterE = DateKey(Local(c.start)) <= DateKey(Local(e.start));
  if (c.kind == kKindDaily) {
    if (e.kind == kKindOnce) return cNotAfterE && dayOverlap;
    if (e.kind == kKindDaily || IsWeekly(e.kind)) return dayOverlap;
  } else if (c.kind == kKindOnce) {
    if (e.kind == kKindOnce) return Overlap(Absolute(c), Absolute(e));
    if (e.kind == kKindDaily) return dayOverlap;
    if (IsWeekly(e.kind)) return Local(c.start).tm_wday == e.kind && dayOverlap;
  } else if (IsWeekly(c.kind)) {
    if (e.kind == kKindOnce) return cNotAfterE && dayOverlap;
    if (e.kind == kKindDaily) return dayOverlap;
    if (IsWeekly(e.kind)) return c.kind == e.kind && dayOverlap;
  }
  return false;
}

std::string FormatDate(int32_t stamp) {
  std::tm t = Local(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%s/%02d/%04d", kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900);
  return text;
}

std::string FormatClock(int hours, int minutes, int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
  return text;
}

}  // namespace

std::vector<uint8_t> ScheduleEntry::ToRecord() const {
  std::vector<uint8_t> record(kRecordSize, 0);
  PutLe32(&record[0], start);
  PutLe32(&record[4], duration);
  PutLe32(&record[8], qualityIndex);
  PutLe32(&record[12], sizeIndex);
  record[16] = audio;
  record[17] = motion;
  record[18] = alarm;
  record[19] = autoMail;
  PutLe32(&record[20], kind);
  // At most 1023 bytes are copied, so byte 1047 and every byte after the directory stay zero, and
  // FromRecord always finds a terminator.
  size_t length = std::min(directory.size(), kDirectoryBytes - 1);
  std::memcpy(&record[24], directory.data(), length);
  return record;
}

ScheduleEntry ScheduleEntry::FromRecord(const uint8_t* record) {
  ScheduleEntry e;
  e.start = GetLe32(record);
  e.duration = GetLe32(record + 4);
  e.qualityIndex = GetLe32(record + 8);
  e.sizeIndex = GetLe32(record + 12);
  e.audio = record[16];
  e.motion = record[17];
  e.alarm = record[18];
  e.autoMail = record[19];
  e.kind = GetLe32(record + 20);
  // A directory without a terminator is read as its first 1023 bytes.
  const char* dir = reinterpret_cast<const char*>(record + 24);
  e.directory.assign(dir, strnlen(dir, kDirectoryBytes - 1));
  return e;
}

const char* KindName(int32_t kind) { return kind >= 0 && kind <= 8 ? kKindNames[kind] : ""; }

std::optional<int32_t> ParseKind(const std::string& text) {
  for (int32_t k = 0; k <= 8; ++k)
    if (strcasecmp(text.c_str(), kKindNames[k]) == 0) return k;
  // Names are tried first; a single digit such as "7" gives the kind directly.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '8') return text[0] - '0';
  return std::nullopt;
}

bool Timetable::LoadTimetable() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  entries_.clear();
  uint8_t record[kRecordSize];
  // The gcount test drops a trailing partial record, so a file that is cut short yields only its
  // whole records.
  while (in.read(reinterpret_cast<char*>(record), kRecordSize) && in.gcount() == kRecordSize)
    entries_.push_back(ScheduleEntry::FromRecord(record));
  return true;
}

bool Timetable::SaveTimetable() const {
  std::string temporary = path_ + ".new";
  {
    // Writing to a side file and renaming it over path_ leaves the old timetable whole if any
    // write fails; an empty list writes an empty file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const ScheduleEntry& e : entries_) {
      std::vector<uint8_t> record = e.ToRecord();
      out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    }
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path_, ec);
  if (ec) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

const ScheduleEntry* Timetable::FindDueEntry(std::time_t now) const {
  std::tm today = Local(now);
  for (const ScheduleEntry& e : entries_) {
    std::tm start = Local(e.start);
    bool due = false;
    // A once entry needs the same date. Daily and weekly entries match on any day from their start
    // date on, and weekly ones only on their weekday. Entries are tried in order, and the first
    // due one wins.
    if (e.kind == kKindOnce)
      due = DateKey(start) == DateKey(today) && SameMinute(start, today);
    else if (e.kind == kKindDaily)
      due = DateKey(today) >= DateKey(start) && SameMinute(start, today);
    else if (IsWeekly(e.kind))
      due = DateKey(today) >= DateKey(start) && today.tm_wday == e.kind && SameMinute(start, today);
    if (due) return &e;
  }
  return nullptr;
}

bool Timetable::ClashesWithTimetable(const ScheduleEntry& candidate) const { return FindClash(candidate) != nullptr; }

const ScheduleEntry* Timetable::FindClash(const ScheduleEntry& candidate) const {
  for (const ScheduleEntry& e : entries_)
    if (Clashes(candidate, e)) return &e;
  return nullptr;
}

bool Timetable::RemoveByKey(const std::string& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // Only the first match is removed, so duplicated keys need one call each.
    if (strcasecmp(RowKey(*it).c_str(), key.c_str()) == 0) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::string RowText(const ScheduleEntry& entry, int column) {
  switch (column) {
    case 0: return FormatDate(entry.start);
    case 1: {
      std::tm t = Local(entry.start);
      return FormatClock(t.tm_hour, t.tm_min, t.tm_sec);
    }
    case 2: {
      // A time span: whole days are not shown.
      int32_t span = entry.duration;
      // A duration of 90061 s (one day, 1 h, 1 min, 1 s) shows as 01:01:01.
      int hours = static_cast<int>((span / 3600) % 24);
      return FormatClock(hours, (span / 60) % 60, span % 60);
    }
    case 3: {
      // An unknown kind gives an empty name, leaving only the switch suffixes.
      std::string text = KindName(entry.kind);
      if (entry.audio) text += "/A";
      if (entry.motion) text += "/M";
      if (entry.alarm) text += "/AL";
      if (entry.autoMail) text += "/SM";
      return text;
    }
    case 4: return entry.directory;
    default: return {};
  }
}

// Date and clock texts are joined with nothing between them, which is the form RemoveByKey
// compares without regard to case.
std::string RowKey(const ScheduleEntry& entry) { return RowText(entry, 0) + RowText(entry, 1); }

}  // namespace vigilorix::schedule

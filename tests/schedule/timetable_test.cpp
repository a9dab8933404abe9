/*
 * Tests the schedule timetable in five areas: the fixed 1048-byte record form of one entry,
 * loading and saving a timetable file, finding the entry due at a given second, checking a
 * candidate entry for clashes with those already held, and the row texts shown for an entry along
 * with removal by a row key. Every test pins the zone to UTC first, so times built with At land on
 * the same clock the timetable reads back. In the cases, kind 8 is a single run, 7 runs daily and
 * 1 to 5 run weekly on Monday to Friday, while kinds 9, -1 and 12 have no schedule.
 */
#include "schedule/timetable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/test_support.h"

namespace vigilorix::schedule {
namespace {

using test::TempDir;

class TimetableTest : public ::testing::Test {
 protected:
  // Sets TZ to UTC and reloads it with tzset, so any local-time conversion inside the timetable
  // agrees with the timegm-based At; without this the due and row-text cases would shift by the
  // machine's offset.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Converts a UTC calendar time to seconds since the epoch with timegm, narrowed to 32 bits to
// match the entry's int32_t fields; for example, At(2026, 12, 10, 10, 0) is the Thursday 10:00
// used as the base of the due cases.
int32_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int32_t>(timegm(&t));
}

// Builds a minimal entry with a default duration of 60 s and the directory "/cap/", which the
// layout test expects to find starting at byte 24.
ScheduleEntry Entry(int32_t kind, int32_t start, int32_t duration = 60) {
  ScheduleEntry e;
  e.kind = kind;
  e.start = start;
  e.duration = duration;
  e.directory = "/cap/";
  return e;
}

TEST_F(TimetableTest, RecordLayoutIsByteExactAndRoundTrips) {
  ScheduleEntry e = Entry(1, 0x01020304, 0x0A0B0C0D);
  e.qualityIndex = 2;
  e.sizeIndex = -1;
  e.audio = 1;
  e.alarm = 1;
  std::vector<uint8_t> r = e.ToRecord();
  ASSERT_EQ(r.size(), 1048u);
  // The start and duration fields are stored little-endian, so 0x01020304 appears as 4,3,2,1. The
  // quality index 2 and the size index -1 follow as 32-bit values. Bytes 16 to 23 hold the small
  // kind and flag fields, and the directory text begins at byte 24 with its terminating zero.
  const uint8_t head[] = {4,    3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 2, 0,   0,   0,   0xFF, 0xFF, 0xFF,
                          0xFF, 1, 0, 1, 0,    1,    0,    0,    0, '/', 'c', 'a', 'p',  '/',  0};
  EXPECT_EQ(0, std::memcmp(r.data(), head, sizeof head));
  for (size_t i = sizeof head; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;

  ScheduleEntry back = ScheduleEntry::FromRecord(r.data());
  EXPECT_EQ(back.ToRecord(), r);
}

TEST_F(TimetableTest, UnterminatedDirectoryIsReadAs1023Characters) {
  std::vector<uint8_t> r = Entry(8, 0).ToRecord();
  // Fills all 1024 directory bytes (24 + 1024 = 1048) with no terminator; FromRecord must stop at
  // 1023 characters rather than read past the record.
  std::memset(&r[24], 'd', 1024);
  EXPECT_EQ(ScheduleEntry::FromRecord(r.data()).directory, std::string(1023, 'd'));
}

TEST_F(TimetableTest, LoadsWholeRecordsOnlyAndSavesByteExact) {
  TempDir dir;
  // A missing file fails the load and leaves no entries, while an empty file loads successfully as
  // zero entries.
  Timetable missing(dir / "none.she");
  EXPECT_FALSE(missing.LoadTimetable());
  EXPECT_TRUE(missing.entries().empty());

  Timetable empty(dir / "empty.she");
  ASSERT_TRUE(test::WriteText(empty.path(), ""));
  EXPECT_TRUE(empty.LoadTimetable());
  EXPECT_TRUE(empty.entries().empty());

  std::vector<uint8_t> bytes = Entry(8, At(2026, 3, 1, 10, 0)).ToRecord();
  std::vector<uint8_t> second = Entry(7, At(2026, 3, 2, 11, 0), 3600).ToRecord();
  bytes.insert(bytes.end(), second.begin(), second.end());
  std::vector<uint8_t> file = bytes;
  // Appends 100 trailing bytes, fewer than one 1048-byte record; the load skips them, so they are
  // absent after saving, which is why the saved file must equal bytes rather than file.
  file.insert(file.end(), 100, 0x77);
  Timetable t(dir / "schedule.she");
  ASSERT_TRUE(test::WriteBytes(t.path(), file));
  ASSERT_TRUE(t.LoadTimetable());
  ASSERT_EQ(t.entries().size(), 2u);
  EXPECT_EQ(t.entries()[1].kind, 7);

  ASSERT_TRUE(t.SaveTimetable());
  EXPECT_EQ(test::ReadBytes(t.path()), bytes);
}

TEST_F(TimetableTest, DueEntries) {
  // The single-run cases show that a 60 s entry is due from 10:00:00 through 10:00:59 only. A
  // weekly entry is due in its start minute on its weekday, and only from its start date on; a
  // daily entry is due in its start minute on its start day or later.
  const int32_t thursday10 = At(2026, 12, 10, 10, 0);  // a Thursday
  struct Case {
    const char* what;
    ScheduleEntry entry;
    int32_t now;
    bool due;
  } cases[] = {
      {"once at its first second", Entry(8, thursday10), thursday10, true},
      {"once in its last second", Entry(8, thursday10), At(2026, 12, 10, 10, 0, 59), true},
      {"once a second early", Entry(8, thursday10), At(2026, 12, 10, 9, 59, 59), false},
      {"once a minute late", Entry(8, thursday10), At(2026, 12, 10, 10, 1), false},
      {"once on the next day", Entry(8, thursday10), At(2026, 12, 11, 10, 0), false},
      {"weekly MON on the next Monday", Entry(1, thursday10), At(2026, 12, 14, 10, 0, 30), true},
      {"weekly MON on a Thursday", Entry(1, thursday10), At(2026, 12, 17, 10, 0), false},
      {"weekly MON before its start date", Entry(1, thursday10), At(2026, 12, 7, 10, 0), false},
      {"daily from 15 Dec on 10 Jan", Entry(7, At(2026, 12, 15, 8, 30)), At(2027, 1, 10, 8, 30), true},
      {"daily the day before its start", Entry(7, At(2026, 12, 15, 8, 30)), At(2026, 12, 14, 8, 30), false},
      {"daily at another minute", Entry(7, At(2026, 12, 15, 8, 30)), At(2027, 1, 10, 8, 31), false},
      {"kind 9 never", Entry(9, thursday10), thursday10, false},
      {"kind -1 never", Entry(-1, thursday10), thursday10, false},
  };
  // Each case gets a fresh timetable holding only its own entry, so no other entry can be the one
  // found due.
  for (const Case& c : cases) {
    Timetable t;
    t.AddEntry(c.entry);
    EXPECT_EQ(t.FindDueEntry(c.now) != nullptr, c.due) << c.what;
  }
}

// A daily entry from January and a single entry on 1 June are both due at 1 June 10:00;
// FindDueEntry returns the one added first.
TEST_F(TimetableTest, FirstDueEntryWins) {
  Timetable t;
  ScheduleEntry a = Entry(7, At(2026, 1, 1, 10, 0));
  a.directory = "/first/";
  ScheduleEntry b = Entry(8, At(2026, 6, 1, 10, 0));
  t.AddEntry(a);
  t.AddEntry(b);
  const ScheduleEntry* due = t.FindDueEntry(At(2026, 6, 1, 10, 0));
  ASSERT_NE(due, nullptr);
  EXPECT_EQ(due->directory, "/first/");
}

TEST_F(TimetableTest, Clashes) {
  const int32_t day = At(2026, 12, 10, 0, 0);  // Thursday
  // Offsets from midnight of the Thursday; for example, at(9, 0) is day + 32400.
  auto at = [&](int hour, int minute) { return day + hour * 3600 + minute * 60; };
  struct Case {
    const char* what;
    ScheduleEntry candidate, existing;
    bool clash;
  } cases[] = {
      {"once 10:00 60 s vs once 10:01", Entry(8, at(10, 0)), Entry(8, at(10, 1)), true},
      {"once 10:00 60 s vs once 10:02", Entry(8, at(10, 0)), Entry(8, at(10, 2)), false},
      {"once vs once on another day", Entry(8, at(10, 0)), Entry(8, at(10, 0) + 86400), false},
      {"daily 23:30 1 h vs daily 00:10", Entry(7, at(23, 30), 3600), Entry(7, at(0, 10)), false},
      {"daily vs weekly same time", Entry(7, at(9, 0)), Entry(3, at(9, 0) + 5 * 86400), true},
      {"daily vs once later the same time", Entry(7, at(9, 0)), Entry(8, at(9, 0) + 86400), true},
      {"daily vs once earlier", Entry(7, at(9, 0) + 86400), Entry(8, at(9, 0)), false},
      {"once Thursday vs weekly THU", Entry(8, at(9, 0)), Entry(4, at(9, 0) - 7 * 86400), true},
      {"once Thursday vs weekly FRI", Entry(8, at(9, 0)), Entry(5, at(9, 0)), false},
      {"once vs daily", Entry(8, at(9, 0) + 40 * 86400), Entry(7, at(9, 0)), true},
      {"weekly vs once later, any weekday", Entry(1, at(9, 0)), Entry(8, at(9, 0) + 86400), true},
      {"weekly vs weekly same kind", Entry(2, at(9, 0)), Entry(2, at(9, 0) + 86400), true},
      {"weekly vs weekly other kind", Entry(2, at(9, 0)), Entry(3, at(9, 0)), false},
      {"weekly vs daily", Entry(2, at(9, 0)), Entry(7, at(9, 1)), true},
  };
  // A span that ends exactly at the other entry's start still clashes (10:00 for 60 s against
  // 10:01), while a one-minute gap does not. A daily hour starting 23:30 is not found to clash
  // with a daily entry at 00:10, and a single run before a daily entry's start date never clashes
  // with it.
  for (const Case& c : cases) {
    Timetable t;
    t.AddEntry(c.existing);
    EXPECT_EQ(t.ClashesWithTimetable(c.candidate), c.clash) << c.what;
  }
}

TEST_F(TimetableTest, RowTextsAndRemovingByKey) {
  // The duration is one day plus 3723 s, and RowText shows it as 01:02:03, dropping the whole day.
  // Column 3 names the kind, then appends /A for audio, /M for motion, /AL for alarm and /SM for
  // auto mail; kind 12 gives empty text.
  ScheduleEntry e = Entry(1, At(2001, 7, 6, 9, 5, 7), 86400 + 3723);
  e.audio = e.motion = 1;
  EXPECT_EQ(RowText(e, 0), "Jul/06/2001");
  EXPECT_EQ(RowText(e, 1), "09:05:07");
  EXPECT_EQ(RowText(e, 2), "01:02:03");
  EXPECT_EQ(RowText(e, 3), "MON/A/M");
  EXPECT_EQ(RowText(e, 4), "/cap/");
  ScheduleEntry all = Entry(8, 0);
  all.audio = all.motion = all.alarm = all.autoMail = 1;
  EXPECT_EQ(RowText(all, 3), "ONCE/A/M/AL/SM");
  EXPECT_EQ(RowText(Entry(12, 0), 3), "");

  Timetable t;
  t.AddEntry(Entry(8, At(2001, 7, 6, 9, 0)));
  t.AddEntry(e);
  // The key is the date text followed directly by the time text. A key one second off removes
  // nothing, while the match with "JUL" shows the month compares without regard to case.
  EXPECT_FALSE(t.RemoveByKey("Jul/06/200109:05:08"));
  EXPECT_TRUE(t.RemoveByKey("JUL/06/200109:05:07"));
  ASSERT_EQ(t.entries().size(), 1u);
  EXPECT_EQ(RowText(t.entries()[0], 1), "09:00:00");
}

}  // namespace
}  // namespace vigilorix::schedule

/*
 * Tests CScheduleDialog, which lists a schedule::Timetable and adds, deletes and saves its
 * entries, and CScheduleAddDialog, which turns its calendar, length and switch controls into one
 * candidate entry. The fixture pins the time zone to UTC and points the timetable at a file in a
 * per-process temporary folder. The dialogs get a clock that always reads Thursday() and settings
 * built by Settings(). Because OnAdd and the clash message block in their own modal loops, tests
 * queue zero-delay timers beforehand. These find the active modal widget and press its buttons, so
 * control comes back to the test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/test_support.h"
#include "dialogs/schedule_dialog.h"

namespace vigilorix::dialogs {
namespace {

namespace add_ids = schedule_add_ids;

// Thursday 10 December 2026, 14:37:25 local time.
std::time_t Thursday() { return test::LocalTime(2026, 12, 10, 14, 37, 25); }

// Chosen so the defaults map onto list entries: 352x240 is size entry 2 and 1280000 is quality
// entry 2. Audio on and alarm and auto-mail off show up unchanged in an added entry.
app::AppSettings Settings() {
  app::AppSettings s;
  s.directory = "/srv/captures/";
  s.audio = 1;
  s.motion = 1;
  s.alarm = 0;
  s.autoSend = 0;
  s.width = 352;
  s.height = 240;
  s.bitrate = 1280000;
  return s;
}

template <typename T>
T* Control(const CScheduleAddDialog& d, int id) {
  // Yields null when the control with that id is not a T.
  return qobject_cast<T*>(d.control(id));
}

// Clicks land only on laid-out widgets, so dialogs driven directly are shown first.
void ShowAndWait(QWidget& w) {
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Check boxes and radio buttons answer only on their box and label, which sit
// at the left of a stretched widget.
void Click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(6, w->width() / 2), w->height() / 2));
}

// Answers the next modal dialog from inside its event loop.
template <typename Dialog>
void WhenModal(std::function<void(Dialog&)> act) {
  // A zero-delay timer runs at the next turn of any event loop, including the one a modal dialog
  // opened right afterwards starts, so callers queue this before the blocking call. act is copied
  // into the lambda so it outlives this function, and a failed ASSERT only leaves the lambda.
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    act(*d);
  });
}

class ScheduleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pinning TZ to UTC makes local time the same on every machine, so the calendar fields the
    // dialog shows and the std::tm the tests read agree with Thursday().
    setenv("TZ", "UTC", 1);
    tzset();
    // The process id in the folder name keeps test binaries running side by side from sharing one
    // timetable file.
    dir_ = std::filesystem::temp_directory_path() / ("vigilorix-sched-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // OK saves to this path and a fresh Timetable can reread it; TearDown deletes the folder
    // together with the file.
    timetable_.SetPath((dir_ / "schedule.she").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CScheduleDialog MakeDialog() {
    // The settings lambda returns a copy of settings_ whenever it is called, and the clock always
    // answers Thursday(). Returning the prvalue builds the dialog directly in the caller.
    return CScheduleDialog(
        timetable_, [this] { return settings_; }, [] { return Thursday(); }, {});
  }

  // Opens Add from the Schedule dialog, lets `edit` change the Add dialog, then presses its Add.
  void AddThrough(CScheduleDialog& dialog, std::function<void(CScheduleAddDialog&)> edit) {
    // Queued first because OnAdd does not return until the Add dialog leaves its modal loop; the
    // timer then edits and submits the dialog from inside that loop.
    WhenModal<CScheduleAddDialog>([edit](CScheduleAddDialog& add) {
      edit(add);
      Click(add.control(add_ids::kAdd));
    });
    dialog.OnAdd();
  }

  std::filesystem::path dir_;
  schedule::Timetable timetable_;
  // Each test gets a fresh copy and may change it before building a dialog.
  app::AppSettings settings_ = Settings();
};

// The clock reads 14:37:25 and the entry starts 25 s earlier, at 14:37:00, so the seconds are
// dropped. The default length of 1 min 0 s gives 60.
TEST_F(ScheduleDialogTest, AddWithDefaultsIsOnceAtTheCurrentMinuteForOneMinute) {
  CScheduleDialog dialog(
      timetable_, [this] { return settings_; }, [] { return Thursday(); }, {});
  AddThrough(dialog, [](CScheduleAddDialog&) {});
  ASSERT_EQ(timetable_.entries().size(), 1u);
  const schedule::ScheduleEntry& e = timetable_.entries()[0];
  EXPECT_EQ(e.kind, schedule::kKindOnce);
  EXPECT_EQ(e.start, Thursday() - 25);
  EXPECT_EQ(e.duration, 60);
  EXPECT_EQ(e.directory, "/srv/captures/");
  EXPECT_EQ(e.audio, 1);
  EXPECT_EQ(e.motion, 1);
  EXPECT_EQ(e.alarm, 0);
  EXPECT_EQ(e.autoMail, 0);
  EXPECT_EQ(e.sizeIndex, 2);     // 352*240
  EXPECT_EQ(e.qualityIndex, 2);  // 1280000
  // 14:37:25 lies 25 s into that one-minute run, so the entry is due now, and its list row carries
  // the same text RowText gives.
  EXPECT_EQ(timetable_.FindDueEntry(Thursday()), &timetable_.entries()[0]);
  ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.list()->topLevelItem(0)->text(4).toStdString(), schedule::RowText(e, 4));
}

TEST_F(ScheduleDialogTest, OpeningShowsTheCurrentTimeAndOnceEnablesTheDate) {
  CScheduleAddDialog add(settings_, [] { return Thursday(); }, {});
  ShowAndWait(add);
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kYear)->currentText(), "2026");
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kMonth)->currentText(), "12");
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kDayOfMonth)->currentText(), "10");
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kWeekday)->currentText(), "THU");
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kMinute)->currentText(), "37");
  // The length lists pad their numbers with a leading space.
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kLengthMinutes)->currentText(), " 1");
  EXPECT_EQ(Control<QComboBox>(add, add_ids::kLengthSeconds)->currentText(), " 0");
  EXPECT_TRUE(Control<QRadioButton>(add, add_ids::kOnce)->isChecked());
  struct Case {
    int radio;
    bool date, weekday;
  };
  // Week enables only the weekday, Day disables both date and weekday, and Once enables only the
  // date. Ending on Once means each click changes the choice, and the hour stays usable
  // throughout.
  for (const Case& c :
       {Case{add_ids::kWeek, false, true}, Case{add_ids::kDay, false, false}, Case{add_ids::kOnce, true, false}}) {
    Click(add.control(c.radio));
    for (int id : {add_ids::kYear, add_ids::kMonth, add_ids::kDayOfMonth})
      EXPECT_EQ(add.control(id)->isEnabled(), c.date) << c.radio << " " << id;
    EXPECT_EQ(add.control(add_ids::kWeekday)->isEnabled(), c.weekday) << c.radio;
    EXPECT_TRUE(add.control(add_ids::kHour)->isEnabled());
  }
}

// Weekday row 1 is MON, and Week is stored as kind 1. The date column still formats like an entry
// starting at Thursday(), so a weekly entry keeps the day it was made on and does not move to a
// Monday.
TEST_F(ScheduleDialogTest, WeekMondayOnAThursdayShowsMondayWithThursdaysDate) {
  CScheduleDialog dialog = MakeDialog();
  AddThrough(dialog, [](CScheduleAddDialog& add) {
    Click(add.control(add_ids::kWeek));
    Control<QComboBox>(add, add_ids::kWeekday)->setCurrentIndex(1);
  });
  ASSERT_EQ(timetable_.entries().size(), 1u);
  EXPECT_EQ(timetable_.entries()[0].kind, 1);
  QTreeWidgetItem* row = dialog.list()->topLevelItem(0);
  EXPECT_TRUE(row->text(3).startsWith("MON")) << row->text(3).toStdString();
  // Only start is set, so RowText gives the date text for Thursday() in column 0.
  schedule::ScheduleEntry thursday;
  thursday.start = static_cast<int32_t>(Thursday());
  EXPECT_EQ(row->text(0).toStdString(), schedule::RowText(thursday, 0));
}

// Starting from motion 0, ticking auto-mail ticks Motion too, and unticking Motion clears and
// disables auto-mail. Ticking Motion again re-enables auto-mail without ticking it.
TEST_F(ScheduleDialogTest, MotionAndAutoMailFollowEachOther) {
  settings_.motion = 0;
  CScheduleAddDialog add(settings_, [] { return Thursday(); }, {});
  ShowAndWait(add);
  auto* motion = Control<QCheckBox>(add, add_ids::kMotion);
  auto* mail = Control<QCheckBox>(add, add_ids::kAutoMail);
  Click(mail);
  EXPECT_TRUE(mail->isChecked());
  EXPECT_TRUE(motion->isChecked());
  Click(motion);
  EXPECT_FALSE(motion->isChecked());
  EXPECT_FALSE(mail->isChecked());
  EXPECT_FALSE(mail->isEnabled());
  Click(motion);
  EXPECT_TRUE(mail->isEnabled());
  Click(mail);
  Click(add.control(add_ids::kAdd));
  // candidate() holds the entry built when Add was pressed, here with both switches on.
  EXPECT_EQ(add.candidate().motion, 1);
  EXPECT_EQ(add.candidate().autoMail, 1);
}

// In December the second year row is 2027. Month row 3 is April and day row 30 is 31, which rolls
// over to 1 May, read back as tm_year 127 (2027 - 1900) and zero-based tm_mon 4. The clock's 14:37
// is kept with seconds 0. Length rows 23, 58 and 59 give 23*3600 + 59*60 + 59 = 86399.
TEST_F(ScheduleDialogTest, SecondYearLineInDecemberStartsNextYearAndLengthAddsUp) {
  CScheduleAddDialog add(settings_, [] { return Thursday(); }, {});
  ShowAndWait(add);
  auto* year = Control<QComboBox>(add, add_ids::kYear);
  EXPECT_EQ(year->itemText(1), "2027");
  year->setCurrentIndex(1);
  Control<QComboBox>(add, add_ids::kMonth)->setCurrentIndex(3);        // April
  Control<QComboBox>(add, add_ids::kDayOfMonth)->setCurrentIndex(30);  // 31 April rolls to 1 May
  Control<QComboBox>(add, add_ids::kLengthHours)->setCurrentIndex(23);
  Control<QComboBox>(add, add_ids::kLengthMinutes)->setCurrentIndex(58);  // 59
  Control<QComboBox>(add, add_ids::kLengthSeconds)->setCurrentIndex(59);
  Click(add.control(add_ids::kAdd));
  std::time_t start = add.candidate().start;
  std::tm tm{};
  localtime_r(&start, &tm);
  EXPECT_EQ(tm.tm_year, 127);
  EXPECT_EQ(tm.tm_mon, 4);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_hour, 14);
  EXPECT_EQ(tm.tm_min, 37);
  EXPECT_EQ(tm.tm_sec, 0);
  EXPECT_EQ(add.candidate().duration, 86399);
}

// The browse callback receives the settings directory as its start and returns the chosen folder,
// or nothing when cancelled. A cancel sets the edit back to the settings directory, not to the
// folder chosen the time before.
TEST_F(ScheduleDialogTest, BrowseTakesTheChosenFolderAndCancelFallsBackToTheSetting) {
  std::optional<std::string> answer = "/tmp/elsewhere/";
  std::string startedAt;
  CScheduleAddDialog add(
      settings_, [] { return Thursday(); },
      [&](const std::string& start) {
        startedAt = start;
        return answer;
      });
  ShowAndWait(add);
  auto* edit = Control<QLineEdit>(add, add_ids::kDirectory);
  Click(add.control(add_ids::kBrowse));
  EXPECT_EQ(startedAt, "/srv/captures/");
  EXPECT_EQ(edit->text(), "/tmp/elsewhere/");
  answer.reset();
  Click(add.control(add_ids::kBrowse));
  EXPECT_EQ(edit->text(), "/srv/captures/");
}

// The second Add with the same defaults clashes with the first. The outer timer runs inside the
// Add dialog's loop and queues the message-box handler before clicking Add, because the clash
// message blocks that click in its own modal loop. The inner timer reads the text and presses Ok.
TEST_F(ScheduleDialogTest, ClashShowsTheMessageAndAddsNothing) {
  CScheduleDialog dialog = MakeDialog();
  AddThrough(dialog, [](CScheduleAddDialog&) {});
  QString shown;
  QTimer::singleShot(0, [&shown] {
    WhenModal<QMessageBox>([&shown](QMessageBox& box) {
      shown = box.text();
      box.button(QMessageBox::Ok)->click();
    });
    auto* add = qobject_cast<CScheduleAddDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(add, nullptr);
    Click(add->control(add_ids::kAdd));
  });
  dialog.OnAdd();
  EXPECT_EQ(shown, "There is the same schedule");
  // Nothing was added: one entry and one row remain.
  EXPECT_EQ(timetable_.entries().size(), 1u);
  EXPECT_EQ(dialog.list()->topLevelItemCount(), 1);
}

// Four one-minute entries an hour apart, from 14:37 to 17:37. Rows 0, 1 and 3 are selected, so one
// Delete must remove all three and leave the 16:37 entry.
TEST_F(ScheduleDialogTest, DeletesEverySelectedRowAtOnce) {
  for (int i = 0; i < 4; ++i) {
    schedule::ScheduleEntry e;
    e.start = static_cast<int32_t>(Thursday() - 25 + i * 3600);
    e.duration = 60;
    timetable_.AddEntry(e);
  }
  const int32_t kept = timetable_.entries()[2].start;
  CScheduleDialog dialog = MakeDialog();
  ShowAndWait(dialog);
  ASSERT_EQ(dialog.list()->topLevelItemCount(), 4);
  for (int i : {0, 1, 3}) dialog.list()->topLevelItem(i)->setSelected(true);
  Click(dialog.control(schedule_ids::kDelete));
  ASSERT_EQ(timetable_.entries().size(), 1u);
  EXPECT_EQ(timetable_.entries()[0].start, kept);
  ASSERT_EQ(dialog.list()->topLevelItemCount(), 1);
  EXPECT_EQ(dialog.list()->topLevelItem(0)->text(1).toStdString(), schedule::RowText(timetable_.entries()[0], 1));

  // Delete all empties both the timetable and the list.
  Click(dialog.control(schedule_ids::kDeleteAll));
  EXPECT_TRUE(timetable_.entries().empty());
  EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
}

TEST_F(ScheduleDialogTest, OkSavesTheFileAndCancelPutsBackTheOpeningEntries) {
  {
    // The block destroys this dialog before a new Timetable rereads the file that OK wrote,
    // showing that the single Once entry was saved.
    CScheduleDialog dialog = MakeDialog();
    ShowAndWait(dialog);
    AddThrough(dialog, [](CScheduleAddDialog&) {});
    Click(dialog.control(schedule_ids::kOk));
    EXPECT_TRUE(dialog.saved());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  schedule::Timetable reread(timetable_.path());
  ASSERT_TRUE(reread.LoadTimetable());
  ASSERT_EQ(reread.entries().size(), 1u);
  EXPECT_EQ(reread.entries()[0].start, timetable_.entries()[0].start);

  // Every way out that is not OK counts as Cancel.
  const std::pair<const char*, std::function<void(CScheduleDialog&)>> ways[] = {
      {"Cancel", [](CScheduleDialog& d) { Click(d.control(schedule_ids::kCancel)); }},
      {"Escape", [](CScheduleDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"window closed", [](CScheduleDialog& d) { d.close(); }},
  };
  // Each round deletes everything, adds a Day entry and leaves without OK. The timetable must be
  // back to the saved Once entry, which also gives the next round the same starting point.
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    CScheduleDialog dialog = MakeDialog();
    ShowAndWait(dialog);
    Click(dialog.control(schedule_ids::kDeleteAll));
    AddThrough(dialog, [](CScheduleAddDialog& add) { Click(add.control(add_ids::kDay)); });
    leave(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(timetable_.entries().size(), 1u);
    EXPECT_EQ(timetable_.entries()[0].kind, schedule::kKindOnce);
  }
}

}  // namespace
}  // namespace vigilorix::dialogs

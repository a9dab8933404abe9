// A timetable entry made in the Schedule dialogs, the way a user makes it,
// runs by itself on the wired engine: the real test-scene camera, recording
// session and encoders, with manual timers kept in step with real time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <filesystem>
#include <functional>

#include "dialogs/schedule_add_dialog.h"
#include "dialogs/schedule_dialog.h"
#include "support/engine_fixture.h"

namespace vigilorix::dialogs {
namespace {

using control::ControllerEvent;
namespace add_ids = schedule_add_ids;

// Local 10:00:57 on a fixed day: the entry's minute comes three seconds later.
std::time_t TenOClockSoon() { return test::LocalTime(2026, 12, 14, 10, 0, 57); }

template <typename T>
T* WaitForModal(int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) return w;
    QTest::qWait(10);
  }
  return nullptr;
}

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

TEST(ScheduledRecordingTest, AOnceEntryAddedInTheDialogRecordsByItselfForItsLength) {
  if (!test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  test::EngineFixture f;
  f.timers.SetWallClock(TenOClockSoon());
  ASSERT_TRUE(f.Start());
  control::SurveillanceController& controller = f.engine().controller();

  // Add, the start minute one step on (10:01), Motion detection off so the
  // run records from its first second, Add; then OK.
  bool added = false;
  CScheduleDialog dialog(
      controller.timetable(), [&f] { return f.engine().Settings(); }, [&f] { return f.timers.Now(); }, nullptr);
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] {
      auto* add = WaitForModal<CScheduleAddDialog>();
      if (!add) return;
      auto* minute = static_cast<QComboBox*>(add->control(add_ids::kMinute));
      QTest::keyClick(minute, Qt::Key_Down);
      if (static_cast<QCheckBox*>(add->control(add_ids::kMotion))->isChecked()) Click(add->control(add_ids::kMotion));
      Click(add->control(add_ids::kAdd));
      added = true;
    });
    Click(dialog.control(schedule_ids::kAdd));
    Click(dialog.control(schedule_ids::kOk));
  });
  dialog.exec();
  ASSERT_TRUE(added) << "the Add dialog did not open";
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(controller.timetable().entries().size(), 1u);
  const schedule::ScheduleEntry entry = controller.timetable().entries()[0];
  EXPECT_EQ(entry.kind, schedule::kKindOnce);
  EXPECT_EQ(entry.start, TenOClockSoon() + 3);
  EXPECT_EQ(entry.duration, 60);
  EXPECT_EQ(entry.motion, 0);
  // OK wrote it to the file the engine loads at the next start.
  EXPECT_EQ(std::filesystem::file_size(controller.timetable().path()), 1048u);

  f.Run(2500);  // 10:00:59: its minute has not come
  EXPECT_EQ(f.view.Count(ControllerEvent::kArmed), 0);
  EXPECT_EQ(f.view.Count(ControllerEvent::kRecordingStarted), 0);

  // Polled every 2 s: the run starts by 10:01:02 and lasts 60 s.
  f.Run(70000);
  f.Shutdown();
  EXPECT_EQ(f.view.Count(ControllerEvent::kArmed), 1);
  EXPECT_EQ(f.view.Count(ControllerEvent::kDisarmed), 1);
  EXPECT_EQ(f.view.Count(ControllerEvent::kRecordingFailed), 0);
  const std::vector<std::string> started = f.view.Details(ControllerEvent::kRecordingStarted);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(f.view.Details(ControllerEvent::kRecordingStopped), started);
  double total = 0;
  for (const std::string& file : started) {
    SCOPED_TRACE(file);
    EXPECT_EQ(file.rfind(entry.directory, 0), 0u);
    EXPECT_EQ(test::DecodeErrors(file), "");
    EXPECT_EQ(test::StreamCodecs(file).rfind("mpeg1video\n", 0), 0u);
    total += test::DurationSeconds(file);
  }
  EXPECT_GT(total, 55.0);
  EXPECT_LT(total, 64.0);
}

}  // namespace
}  // namespace vigilorix::dialogs

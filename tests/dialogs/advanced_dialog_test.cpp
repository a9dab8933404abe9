/*
 * Tests CAdvancedDialog and the Advanced button of COptionDialog through their widgets. The dialog
 * reads and writes settings only through a WithSettings callback, which the fixture counts and
 * applies to settings_, so a test can see when and how often the dialog commits. The motion mask
 * is 48 hex digits, four per row of a 12x16 block grid, with the first digit's top bit standing
 * for the top-left block. A click toggles a block, a drag paints, and an unreadable mask shows
 * every block watched.
 */
#include "dialogs/advanced_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <vector>

#include "dialogs/option_dialog.h"

namespace vigilorix::dialogs {
namespace {

class AdvancedDialogTest : public ::testing::Test {
 protected:
  AdvancedDialogTest() {
    settings_.preRecordSeconds = 3;
    settings_.timeStamp = 0;
    settings_.keepFreeMiB = 0;
    // Every call is counted, so the OK test can require all four values to be stored in a single
    // call.
    withSettings_ = [this](const std::function<void(app::AppSettings&)>& fn) {
      ++settingsCalls_;
      fn(settings_);
    };
  }

  std::unique_ptr<CAdvancedDialog> Open() {
    // One flat colour makes watched and shaded blocks easy to tell apart in the grab below.
    QImage still(320, 240, QImage::Format_RGB32);
    still.fill(QColor(90, 120, 150));
    auto d = std::make_unique<CAdvancedDialog>(withSettings_, still);
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    return d;
  }

  app::AppSettings settings_;
  CAdvancedDialog::WithSettings withSettings_;
  int settingsCalls_ = 0;
};

// The centre of a block as the editor lays it out, so clicks land inside it at any widget size.
QPoint Centre(const CMotionZoneEditor& zone, int row, int column) { return zone.BlockRect(row, column).center(); }

TEST_F(AdvancedDialogTest, ClickingAndDraggingOverBlocksGivesTheMask) {
  using Action = std::function<void(CMotionZoneEditor&)>;
  auto click = [](int row, int column) -> Action {
    return [=](CMotionZoneEditor& z) { QTest::mouseClick(&z, Qt::LeftButton, {}, Centre(z, row, column)); };
  };
  // Presses on the first block, passes over the others, lets go on the last.
  auto drag = [](int row, int from, int to) -> Action {
    return [=](CMotionZoneEditor& z) {
      QTest::mousePress(&z, Qt::LeftButton, {}, Centre(z, row, from));
      for (int column = from + 1; column <= to; ++column) QTest::mouseMove(&z, Centre(z, row, column));
      QTest::mouseRelease(&z, Qt::LeftButton, {}, Centre(z, row, to));
    };
  };
  // Every digit F means all 192 blocks are watched.
  const std::string all(48, 'F');
  // Worked example: dragging row 1 from column 4 to 9 clears bits 4 to 9 of that row's 16, so its
  // digits go from FFFF to F03F. A drag that starts on an unwatched block first toggles it on,
  // then paints the rest on.
  struct Case {
    const char* what;
    std::string start;
    std::vector<Action> actions;
    std::string expected;
  } cases[] = {
      {"top left", all, {click(0, 0)}, "7FFF" + all.substr(4)},
      {"bottom right", all, {click(11, 15)}, all.substr(4) + "FFFE"},
      {"a click twice is undone", all, {click(5, 7), click(5, 7)}, all},
      {"a row dragged", all, {drag(2, 0, 15)}, all.substr(0, 8) + "0000" + all.substr(12)},
      {"part of a row",
       all,
       {drag(1, 4, 9)},
       "FFFF"
       "F03F" +
           all.substr(8)},
      {"a drag paints what the first block became",
       "0000"
       "F000" +
           all.substr(8),
       {drag(0, 0, 3)},
       "F000"
       "F000" +
           all.substr(8)},
      {"an invalid stored mask shows every block watched", "not a mask", {click(0, 15)}, "FFFE" + all.substr(4)},
  };
  for (const Case& c : cases) {
    settings_.motionMask = c.start;
    auto d = Open();
    // The actions act on the editor inside the dialog; OK then commits the resulting mask to
    // settings_.
    for (const Action& a : c.actions) a(*d->zone());
    EXPECT_EQ(d->zone()->Mask(), c.expected) << c.what;
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    EXPECT_EQ(settings_.motionMask, c.expected) << c.what;
  }
}

TEST_F(AdvancedDialogTest, OkStoresAllFourAndCancelNothing) {
  for (bool ok : {true, false}) {
    settings_ = app::AppSettings{};
    settings_.preRecordSeconds = 3;
    auto d = Open();
    EXPECT_EQ(d->preRecord()->value(), 3);
    EXPECT_FALSE(d->timeStamp()->isChecked());
    EXPECT_EQ(d->keepFree()->value(), 0);
    // At 0 the keep-free box shows "Off" instead of a number.
    EXPECT_EQ(d->keepFree()->text(), "Off");
    d->preRecord()->setValue(12);  // beyond the setting's range: held at 10
    d->timeStamp()->click();
    d->keepFree()->setValue(500);
    // None clears every block, and the click then turns block (0,0) back on, giving 8000 followed
    // by zeros.
    QTest::mouseClick(d->noneButton(), Qt::LeftButton);
    QTest::mouseClick(d->zone(), Qt::LeftButton, {}, Centre(*d->zone(), 0, 0));
    settingsCalls_ = 0;
    QTest::mouseClick(ok ? d->okButton() : d->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), ok ? QDialog::Accepted : QDialog::Rejected);
    if (ok) {
      EXPECT_EQ(settingsCalls_, 1) << "all four in one step under the lock";
      EXPECT_EQ(settings_.preRecordSeconds, 10u);
      EXPECT_EQ(settings_.timeStamp, 1u);
      EXPECT_EQ(settings_.keepFreeMiB, 500u);
      EXPECT_EQ(settings_.motionMask, "8000" + std::string(44, '0'));
    } else {
      // Cancel makes no WithSettings call, so every value, including the default kAllBlocksMask,
      // stays as it was.
      EXPECT_EQ(settingsCalls_, 0);
      EXPECT_EQ(settings_.preRecordSeconds, 3u);
      EXPECT_EQ(settings_.timeStamp, 0u);
      EXPECT_EQ(settings_.keepFreeMiB, 0u);
      EXPECT_EQ(settings_.motionMask, app::kAllBlocksMask);
    }
  }
}

TEST_F(AdvancedDialogTest, AllWatchesEveryBlockAndUnwatchedOnesAreShaded) {
  settings_.motionMask = std::string(48, '0');
  auto d = Open();
  CMotionZoneEditor& zone = *d->zone();
  QTest::mouseClick(&zone, Qt::LeftButton, {}, Centre(zone, 4, 4));
  const QImage shown = zone.grab().toImage();
  // The still is one colour: a watched block shows it, a shaded one is darker.
  const QColor watched = shown.pixelColor(Centre(zone, 4, 4));
  const QColor shaded = shown.pixelColor(Centre(zone, 4, 5));
  EXPECT_EQ(watched, QColor(90, 120, 150));
  // A shaded block must be under half the brightness of a watched one.
  EXPECT_LT(shaded.value(), watched.value() / 2);
  QTest::mouseClick(d->allButton(), Qt::LeftButton);
  EXPECT_EQ(zone.Mask(), app::kAllBlocksMask);
}

// The button sits in space the Option dialog had free: every other control
// keeps its place, and it opens the Advanced dialog's hook.
TEST(OptionDialogAdvancedTest, ButtonMovesNothingAndOpensTheHook) {
  app::AppSettings settings;
  int opened = 0;
  OptionDialogHooks hooks;
  hooks.withSettings = [&settings](const std::function<void(app::AppSettings&)>& fn) { fn(settings); };
  hooks.advanced = [&opened] { ++opened; };
  // The two dialogs differ only in the hidden Advanced button; equal sizes and equal geometry for
  // each listed control show the button took no one's space.
  COptionDialog with(hooks), without(hooks);
  without.control(option_ids::kAdvanced)->hide();
  for (COptionDialog* d : {&with, &without}) {
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  }
  EXPECT_EQ(with.size(), without.size());
  const int ids[] = {1027, 1021, 1019, 1070, 1028, 1025, 1095, 1097, 1026, 1029, 1030, 1031, 1067, 1066, 1068, 1, 2};
  for (int id : ids) EXPECT_EQ(with.control(id)->geometry(), without.control(id)->geometry()) << id;
  auto* advanced = qobject_cast<QPushButton*>(with.control(option_ids::kAdvanced));
  ASSERT_NE(advanced, nullptr);
  EXPECT_EQ(advanced->text(), "Advanced...");
  QTest::mouseClick(advanced, Qt::LeftButton);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace vigilorix::dialogs

/*
 * Drives COptionDialog through its hook table with real Qt input. The fixture keeps one
 * app::AppSettings that the withSettings hook hands to the dialog, fakes a three-slot driver list,
 * and logs every size change the dialog asks for, refusing them when acceptSize_ is false. Each
 * test opens a shown dialog, finds controls by their option_ids, then clicks OK or leaves another
 * way and checks what reached settings_. Switch check boxes write settings_ at once. The driver,
 * size, quality and delay choices are checked only after OK, and every exit other than OK puts the
 * switches and directory back.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <utility>
#include <vector>

#include "dialogs/option_dialog.h"

namespace vigilorix::dialogs {
namespace {

namespace ids = option_ids;

// Aims at most 6 px in from the left edge, halfway down, so the press lands on a check box's box
// or label and not on the empty stretched part; a null widget fails the test here instead of
// crashing.
void Click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(6, w->width() / 2), w->height() / 2));
}

class OptionDialogTest : public ::testing::Test {
 protected:
  OptionDialogTest() {
    // 320x240 differs from size entry 0 (176x144), so choosing entry 0 raises a size request,
    // while entry 2 (352x240) is a different size again.
    settings_.width = 320;
    settings_.height = 240;
    // Shows as slider position 115 with the label "1150000", since the label is the position times
    // 10000.
    settings_.bitrate = 1150000;
    settings_.driver = 1;
    settings_.audio = 0;
    settings_.motion = 1;
    settings_.alarm = 1;
    settings_.autoSend = 1;
    // Kept at 5 so a test can check that OK leaves an untouched delay alone.
    settings_.delayTime = 5;
    settings_.directory = "/srv/captures/";
    // The dialog's callback runs on the fixture's own settings_, so every read and write it makes
    // is visible to the test straight away.
    hooks_.withSettings = [this](const std::function<void(app::AppSettings&)>& fn) { fn(settings_); };
    // Slot 1 has an empty name and gets no list row, so driver 2 sits in row 1. The version is
    // appended right after the name, giving "USB camera 1.0", and any index above 2 answers false.
    hooks_.describeDriver = [](int index, std::string* name, std::string* version) {
      const char* names[] = {"Test scene", "", "USB camera"};
      if (index > 2) return false;
      *name = names[index];
      *version = index == 2 ? " 1.0" : "";
      return true;
    };
    // Each request is logged before acceptance is decided, so refused sizes are counted too; only
    // accepted ones overwrite settings_.
    hooks_.changeSize = [this](int w, int h) {
      sizeRequests_.emplace_back(w, h);
      if (!acceptSize_) return false;
      settings_.width = static_cast<uint32_t>(w);
      settings_.height = static_cast<uint32_t>(h);
      return true;
    };
  }

  // Waiting for exposure gives the widgets their laid-out geometry before any click. A timeout is
  // only a non-fatal failure, and the dialog is still returned.
  std::unique_ptr<COptionDialog> Open() {
    auto d = std::make_unique<COptionDialog>(hooks_);
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    return d;
  }

  app::AppSettings settings_;
  OptionDialogHooks hooks_;
  // Holds (width, height) pairs in request order. The fixture never clears it, so a test that
  // opens several dialogs clears it itself.
  std::vector<std::pair<int, int>> sizeRequests_;
  bool acceptSize_ = true;
};

template <typename T>
T* Get(const COptionDialog& d, int id) {
  // qobject_cast yields null when the control with that id is not a T, so a wrong type shows up as
  // a null pointer.
  return qobject_cast<T*>(d.control(id));
}

// Driver 2 is current in row 1 because the empty slot is skipped. Picking row 0 and pressing OK
// stores driver 0 and leaves delayTime at 5.
TEST_F(OptionDialogTest, DriverListSkipsEmptyTextsAndOkStoresTheChosenIndex) {
  settings_.driver = 2;
  auto d = Open();
  auto* list = Get<QComboBox>(*d, ids::kDriver);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(1), "USB camera 1.0");
  EXPECT_EQ(list->currentIndex(), 1);
  list->setCurrentIndex(0);
  Click(d->control(ids::kOk));
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(settings_.driver, 0u);
  EXPECT_EQ(settings_.delayTime, 5u);
}

// 640x480 matches no size entry, so the list opens with no selection (-1). OK with nothing chosen
// sends no request and keeps the size.
TEST_F(OptionDialogTest, SizeOutsideTheListSelectsNothingAndOkLeavesIt) {
  settings_.width = 640;
  settings_.height = 480;
  auto d = Open();
  EXPECT_EQ(Get<QComboBox>(*d, ids::kSize)->currentIndex(), -1);
  Click(d->control(ids::kOk));
  EXPECT_TRUE(sizeRequests_.empty());
  EXPECT_EQ(settings_.width, 640u);
  EXPECT_EQ(settings_.height, 480u);
}

// Case one picks entry 2, which is the current 352x240, and nothing is asked. Case two picks entry
// 0 from 320x240, and one request follows. The log is cleared each round, so afterwards it holds
// only case two's 176x144.
TEST_F(OptionDialogTest, OnlyADifferentWidthAsksForANewSize) {
  struct Case {
    uint32_t width, height;
    int choice;
    bool asked;
  };
  for (const Case& c : {Case{352, 240, 2, false}, Case{320, 240, 0, true}}) {
    sizeRequests_.clear();
    settings_.width = c.width;
    settings_.height = c.height;
    auto d = Open();
    Get<QComboBox>(*d, ids::kSize)->setCurrentIndex(c.choice);
    Click(d->control(ids::kOk));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(!sizeRequests_.empty(), c.asked) << c.width;
  }
  ASSERT_EQ(sizeRequests_.size(), 1u);
  EXPECT_EQ(sizeRequests_[0], std::make_pair(176, 144));
}

// With the request refused, the zero-delay timer fires inside the message box's modal loop that OK
// starts, records its text and dismisses it. The dialog then stays open, and neither quality 100
// nor the new size reaches settings_.
TEST_F(OptionDialogTest, RefusedSizeShowsTheMessageAndAppliesNothing) {
  acceptSize_ = false;
  auto d = Open();
  Get<QComboBox>(*d, ids::kSize)->setCurrentIndex(2);
  Get<QSlider>(*d, ids::kQuality)->setValue(100);
  QString shown;
  QTimer::singleShot(0, [&shown] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  Click(d->control(ids::kOk));
  EXPECT_EQ(shown, "Fail to change Videosize");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(settings_.bitrate, 1150000u);
  EXPECT_EQ(settings_.width, 320u);
}

// Position 115 shows 1150000 and 87 shows 870000. Delay row 58 stores 59, one more than the row.
TEST_F(OptionDialogTest, TrackbarAtTheLowEndGivesItsBitrate) {
  auto d = Open();
  auto* slider = Get<QSlider>(*d, ids::kQuality);
  EXPECT_EQ(slider->value(), 115);
  EXPECT_EQ(Get<QLabel>(*d, ids::kQualityLabel)->text(), "1150000");
  slider->setValue(87);
  EXPECT_EQ(Get<QLabel>(*d, ids::kQualityLabel)->text(), "870000");
  EXPECT_EQ(settings_.bitrate, 1150000u);  // applied by OK only
  Get<QComboBox>(*d, ids::kDelay)->setCurrentIndex(58);
  Click(d->control(ids::kOk));
  EXPECT_EQ(settings_.bitrate, 870000u);
  EXPECT_EQ(settings_.delayTime, 59u);
}

// Unticking Motion writes motion 0 at once and greys out the auto-mail box, the delay list and the
// Mail button. The box stays ticked and autoSend stays 1.
TEST_F(OptionDialogTest, MotionAndAutoMailSwitchesApplyAtOnce) {
  auto d = Open();
  auto* motion = Get<QCheckBox>(*d, ids::kMotion);
  auto* mail = Get<QCheckBox>(*d, ids::kAutoMail);
  EXPECT_TRUE(d->control(ids::kMail)->isEnabled());
  Click(motion);
  EXPECT_EQ(settings_.motion, 0u);
  EXPECT_FALSE(mail->isEnabled());
  EXPECT_TRUE(mail->isChecked());
  EXPECT_EQ(settings_.autoSend, 1u);
  EXPECT_FALSE(d->control(ids::kDelay)->isEnabled());
  EXPECT_FALSE(d->control(ids::kMail)->isEnabled());

  // Ticking auto-mail while Motion is off writes autoSend 1 and switches Motion back on, which
  // re-enables the delay list and the Mail button.
  settings_.autoSend = 0;
  mail->setChecked(false);
  mail->setEnabled(true);  // as on a dialog opened with Motion off but mail reachable
  Click(mail);
  EXPECT_EQ(settings_.autoSend, 1u);
  EXPECT_EQ(settings_.motion, 1u);
  EXPECT_TRUE(motion->isChecked());
  EXPECT_TRUE(d->control(ids::kDelay)->isEnabled());
  EXPECT_TRUE(d->control(ids::kMail)->isEnabled());
}

// The hooks write settings_ directly. After each exit, the switches and directory are back at
// their opening values and the slider's 90 never reaches bitrate, while the server set through
// Mail options remains.
TEST_F(OptionDialogTest, CancelRestoresSwitchesAndDirectoryButKeepsMailOptions) {
  hooks_.chooseDirectory = [this] { settings_.directory = "/tmp/other/"; };
  hooks_.mailOptions = [this] { settings_.smtpServer = "mail.example.org"; };
  settings_.bitrate = 1280000;
  // Every way out that is not OK counts as Cancel.
  const std::pair<const char*, std::function<void(COptionDialog&)>> ways[] = {
      {"Cancel", [](COptionDialog& d) { Click(d.control(ids::kCancel)); }},
      {"Escape", [](COptionDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"window closed", [](COptionDialog& d) { d.close(); }},
  };
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    // Cleared each round so the final check proves this round's Mail click set it; the previous
    // exit already restored everything else.
    settings_.smtpServer.clear();
    auto d = Open();
    Click(d->control(ids::kAudio));
    Click(d->control(ids::kAlarm));
    Click(d->control(ids::kMotion));
    Click(d->control(ids::kBrowse));
    EXPECT_EQ(Get<QLineEdit>(*d, ids::kDirectory)->text(), "/tmp/other/");
    // Motion is ticked again so that the Mail button is enabled for the next click.
    Click(d->control(ids::kMotion));
    Click(d->control(ids::kMail));
    EXPECT_EQ(settings_.audio, 1u);
    EXPECT_EQ(settings_.alarm, 0u);
    Get<QSlider>(*d, ids::kQuality)->setValue(90);
    leave(*d);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(settings_.audio, 0u);
    EXPECT_EQ(settings_.alarm, 1u);
    EXPECT_EQ(settings_.motion, 1u);
    EXPECT_EQ(settings_.autoSend, 1u);
    EXPECT_EQ(settings_.directory, "/srv/captures/");
    EXPECT_EQ(settings_.bitrate, 1280000u);
    EXPECT_EQ(settings_.smtpServer, "mail.example.org");
  }
}

}  // namespace
}  // namespace vigilorix::dialogs

// The video source dialog over the real V4L2 driver, against a simulated
// webcam behind libv4lconvert: what it shows, what it sends, what Cancel and
// Default put back, and a value the camera refuses. Then the road from the
// capture session, with the stream running, and the drivers without settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "dialogs/video_source_dialog.h"
#include "platform/capture_drivers.h"
#include "support/camera/converting_device.h"
#include "support/camera/sim_camera.h"
#include "support/camera/sim_microphone.h"
#include "support/test_support.h"

namespace vigilorix::dialogs {
namespace {

using test::SimCamera;
using test::SimControl;

class VideoSourceDialogTest : public ::testing::Test {
 protected:
  explicit VideoSourceDialogTest(test::SimCameraProfile profile = test::CameraWithEveryControlKind())
      : noSound_(dir_.path().string()), camera_(std::move(profile)), libv4l_(camera_.ops()) {
    driver_ = platform::MakeV4l2Driver(camera_.path(), libv4l_.ops(), camera_.ops());
  }
  void SetUp() override { ASSERT_TRUE(driver_->Connect()) << driver_->lastError(); }

  std::unique_ptr<CVideoSourceDialog> Open() {
    auto d = std::make_unique<CVideoSourceDialog>(*driver_);
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    return d;
  }

  const SimControl& Control(uint32_t id) const {
    for (const SimControl& c : camera_.profile().controls)
      if (c.id == id) return c;
    throw std::runtime_error("no such control");
  }

  test::TempDir dir_;
  test::NoSoundDevice noSound_;
  SimCamera camera_;
  test::ConvertingDevice libv4l_;
  std::unique_ptr<capture::CaptureDriver> driver_;
};

template <typename T>
T* Editor(const CVideoSourceDialog& d, uint32_t id) {
  return qobject_cast<T*>(d.editor(id));
}

void Click(QAbstractButton* b) {
  ASSERT_NE(b, nullptr);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(6, b->width() / 2), b->height() / 2));
}

// A menu entry chosen the way a user does: the keyboard on the closed list.
void Choose(QComboBox* list, const QString& text) {
  ASSERT_NE(list, nullptr);
  const int want = list->findText(text);
  ASSERT_GE(want, 0) << text.toStdString();
  while (list->currentIndex() < want) QTest::keyClick(list, Qt::Key_Down);
  while (list->currentIndex() > want) QTest::keyClick(list, Qt::Key_Up);
}

TEST_F(VideoSourceDialogTest, ShowsEachOfTheCamerasControlsWithItsKindRangeAndValue) {
  auto d = Open();
  for (const SimControl& c : camera_.profile().controls) {
    SCOPED_TRACE(c.name);
    QWidget* editor = d->editor(c.id);
    ASSERT_NE(editor, nullptr);
    // The row's name is the camera's own.
    bool named = false;
    for (QLabel* label : d->findChildren<QLabel*>())
      named = named || (label->buddy() == editor && label->text() == c.name);
    EXPECT_TRUE(named);
    switch (c.type) {
      case V4L2_CTRL_TYPE_INTEGER: {
        auto* slider = qobject_cast<QSlider*>(editor);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), c.minimum);
        EXPECT_EQ(slider->maximum(), c.maximum);
        EXPECT_EQ(slider->value(), c.defaultValue);
        EXPECT_EQ(d->valueLabel(c.id)->text(), QString::number(c.defaultValue));
        break;
      }
      case V4L2_CTRL_TYPE_BOOLEAN: {
        auto* check = qobject_cast<QCheckBox*>(editor);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->isChecked(), c.defaultValue != 0);
        break;
      }
      case V4L2_CTRL_TYPE_MENU: {
        auto* list = qobject_cast<QComboBox*>(editor);
        ASSERT_NE(list, nullptr);
        QStringList want;
        for (const char* item : c.menu)
          if (item) want << item;
        QStringList got;
        for (int i = 0; i < list->count(); ++i) got << list->itemText(i);
        EXPECT_EQ(got, want);
        EXPECT_EQ(list->currentData().toInt(), c.defaultValue);
        break;
      }
    }
    // White balance temperature is ruled by the automatic white balance, on at power-on.
    EXPECT_EQ(editor->isEnabled(), c.id != V4L2_CID_WHITE_BALANCE_TEMPERATURE);
  }
}

TEST_F(VideoSourceDialogTest, EachChangeReachesTheCameraAtOnceAndOkKeepsIt) {
  auto d = Open();
  auto* brightness = Editor<QSlider>(*d, V4L2_CID_BRIGHTNESS);
  brightness->setFocus();
  QTest::keyClick(brightness, Qt::Key_End);
  EXPECT_EQ(camera_.control(V4L2_CID_BRIGHTNESS), 255);
  EXPECT_EQ(d->valueLabel(V4L2_CID_BRIGHTNESS)->text(), "255");
  QTest::keyClick(brightness, Qt::Key_Left);
  EXPECT_EQ(camera_.control(V4L2_CID_BRIGHTNESS), 254);

  // Switching the automatic white balance off hands the temperature to the user.
  auto* temperature = Editor<QSlider>(*d, V4L2_CID_WHITE_BALANCE_TEMPERATURE);
  Click(Editor<QCheckBox>(*d, V4L2_CID_AUTO_WHITE_BALANCE));
  EXPECT_EQ(camera_.control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
  EXPECT_TRUE(temperature->isEnabled());
  temperature->setValue(3000);
  EXPECT_EQ(camera_.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 3000);

  // A menu that skips values sends the value of the entry, not its place.
  Choose(Editor<QComboBox>(*d, V4L2_CID_EXPOSURE_AUTO), "Manual Mode");
  EXPECT_EQ(camera_.control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
  Choose(Editor<QComboBox>(*d, V4L2_CID_POWER_LINE_FREQUENCY), "60 Hz");
  EXPECT_EQ(camera_.control(V4L2_CID_POWER_LINE_FREQUENCY), V4L2_CID_POWER_LINE_FREQUENCY_60HZ);

  Click(d->okButton());
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(camera_.control(V4L2_CID_BRIGHTNESS), 254);
  EXPECT_EQ(camera_.control(V4L2_CID_AUTO_WHITE_BALANCE), 0);
  EXPECT_EQ(camera_.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 3000);
  EXPECT_EQ(camera_.control(V4L2_CID_EXPOSURE_AUTO), V4L2_EXPOSURE_MANUAL);
}

// The values a user had set before, none of them the camera's default.
const std::pair<uint32_t, int32_t> kUserValues[] = {
    {V4L2_CID_BRIGHTNESS, 90},
    {V4L2_CID_CONTRAST, 50},
    {V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5200},
    {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_POWER_LINE_FREQUENCY_DISABLED},
    {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
};

TEST_F(VideoSourceDialogTest, DefaultSetsEveryControlToTheCamerasDefaultAndCancelPutsBackWhatItOpenedWith) {
  for (auto [id, value] : kUserValues) ASSERT_TRUE(driver_->SetControl(id, value)) << driver_->lastError();
  auto d = Open();
  EXPECT_EQ(Editor<QSlider>(*d, V4L2_CID_BRIGHTNESS)->value(), 90);
  EXPECT_TRUE(Editor<QSlider>(*d, V4L2_CID_WHITE_BALANCE_TEMPERATURE)->isEnabled());

  Click(d->defaultButton());
  for (const SimControl& c : camera_.profile().controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(camera_.control(c.id), c.defaultValue);
  }
  EXPECT_EQ(Editor<QSlider>(*d, V4L2_CID_BRIGHTNESS)->value(), 128);
  EXPECT_EQ(Editor<QComboBox>(*d, V4L2_CID_EXPOSURE_AUTO)->currentText(), "Aperture Priority Mode");
  EXPECT_FALSE(Editor<QSlider>(*d, V4L2_CID_WHITE_BALANCE_TEMPERATURE)->isEnabled());
  EXPECT_EQ(d->status()->text(), "");

  Editor<QSlider>(*d, V4L2_CID_SHARPNESS)->setValue(6);
  Click(d->cancelButton());
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_FALSE(d->isVisible());
  for (auto [id, value] : kUserValues) EXPECT_EQ(camera_.control(id), value) << std::hex << id;
  EXPECT_EQ(camera_.control(V4L2_CID_SHARPNESS), Control(V4L2_CID_SHARPNESS).defaultValue);
}

TEST_F(VideoSourceDialogTest, ARefusedValueIsReportedInWordsAndTheCamerasValueComesBack) {
  auto d = Open();
  camera_.RefuseControl(V4L2_CID_CONTRAST, EBUSY);
  auto* contrast = Editor<QSlider>(*d, V4L2_CID_CONTRAST);
  contrast->setFocus();
  // Several refusals in a row (a drag): one line says so, no message box.
  for (int i = 0; i < 5; ++i) QTest::keyClick(contrast, Qt::Key_PageUp);
  EXPECT_EQ(camera_.control(V4L2_CID_CONTRAST), 32);
  EXPECT_EQ(contrast->value(), 32);
  EXPECT_EQ(d->valueLabel(V4L2_CID_CONTRAST)->text(), "32");
  const QString status = d->status()->text();
  EXPECT_TRUE(status.startsWith("Contrast stays at 32")) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromLocal8Bit(std::strerror(EBUSY)))) << status.toStdString();
  EXPECT_TRUE(d->status()->isVisible());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);

  // A value it takes clears the report.
  Editor<QSlider>(*d, V4L2_CID_BRIGHTNESS)->setValue(100);
  EXPECT_EQ(d->status()->text(), "");

  // A value Cancel cannot put back keeps the dialog open and says so; OK then leaves it.
  camera_.RefuseControl(V4L2_CID_CONTRAST, 0);
  contrast->setValue(60);
  camera_.RefuseControl(V4L2_CID_CONTRAST, EIO);
  Click(d->cancelButton());
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->status()->text().contains("Contrast")) << d->status()->text().toStdString();
  EXPECT_EQ(camera_.control(V4L2_CID_BRIGHTNESS), 128);  // the rest is back
  EXPECT_EQ(camera_.control(V4L2_CID_CONTRAST), 60);
  Click(d->okButton());
  EXPECT_EQ(d->result(), QDialog::Accepted);
}

// The window's side of the capture session: the dialog, as the main window opens it.
class DialogHost : public capture::CaptureHost {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool ShowVideoSourceDialog(capture::CaptureDriver& driver) override {
    CVideoSourceDialog dialog(driver);
    QTimer::singleShot(0, &dialog, [&] {
      if (whileOpen) whileOpen(dialog);
      dialog.accept();
    });
    dialog.exec();
    ++opened;
    return true;
  }
  std::function<void(CVideoSourceDialog&)> whileOpen;
  std::vector<std::string> messages;
  int opened = 0;
};

TEST_F(VideoSourceDialogTest, FromTheSessionTheCameraStreamsWhileItsSettingsChange) {
  platform::CaptureDriverListOptions options;
  options.device = libv4l_.ops();
  options.probe = camera_.ops();
  platform::LinuxCaptureDriverList drivers(options);
  driver_.reset();  // the session opens the camera itself
  capture::SurveillanceState state;
  capture::FramePipeline pipeline(state);
  capture::CaptureSession session(state, drivers);
  DialogHost host;
  session.SetHost(&host);
  session.SetFrameSink(&pipeline);
  ASSERT_TRUE(session.SetUpCapture(0)) << session.lastError();
  ASSERT_EQ(session.QueryStreaming(), capture::CapIdle);  // as the Option dialog leaves it

  uint64_t framesWhileOpen = 0;
  host.whileOpen = [&](CVideoSourceDialog& dialog) {
    const uint64_t before = camera_.framesDelivered();
    Editor<QSlider>(dialog, V4L2_CID_BRIGHTNESS)->setValue(40);
    (void)QTest::qWaitFor([&] { return camera_.framesDelivered() >= before + 3; }, 20000);
    Editor<QSlider>(dialog, V4L2_CID_BRIGHTNESS)->setValue(220);
    framesWhileOpen = camera_.framesDelivered() - before;
  };
  EXPECT_EQ(session.ShowVideoSourceDialog(), capture::CapOk);
  EXPECT_EQ(host.opened, 1);
  EXPECT_GE(framesWhileOpen, 3u);
  EXPECT_EQ(camera_.control(V4L2_CID_BRIGHTNESS), 220);
  EXPECT_EQ(session.QueryStreaming(), capture::CapIdle);
  EXPECT_TRUE(host.messages.empty());
}

// Drivers without settings of their own: the test scene, and a camera with
// no controls; both answer with the message and open nothing.
class NoSettingsTest : public VideoSourceDialogTest {
 protected:
  NoSettingsTest() : VideoSourceDialogTest(test::Rgb24OddWidthCamera()) {}
};

TEST_F(NoSettingsTest, DriversWithoutSettingsGetTheMessage) {
  platform::CaptureDriverListOptions options;
  options.device = libv4l_.ops();
  options.probe = camera_.ops();
  platform::LinuxCaptureDriverList drivers(options);
  driver_.reset();
  for (int index : {0, 1}) {  // the camera, then the test scene after it
    std::string name, version;
    ASSERT_TRUE(drivers.GetDriverDescription(index, &name, &version));
    SCOPED_TRACE(name);
    capture::SurveillanceState state;
    capture::CaptureSession session(state, drivers);
    DialogHost host;
    session.SetHost(&host);
    ASSERT_TRUE(session.SetUpCapture(index)) << session.lastError();
    EXPECT_EQ(session.ShowVideoSourceDialog(), capture::CapUnsupported);
    EXPECT_EQ(host.opened, 0);
    EXPECT_EQ(host.messages, std::vector<std::string>{capture::kNoVideoSourceDialogText});
  }
}

}  // namespace
}  // namespace vigilorix::dialogs

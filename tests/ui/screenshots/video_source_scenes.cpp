// The video source dialog over the V4L2 driver and a simulated webcam with
// every kind of control: as it opens, with the automatic white balance
// switched off, and after the camera refused a value.
#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <cerrno>

#include "dialogs/video_source_dialog.h"
#include "platform/capture_v4l2.h"
#include "scenes.h"
#include "support/camera/converting_device.h"
#include "support/camera/sim_camera.h"

namespace vigilorix::ui::screenshots {
namespace {

const RegisterScene kVideoSource("video-source", [](Shooter& shoot) {
  test::SimCamera camera(test::CameraWithEveryControlKind());
  test::ConvertingDevice libv4l(camera.ops());
  auto driver = platform::MakeV4l2Driver(camera.path(), libv4l.ops(), camera.ops());
  if (!driver->Connect()) return;
  dialogs::CVideoSourceDialog dialog(*driver);
  if (!shoot.Show(&dialog, QPoint(120, 80))) return;
  shoot.Shot(QStringLiteral("controls"), &dialog, 10);

  if (auto* automatic = qobject_cast<QCheckBox*>(dialog.editor(V4L2_CID_AUTO_WHITE_BALANCE))) automatic->click();
  if (auto* temperature = qobject_cast<QSlider*>(dialog.editor(V4L2_CID_WHITE_BALANCE_TEMPERATURE)))
    temperature->setValue(3500);
  shoot.Shot(QStringLiteral("manual-white-balance"), &dialog, 10);

  camera.RefuseControl(V4L2_CID_CONTRAST, EBUSY);
  if (auto* contrast = qobject_cast<QSlider*>(dialog.editor(V4L2_CID_CONTRAST))) contrast->setValue(80);
  shoot.Shot(QStringLiteral("refused"), &dialog, 10);
});

}  // namespace
}  // namespace vigilorix::ui::screenshots

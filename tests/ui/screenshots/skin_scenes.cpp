// Scenes for the skin's widgets: the main window's controls on its
// background, the exit confirmation, digit displays and icon buttons.
#include <QPainter>
#include <QTest>

#include "scenes.h"
#include "ui/digit_display.h"
#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui/skin_button.h"
#include "ui/skin_popup.h"
#include "ui/skin_region.h"

namespace vigilorix::ui::screenshots {
namespace {

// One button of the main window: its name (also used as tooltip and shot prefix), its rect on the
// sheet and the picture resource ids for each state, with 0 where kControls gives none.
struct Control {
  const char* name;
  QRect at;
  int normal, mask, hover, pressed, disabled;
};

// The main window's buttons, where the control table puts them.
const Control kControls[] = {
    {"rec", {67, 88, 22, 23}, res::kRecNormal, res::kRoundButtonMask, res::kRecHover, res::kRecPressed, 0},
    {"stop", {67, 114, 22, 23}, res::kStopNormal, res::kRoundButtonMask, res::kStopHover, res::kStopPressed, 0},
    {"sched", {67, 141, 22, 23}, res::kSchedNormal, res::kRoundButtonMask, res::kSchedHover, res::kSchedPressed, 0},
    {"option", {67, 170, 22, 23}, res::kOptionNormal, res::kRoundButtonMask, res::kOptionHover, res::kOptionPressed, 0},
    {"file", {67, 198, 22, 23}, res::kFileNormal, res::kRoundButtonMask, res::kFileHover, res::kFilePressed, 0},
    {"home", {129, 4, 219, 32}, res::kHomeNormal, 0, res::kHomeHover, res::kHomePressed, 0},
    {"help", {408, 12, 13, 18}, res::kHelpNormal, 0, res::kHelpHover, 0, 0},
    {"hide", {423, 12, 14, 18}, res::kHideNormal, 0, res::kHideHover, 0, 0},
    {"exit", {435, 12, 18, 18}, res::kExitNormal, 0, res::kExitHover, 0, 0},
    {"down",
     {282, 69, 24, 24},
     res::kSensitivityDownNormal,
     0,
     res::kSensitivityStepHover,
     res::kSensitivityStepHover,
     0},
    {"up", {382, 69, 24, 24}, res::kSensitivityUpNormal, 0, res::kSensitivityUpHover, res::kSensitivityUpHover, 0},
    {"view", {530, 73, 40, 21}, res::kViewNormal, 0, res::kViewHover, res::kViewPressed, 0},
    {"mail", {569, 73, 41, 21}, res::kMailNormal, 0, res::kMailHover, res::kMailPressed, 0},
    {"play", {530, 342, 39, 21}, res::kPlayNormal, 0, res::kPlayHover, res::kPlayPressed, 0},
    {"del", {569, 342, 41, 21}, res::kDeleteNormal, 0, res::kDeleteHover, res::kDeletePressed, 0},
};

// The main window's skin without its logic: background, outline, every
// button, the strips and the clock.
class SkinSheet : public QWidget {
 public:
  // The buttons are created in kControls order, so buttons[i] belongs to kControls[i]; the
  // per-button loop in kMainSkin takes its shot names from that pairing.
  SkinSheet() : QWidget(nullptr, Qt::FramelessWindowHint) {
    resize(653, 409);
    for (const Control& c : kControls) {
      auto* b = new CSkinButton(this);
      b->setGeometry(c.at);
      b->SetPictures(c.normal, c.mask, c.hover, c.pressed, c.disabled);
      b->setToolTip(QString::fromUtf8(c.name));
      buttons.push_back(b);
    }
    // A single strip picture; SetSensitivity chooses which part of it shows by setting the
    // vertical source offset.
    bar = new CSkinButton(this);
    bar->setGeometry(303, 57, 80, 16);
    bar->SetPictures(res::kSensitivityStrip);
    motion = new CSkinButton(this);
    motion->setGeometry(313, 73, 62, 19);
    // The motion indicator's disabled picture is kMotionSeen, so the scenes show motion by
    // disabling it.
    motion->SetPictures(res::kMotionQuiet, 0, 0, 0, res::kMotionSeen);
    lamp = new CSkinButton(this);
    lamp->setGeometry(96, 54, 43, 43);
    lamp->SetPictures(res::kLampStrip);
    // Three two-digit displays, left to right, become clock[0], clock[1] and clock[2], which
    // SetTime fills with hours, minutes and seconds.
    for (int x : {169, 206, 243}) {
      auto* d = new CDigitDisplay(this);
      d->move(x, 68);
      d->SetBitmap(res::kDigitStrip, 2);
      d->SetLeadingZeros(true, false);
      clock.push_back(d);
    }
  }
  // kMainSkin calls this before Show; the later "open" shots apply a different region resource
  // over it.
  void Setup(int backgroundRatio) {
    background_ = LoadJpegBitmap(res::kMainBackground, backgroundRatio);
    ApplyRegionResource(this, res::kRegionClosed, false);
  }
  // Offset y is s*18+18: s=0 gives 18, s=3 gives 72, s=5 gives 108.
  void SetSensitivity(int s) { bar->SetSourceOffset(0, s * 18 + 18); }
  void SetTime(int h, int m, int s) {
    clock[0]->SetValue(h, true);
    clock[1]->SetValue(m, true);
    clock[2]->SetValue(s, true);
  }

  std::vector<CSkinButton*> buttons;
  CSkinButton* bar = nullptr;
  CSkinButton* motion = nullptr;
  CSkinButton* lamp = nullptr;
  std::vector<CDigitDisplay*> clock;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
  }

 private:
  QPixmap background_;
};

// Moves the pointer two pixels inside the bottom-right corner; on the 653x409 sheet that is
// (651,407), which lies outside every rect in kControls.
void Away(QWidget* window) { QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2)); }

const RegisterScene kMainSkin("main", [](Shooter& shoot) {
  SkinSheet sheet;
  sheet.Setup(2);
  sheet.SetSensitivity(3);
  sheet.SetTime(7, 5, 9);
  // A window that never shows or activates gets no shots.
  if (!shoot.Show(&sheet, QPoint(60, 60))) return;
  shoot.Shot(QStringLiteral("closed-idle"), &sheet);
  ApplyRegionResource(&sheet, res::kRegionOpen, true);
  shoot.Shot(QStringLiteral("open-idle"), &sheet);
  // The lamp strip is read in 43-pixel steps: offsets 0, 43 and 86 are the idle, armed and
  // recording pictures, as the lamp loop below names them.
  sheet.lamp->SetSourceOffset(0, 43);
  shoot.Shot(QStringLiteral("open-armed"), &sheet);
  sheet.lamp->SetSourceOffset(0, 86);
  // Disabling shows the kMotionSeen picture; it is enabled again at the next step so that later
  // shots start from the quiet state.
  sheet.motion->setEnabled(false);
  sheet.SetTime(23, 59, 58);
  shoot.Shot(QStringLiteral("open-recording-motion"), &sheet);
  sheet.lamp->SetSourceOffset(0, 0);
  sheet.motion->setEnabled(true);
  // Six shots of the strip alone with 30 pixels around it, sensitivity-0 to sensitivity-5;
  // sensitivity then goes back to 3 for the button shots.
  for (int s = 0; s <= 5; ++s) {
    sheet.SetSensitivity(s);
    shoot.Shot(QStringLiteral("sensitivity-%1").arg(s), sheet.bar, 30);
  }
  sheet.SetSensitivity(3);
  // Every button in each of its states, with some of the background around it.
  for (size_t i = 0; i < sheet.buttons.size(); ++i) {
    // The index pairs each button with its kControls entry, as built in the constructor.
    CSkinButton* b = sheet.buttons[i];
    const QString name = QString::fromUtf8(kControls[i].name);
    const QPoint centre(b->width() / 2, b->height() / 2);
    // The pointer is moved away first, so the normal shot is not left hovered from the previous
    // button's press.
    Away(&sheet);
    shoot.Shot(name + QStringLiteral("-normal"), b, 6);
    QTest::mouseMove(b, centre);
    shoot.Shot(name + QStringLiteral("-hover"), b, 6);
    QTest::mousePress(b, Qt::LeftButton, {}, centre);
    shoot.Shot(name + QStringLiteral("-pressed"), b, 6);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-50, -50));  // released off the button: no command
    // Each button is enabled again after its disabled shot, so the next buttons and the lamp shots
    // see an enabled sheet.
    b->setEnabled(false);
    shoot.Shot(name + QStringLiteral("-disabled"), b, 6);
    b->setEnabled(true);
  }
  for (auto [offset, state] : {std::pair{0, "idle"}, std::pair{43, "armed"}, std::pair{86, "recording"}}) {
    sheet.lamp->SetSourceOffset(0, offset);
    shoot.Shot(QStringLiteral("lamp-") + QLatin1String(state), sheet.lamp, 6);
  }
  // The indicator was enabled again after the recording shot, so this shows the quiet picture.
  shoot.Shot(QStringLiteral("motion-quiet"), sheet.motion, 6);
  sheet.motion->setEnabled(false);
  shoot.Shot(QStringLiteral("motion-seen"), sheet.motion, 6);
  sheet.SetTime(12, 0, 5);
  shoot.Shot(QStringLiteral("clock"), sheet.clock[0], 10);
});

// Shoots the exit confirmation as a whole, with 10 pixels around it, for OK and Cancel each
// hovered and pressed; the press is released off the button and the pointer moved away before the
// next button.
const RegisterScene kExitConfirmation("exit-confirmation", [](Shooter& shoot) {
  CSkinPopupDialog dialog(ExitConfirmationLayout());
  if (!shoot.Show(&dialog, QPoint(200, 200))) return;
  shoot.Shot(QStringLiteral("normal"), &dialog, 10);
  for (auto [button, name] : {std::pair{dialog.okButton(), "ok"}, std::pair{dialog.cancelButton(), "cancel"}}) {
    const QPoint centre(button->width() / 2, button->height() / 2);
    QTest::mouseMove(button, centre);
    shoot.Shot(QLatin1String(name) + QStringLiteral("-hover"), &dialog, 10);
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    shoot.Shot(QLatin1String(name) + QStringLiteral("-pressed"), &dialog, 10);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-50, -50));
    Away(&dialog);
  }
});

// One display on a dark panel, shot with each case's digit count, leading-zero setting and value
// in turn.
const RegisterScene kDigits("digit-display", [](Shooter& shoot) {
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  panel.resize(260, 60);
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Window, QColor(7, 17, 21));
  panel.setPalette(pal);
  panel.setAutoFillBackground(true);
  auto* d = new CDigitDisplay(&panel);
  d->move(10, 10);
  d->SetBitmap(res::kDigitStrip, 2);
  if (!shoot.Show(&panel, QPoint(100, 400))) return;
  struct Case {
    const char* name;
    int value, count;
    bool zeros;
  };
  for (const Case& c :
       {Case{"07-leading-zeros", 7, 2, true}, Case{"7-blank", 7, 2, false}, Case{"minus-5", -5, 2, true},
        Case{"every-glyph", 1234567890, 10, false}, Case{"minus-42-in-4", -42, 4, true}}) {
    // Count and leading zeros are set before the value, so SetValue lays the number out under the
    // new settings.
    d->SetDigitCount(c.count);
    d->SetLeadingZeros(c.zeros, false);
    d->SetValue(c.value, true);
    shoot.Shot(QLatin1String(c.name), d, 4);
  }
});

// A dialog-coloured panel with the configuration dialogs' icon buttons.
const RegisterScene kIconButtons("icon-buttons", [](Shooter& shoot) {
  // Six flat buttons from specs plus a raised default one go through outside, inside and pressed
  // shots; a disabled button is shot once.
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  panel.resize(420, 150);
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Window, QColor(220, 220, 220));
  panel.setPalette(pal);
  panel.setAutoFillBackground(true);
  const QColor face(220, 220, 220);
  struct Spec {
    const char* name;
    const char* text;
    int in, out;
    CHoverIconButton::Alignment align;
    QRect at;
  };
  const Spec specs[] = {
      {"ok", "OK", res::kIconOk, res::kIconIdle, CHoverIconButton::kIconLeft, {10, 10, 90, 28}},
      {"cancel", "Cancel", res::kIconCancel, res::kIconIdle, CHoverIconButton::kIconLeft, {110, 10, 90, 28}},
      {"directory", "", res::kIconFolderIn, res::kIconFolderOut, CHoverIconButton::kIconLeft, {210, 10, 30, 28}},
      {"video-source",
       "Video source",
       res::kIconVideoSource,
       res::kIconVideoSource,
       CHoverIconButton::kIconLeft,
       {250, 10, 120, 28}},
      {"mail-top", "Mail", res::kIconMail, res::kIconMail, CHoverIconButton::kIconTop, {10, 50, 70, 48}},
      {"add-right", "&Add", res::kIconOk, res::kIconIdle, CHoverIconButton::kIconRight, {90, 60, 90, 28}},
  };
  // Pairs of shot name and button for the state loop below.
  std::vector<std::pair<QString, CHoverIconButton*>> buttons;
  for (const Spec& s : specs) {
    auto* b = new CHoverIconButton(QString::fromUtf8(s.text), &panel);
    b->setGeometry(s.at);
    b->SetIcons(s.in, s.out);
    b->SetColours(face, face, {}, {});
    b->SetAlignment(s.align);
    buttons.emplace_back(QString::fromUtf8(s.name), b);
  }
  // Made outside specs because it alone is not flat and is the dialog default.
  auto* raised = new CHoverIconButton(QStringLiteral("Set"), &panel);
  raised->setGeometry(190, 60, 90, 28);
  raised->SetIcons(res::kIconOk, res::kIconIdle);
  raised->SetFlat(false);
  raised->setDefault(true);
  buttons.emplace_back(QStringLiteral("set-raised-default"), raised);
  // Not added to buttons, so it gets only the single delete-disabled shot.
  auto* disabled = new CHoverIconButton(QStringLiteral("Delete"), &panel);
  disabled->setGeometry(290, 60, 90, 28);
  disabled->SetIcons(res::kIconCancel, res::kIconIdle);
  disabled->setEnabled(false);
  if (!shoot.Show(&panel, QPoint(100, 500))) return;
  shoot.Shot(QStringLiteral("all-outside"), &panel);
  shoot.Shot(QStringLiteral("delete-disabled"), disabled, 4);
  // For each button: pointer away, then over its centre, then pressed; the release is off the
  // button, as in the other scenes.
  for (auto& [name, b] : buttons) {
    const QPoint centre(b->width() / 2, b->height() / 2);
    Away(&panel);
    shoot.Shot(name + QStringLiteral("-outside"), b, 4);
    QTest::mouseMove(b, centre);
    shoot.Shot(name + QStringLiteral("-inside"), b, 4);
    QTest::mousePress(b, Qt::LeftButton, {}, centre);
    shoot.Shot(name + QStringLiteral("-pressed"), b, 4);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-50, -50));
  }
  // The pointer is left off every button when the scene ends.
  Away(&panel);
});

const RegisterScene kIcons("icons", [](Shooter& shoot) {
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  panel.resize(560, 270);
  QPalette pal = panel.palette();
  pal.setColor(QPalette::Window, QColor(236, 238, 241));
  panel.setPalette(pal);
  panel.setAutoFillBackground(true);
  // A local widget that paints the icons itself on each paint event: the application icon at seven
  // sizes along the top row, and each dialog icon at 20 and 40 pixels along a lower row.
  struct Painter : QWidget {
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      int x = 8;
      for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        p.drawPixmap(x, 8, LoadIconResource(res::kIconApp).pixmap(QSize(size, size), TargetPixelRatio(p)));
        // Each icon is followed by 8 pixels of space, so x runs 8, 32, 64, 104 and so on.
        x += size + 8;
      }
      x = 8;
      for (int id : {res::kIconOk, res::kIconCancel, res::kIconIdle, res::kIconFolderOut, res::kIconFolderIn,
                     res::kIconVideoSource, res::kIconMail}) {
        p.drawPixmap(x, 200, LoadIconResource(id).pixmap(QSize(20, 20), TargetPixelRatio(p)));
        // The 40-pixel copy sits 28 pixels right of the 20-pixel one and 10 pixels higher; each
        // pair takes 76 pixels across.
        p.drawPixmap(x + 28, 190, LoadIconResource(id).pixmap(QSize(40, 40), TargetPixelRatio(p)));
        x += 76;
      }
    }
  };
  auto* icons = new Painter(&panel);
  // The painter covers the whole panel; the panel owns it as its parent.
  icons->setGeometry(panel.rect());
  if (!shoot.Show(&panel, QPoint(50, 50))) return;
  shoot.Shot(QStringLiteral("all"), &panel);
});

}  // namespace
}  // namespace vigilorix::ui::screenshots

/*
 * Builds the "Option" dialog on top of OptionDialogHooks: every read and write of the live
 * settings goes through withSettings, and the chooser, mail, video source and advanced dialogs
 * open only through hooks. The constructor saves the settings in opening_, and after that each
 * check box writes its value the moment it is clicked. OnOk asks changeSize for a new width and
 * then writes bitrate, delay and driver; reject restores the switches, delay and directory from
 * opening_. UpdateEnabled keeps the delay and mail controls tied to Motion detection.
 */
#include "dialogs/option_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"

namespace vigilorix::dialogs {

namespace ids = option_ids;
namespace res = ui::res;

namespace {

struct Size {
  int width, height;
};
// The list offers the first three; index 3 is kept for stored indexes.
constexpr Size kSizes[] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}};

// Creates a hover button with its pointer-in and pointer-out icons; callers add any tooltip
// themselves.
ui::CHoverIconButton* IconButton(const QString& text, int in, int out, QWidget* parent) {
  auto* b = new ui::CHoverIconButton(text, parent);
  b->SetIcons(in, out);
  return b;
}

}  // namespace

COptionDialog::COptionDialog(OptionDialogHooks hooks, QWidget* parent) : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle("Option");
  setModal(true);
  // This snapshot is taken before any control can write, so it is the state that Cancel returns
  // to.
  opening_ = Read();

  drivers_ = new QComboBox(this);
  // Driver indexes 0 to 9 are probed, and an index whose hook fails or gives empty text is
  // skipped. Each entry keeps its index as item data, so if driver 1 is missing, driver 2 still
  // maps to 2. The name is cut to 80 characters and the version to 20, and the two are joined with
  // no separator.
  for (int index = 0; index < 10 && hooks_.describeDriver; ++index) {
    std::string name, version;
    if (!hooks_.describeDriver(index, &name, &version)) continue;
    const std::string text = name.substr(0, 80) + version.substr(0, 20);
    if (text.empty()) continue;
    drivers_->addItem(QString::fromStdString(text), index);
  }
  // If the stored driver is not in the list, no item is current, and OnOk then writes no driver.
  drivers_->setCurrentIndex(drivers_->findData(static_cast<int>(opening_.driver)));

  directory_ = new QLineEdit(QString::fromStdString(opening_.directory), this);
  directory_->setReadOnly(true);
  directory_->setMinimumWidth(directory_->fontMetrics().averageCharWidth() * 48);  // room for a typical path
  auto* browse = IconButton({}, res::kIconFolderIn, res::kIconFolderOut, this);
  browse->SetTooltipText(ui::LoadStringResource(res::kStrChangeDirectory));
  auto* mail = IconButton("Mail", res::kIconMail, res::kIconMail, this);
  mail->SetTooltipText(ui::LoadStringResource(res::kStrSetMailOption));
  auto* source = IconButton("Video source", res::kIconVideoSource, res::kIconVideoSource, this);
  source->SetTooltipText(ui::LoadStringResource(res::kStrVideoSource));
  auto* ok = IconButton("OK", res::kIconOk, res::kIconIdle, this);
  auto* cancel = IconButton("Cancel", res::kIconCancel, res::kIconIdle, this);

  size_ = new QComboBox(this);
  for (const char* s : {"176*144", "320*240", "352*288"}) size_->addItem(s);
  size_->setCurrentIndex(-1);
  // Only an exact width and height match selects an entry; any other size, such as 640x480, leaves
  // the list empty and OnOk asks for no size change.
  for (int i = 0; i < 3; ++i)
    if (kSizes[i].width == static_cast<int>(opening_.width) && kSizes[i].height == static_cast<int>(opening_.height))
      size_->setCurrentIndex(i);

  quality_ = new QSlider(Qt::Horizontal, this);
  // Slider positions are the bitrate in units of 10000 bits/s, so 1150000 sits at 115. The label
  // shows the exact stored value until the slider moves. For example, 1234567 sits at 123 and is
  // labelled 1234567, yet OK writes 1230000.
  quality_->setRange(87, 165);
  quality_->setTickPosition(QSlider::TicksBelow);
  quality_->setTickInterval(25);  // QSlider only spaces marks evenly: these fall near 115 and 140
  quality_->setValue(static_cast<int>(opening_.bitrate / 10000));
  qualityLabel_ = new QLabel(QString::asprintf("%u", opening_.bitrate), this);

  audio_ = new QCheckBox("Capture audio", this);
  motion_ = new QCheckBox("Motion detection", this);
  alarm_ = new QCheckBox("Alarm", this);
  autoMail_ = new QCheckBox("Auto send mail", this);
  audio_->setChecked(opening_.audio != 0);
  motion_->setChecked(opening_.motion != 0);
  alarm_->setChecked(opening_.alarm != 0);
  autoMail_->setChecked(opening_.autoSend != 0);

  auto* delayText = new QLabel("Start motion detection after", this);
  delay_ = new QComboBox(this);
  for (int s = 1; s <= 59; ++s) delay_->addItem(s < 10 ? QString(" %1").arg(s) : QString::number(s));
  // The delay list holds 1 to 59 seconds at indexes 0 to 58, so the index is the delay minus 1.
  delay_->setCurrentIndex(static_cast<int>(opening_.delayTime) - 1);
  auto* delayUnit = new QLabel("Second", this);

  controls_ = {{ids::kDriver, drivers_},     {ids::kDirectory, directory_},
               {ids::kBrowse, browse},       {ids::kMail, mail},
               {ids::kVideoSource, source},  {ids::kSize, size_},
               {ids::kQuality, quality_},    {ids::kQualityLabel, qualityLabel_},
               {ids::kAudio, audio_},        {ids::kMotion, motion_},
               {ids::kAlarm, alarm_},        {ids::kAutoMail, autoMail_},
               {ids::kDelayText, delayText}, {ids::kDelay, delay_},
               {ids::kDelayUnit, delayUnit}, {ids::kOk, ok},
               {ids::kCancel, cancel}};

  // Layout.
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Device Driver", this), 0, 0);
  grid->addWidget(drivers_, 0, 1, 1, 2);
  grid->addWidget(source, 0, 3);
  grid->addWidget(new QLabel(" Capture directory", this), 1, 0);
  grid->addWidget(directory_, 1, 1, 1, 2);
  grid->addWidget(browse, 1, 3);

  auto* recording = new QGroupBox(this);
  auto* recGrid = new QGridLayout(recording);
  recGrid->addWidget(new QLabel("Recording size", recording), 0, 0);
  recGrid->addWidget(size_, 0, 1, 1, 3);
  recGrid->addWidget(new QLabel("Video quality", recording), 1, 0);
  recGrid->addWidget(new QLabel("Low", recording), 1, 1);
  recGrid->addWidget(quality_, 1, 2);
  recGrid->addWidget(new QLabel("High", recording), 1, 3);
  recGrid->addWidget(qualityLabel_, 2, 2, Qt::AlignRight);
  recGrid->addWidget(new QLabel("bits/sec", recording), 2, 3);

  auto* switches = new QGridLayout;
  switches->addWidget(audio_, 0, 0);
  switches->addWidget(alarm_, 0, 1);
  switches->addWidget(motion_, 1, 0);
  auto* delayRow = new QHBoxLayout;
  delayRow->addWidget(delayText);
  delayRow->addWidget(delay_);
  delayRow->addWidget(delayUnit);
  switches->addLayout(delayRow, 1, 1);
  switches->addWidget(autoMail_, 2, 0);
  switches->addWidget(mail, 2, 1, Qt::AlignLeft);

  // In the free space left of OK: no other control moves for it.
  auto* advanced = new ui::CHoverIconButton("Advanced...", this);
  controls_[ids::kAdvanced] = advanced;
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(advanced);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(recording);
  layout->addLayout(switches);
  layout->addLayout(buttons);
  // This runs after every id is registered in controls_, since UpdateEnabled looks the controls up
  // by id.
  UpdateEnabled();

  // Each switch writes to the live settings at once; reject undoes these writes.
  connect(audio_, &QCheckBox::clicked, this, [this](bool on) { Write([on](auto& s) { s.audio = on; }); });
  connect(alarm_, &QCheckBox::clicked, this, [this](bool on) { Write([on](auto& s) { s.alarm = on; }); });
  connect(motion_, &QCheckBox::clicked, this, [this](bool on) {
    Write([on](auto& s) { s.motion = on; });
    UpdateEnabled();
  });
  // Turning Auto send on also turns Motion on, both in the settings and on screen; turning Auto
  // send off leaves Motion as it is.
  connect(autoMail_, &QCheckBox::clicked, this, [this](bool on) {
    Write([on](auto& s) {
      s.autoSend = on;
      if (on) s.motion = 1;
    });
    if (on) motion_->setChecked(true);
    UpdateEnabled();
  });
  connect(quality_, &QSlider::valueChanged, this,
          [this](int position) { qualityLabel_->setText(QString::asprintf("%d", position * 10000)); });
  connect(browse, &QPushButton::clicked, this, [this] {
    if (hooks_.chooseDirectory) hooks_.chooseDirectory();
    // The directory is read again because the hook writes Directory itself; a cancelled chooser
    // leaves the text unchanged.
    directory_->setText(QString::fromStdString(Read().directory));
  });
  connect(mail, &QPushButton::clicked, this, [this] {
    if (hooks_.mailOptions) hooks_.mailOptions();
  });
  connect(source, &QPushButton::clicked, this, [this] {
    if (hooks_.videoSource) hooks_.videoSource();
  });
  connect(advanced, &QPushButton::clicked, this, [this] {
    if (hooks_.advanced) hooks_.advanced();
  });
  connect(ok, &QPushButton::clicked, this, &COptionDialog::OnOk);
  connect(cancel, &QPushButton::clicked, this, &COptionDialog::reject);
}

void COptionDialog::showEvent(QShowEvent* event) {
  // Placed once, 40 pixels right and down of where the window system put it,
  // so that it does not hide the main window's controls under it.
  QDialog::showEvent(event);
  if (!shifted_) {
    shifted_ = true;
    move(pos() + QPoint(40, 40));
  }
}

QWidget* COptionDialog::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Without withSettings, a default-constructed settings object is returned.
app::AppSettings COptionDialog::Read() const {
  app::AppSettings copy;
  if (hooks_.withSettings) hooks_.withSettings([&copy](app::AppSettings& s) { copy = s; });
  return copy;
}

void COptionDialog::Write(const std::function<void(app::AppSettings&)>& fn) {
  if (hooks_.withSettings) hooks_.withSettings(fn);
}

// The delay controls and Auto send need Motion, and the Mail button needs both Motion and Auto
// send.
void COptionDialog::UpdateEnabled() {
  const bool motion = motion_->isChecked();
  for (int id : {ids::kDelayText, ids::kDelayUnit, ids::kDelay, ids::kAutoMail}) control(id)->setEnabled(motion);
  control(ids::kMail)->setEnabled(motion && autoMail_->isChecked());
}

void COptionDialog::OnOk() {
  const int sizeIndex = size_->currentIndex();
  if (sizeIndex >= 0 && kSizes[sizeIndex].width != static_cast<int>(Read().width)) {
    // Only the width decides: 352*288 at 352x240 asks for nothing.
    const bool changed = hooks_.changeSize && hooks_.changeSize(kSizes[sizeIndex].width, kSizes[sizeIndex].height);
    // If changeSize is missing or fails, the failure box is shown and the dialog stays open with
    // nothing written.
    if (!changed) {
      QMessageBox box(QMessageBox::NoIcon, QString(), kVideoSizeFailure, QMessageBox::Ok, this);
      box.exec();
      return;
    }
  }
  // The bitrate is the slider position times 10000, whether or not the slider moved. A driver of
  // -1 (empty list or no match) or a delay with no current item keeps its stored value.
  const uint32_t bitrate = static_cast<uint32_t>(quality_->value()) * 10000;
  const int delayIndex = delay_->currentIndex();
  const int driver = drivers_->currentIndex() >= 0 ? drivers_->currentData().toInt() : -1;
  Write([&](app::AppSettings& s) {
    s.bitrate = bitrate;
    if (delayIndex >= 0) s.delayTime = static_cast<uint32_t>(delayIndex + 1);
    if (driver >= 0) s.driver = static_cast<uint32_t>(driver);
  });
  accept();
}

// Restores the switches and the directory, which the check boxes and the chooser hook write at
// once, along with the delay. Bitrate, size and driver are written only by OnOk, so a cancelled
// dialog has nothing of theirs to undo.
void COptionDialog::reject() {
  const app::AppSettings o = opening_;
  Write([&o](app::AppSettings& s) {
    s.audio = o.audio;
    s.motion = o.motion;
    s.alarm = o.alarm;
    s.autoSend = o.autoSend;
    s.delayTime = o.delayTime;
    s.directory = o.directory;
  });
  QDialog::reject();
}

}  // namespace vigilorix::dialogs

/*
 * Implements a grid editor for the motion mask and the Advanced settings dialog that hosts it. The
 * editor keeps one watched/unwatched bit per block in watched_; mouse presses and drags flip bits
 * through Paint, which repaints and emits maskChanged. The dialog copies the live settings once
 * when it opens, fills its widgets from that copy, and writes the widgets back in a single
 * settings call only when OK is pressed. Pixel-to-block mapping (BlockAt) and block-to-pixel
 * mapping (BlockRect) both divide the current widget size by the grid's column and row counts.
 */
#include "dialogs/advanced_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"

namespace vigilorix::dialogs {

namespace res = ui::res;
using app::kMaskColumns;
using app::kMaskRows;

CMotionZoneEditor::CMotionZoneEditor(QWidget* parent) : QWidget(parent) {
  // A new editor watches every block until SetMask replaces the bits.
  watched_.set();
  // The widget is pinned to sizeHint (320 × 240), so the block size never changes after
  // construction.
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void CMotionZoneEditor::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void CMotionZoneEditor::SetMask(const std::string& mask) {
  watched_ = app::MotionMaskBlocks(mask);
  update();
}

std::string CMotionZoneEditor::Mask() const { return app::MotionMaskText(watched_); }

void CMotionZoneEditor::SetAll(bool watched) {
  if (watched)
    watched_.set();
  else
    watched_.reset();
  update();
  // Emitted even when every block already had this state.
  emit maskChanged();
}

QRect CMotionZoneEditor::BlockRect(int row, int column) const {
  // Edges spread over the whole widget, so the grid meets its border whatever the size.
  const int left = column * width() / kMaskColumns, right = (column + 1) * width() / kMaskColumns;
  const int top = row * height() / kMaskRows, bottom = (row + 1) * height() / kMaskRows;
  return QRect(left, top, right - left, bottom - top);
}

int CMotionZoneEditor::BlockAt(QPoint point) const {
  if (!rect().contains(point)) return -1;
  // rect().contains has already limited x to 0..width-1; std::min keeps the index at most
  // kMaskColumns - 1 regardless.
  const int column = std::min(point.x() * kMaskColumns / width(), kMaskColumns - 1);
  const int row = std::min(point.y() * kMaskRows / height(), kMaskRows - 1);
  return Index(row, column);
}

void CMotionZoneEditor::Paint(int block) {
  // A block outside the widget (-1) or one already in the painted state changes nothing, so a drag
  // emits maskChanged only for blocks it actually flips.
  if (block < 0 || watched_[block] == paintWatched_) return;
  watched_[block] = paintWatched_;
  update();
  emit maskChanged();
}

void CMotionZoneEditor::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const int block = BlockAt(event->position().toPoint());
  if (block < 0) return;
  dragging_ = true;
  // The first block decides the drag's state: pressing on a watched block unwatches every block
  // dragged over, and the reverse.
  paintWatched_ = !watched_[block];
  Paint(block);
}

void CMotionZoneEditor::mouseMoveEvent(QMouseEvent* event) {
  // Moves that leave the widget give -1 from BlockAt, which Paint ignores.
  if (dragging_) Paint(BlockAt(event->position().toPoint()));
}

void CMotionZoneEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void CMotionZoneEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Stretched like the detector's blocks, which divide the picture 16 × 12 whatever its shape.
  if (picture_.isNull())
    p.fillRect(rect(), QColor(64, 64, 64));
  else
    p.drawImage(rect(), picture_);
  for (int row = 0; row < kMaskRows; ++row)
    for (int column = 0; column < kMaskColumns; ++column)
      if (!watched_[Index(row, column)]) p.fillRect(BlockRect(row, column), QColor(0, 0, 0, 170));
  p.setPen(QColor(255, 255, 255, 110));
  for (int column = 1; column < kMaskColumns; ++column) {
    // Grid lines are placed at BlockRect edges, so they match the same block boundaries that
    // BlockAt uses for clicks.
    const int x = BlockRect(0, column).left();
    p.drawLine(x, 0, x, height() - 1);
  }
  for (int row = 1; row < kMaskRows; ++row) {
    const int y = BlockRect(row, 0).top();
    p.drawLine(0, y, width() - 1, y);
  }
  p.setPen(palette().color(QPalette::Dark));
  // Shrunk by one pixel because a one-pixel pen on rect() would draw the right and bottom edges
  // just outside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

// The accepted range of a number setting, as the settings table gives it.
void SetRange(QSpinBox* box, const char* setting) {
  // An unknown setting name leaves the spin box at its default Qt range (0 to 99).
  if (const app::SettingField* field = app::FindSettingField(setting))
    box->setRange(static_cast<int>(field->minimum), static_cast<int>(field->maximum));
}

}  // namespace

CAdvancedDialog::CAdvancedDialog(WithSettings withSettings, const QImage& still, QWidget* parent)
    : QDialog(parent), withSettings_(std::move(withSettings)) {
  setWindowTitle("Advanced");
  setModal(true);
  app::AppSettings opening;
  // The settings are read once into a local copy, so the widgets show the values from opening
  // time; without withSettings_ they show a default-constructed AppSettings.
  if (withSettings_) withSettings_([&opening](app::AppSettings& s) { opening = s; });

  preRecord_ = new QSpinBox(this);
  // The range is set before the value because setValue clamps to the current range.
  SetRange(preRecord_, "PreRecordSeconds");
  preRecord_->setSuffix(" s");
  preRecord_->setValue(static_cast<int>(opening.preRecordSeconds));
  timeStamp_ = new QCheckBox("Time stamp in the picture", this);
  timeStamp_->setChecked(opening.timeStamp != 0);
  keepFree_ = new QSpinBox(this);
  SetRange(keepFree_, "KeepFreeMiB");
  keepFree_->setSuffix(" MiB");
  // The special text replaces the number whenever the value equals the range's minimum.
  keepFree_->setSpecialValueText("Off");
  keepFree_->setValue(static_cast<int>(opening.keepFreeMiB));
  keepFree_->setToolTip(
      "The oldest recordings and snapshots in the capture directory are deleted to keep this "
      "much free; 0 is off");

  auto* form = new QFormLayout;
  form->addRow("Pre-record seconds", preRecord_);
  form->addRow(QString(), timeStamp_);
  form->addRow("Keep free space (0 = off)", keepFree_);

  auto* zoneBox = new QGroupBox("Motion zone: click or drag over blocks; shaded blocks are not watched", this);
  zone_ = new CMotionZoneEditor(zoneBox);
  zone_->SetPicture(still);
  zone_->SetMask(opening.motionMask);
  all_ = new QPushButton("All", zoneBox);
  none_ = new QPushButton("None", zoneBox);
  auto* zoneButtons = new QVBoxLayout;
  zoneButtons->addWidget(all_);
  zoneButtons->addWidget(none_);
  zoneButtons->addStretch(1);
  auto* zoneRow = new QHBoxLayout(zoneBox);
  zoneRow->addWidget(zone_);
  zoneRow->addLayout(zoneButtons);

  auto* ok = new ui::CHoverIconButton("OK", this);
  ok->SetIcons(res::kIconOk, res::kIconIdle);
  auto* cancel = new ui::CHoverIconButton("Cancel", this);
  cancel->SetIcons(res::kIconCancel, res::kIconIdle);
  ok_ = ok;
  cancel_ = cancel;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(zoneBox);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized, matching the fixed-size zone editor.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(all_, &QPushButton::clicked, this, [this] { zone_->SetAll(true); });
  connect(none_, &QPushButton::clicked, this, [this] { zone_->SetAll(false); });
  connect(ok_, &QPushButton::clicked, this, &CAdvancedDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void CAdvancedDialog::OnOk() {
  // Every widget is read before the settings call, so the callback only assigns and the four
  // fields change together.
  const uint32_t preRecord = static_cast<uint32_t>(preRecord_->value());
  const uint32_t timeStamp = timeStamp_->isChecked() ? 1 : 0;
  const uint32_t keepFree = static_cast<uint32_t>(keepFree_->value());
  const std::string mask = zone_->Mask();
  if (withSettings_)
    withSettings_([&](app::AppSettings& s) {
      s.preRecordSeconds = preRecord;
      s.timeStamp = timeStamp;
      s.keepFreeMiB = keepFree;
      s.motionMask = mask;
    });
  // Cancel goes straight to reject and never reaches this write.
  accept();
}

}  // namespace vigilorix::dialogs

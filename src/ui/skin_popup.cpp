/*
 * Builds a frameless dialog from a SkinPopupLayout. The layout places two CSkinButtons wired to
 * accept and reject, a JPEG background is painted at the origin, and an outline resource becomes
 * the window mask. Without a caption, a left press stores the grab offset, and moves with the
 * button held shift the dialog by it.
 */
#include "ui/skin_popup.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui/skin_button.h"
#include "ui/skin_region.h"

namespace vigilorix::ui {

SkinPopupLayout ExitConfirmationLayout() {
  SkinPopupLayout l;
  l.size = QSize(182, 86);
  l.backgroundId = res::kExitBackground;
  l.regionId = res::kExitRegion;
  l.ok = {QRect(34, 55, 47, 15), res::kExitOkNormal, res::kExitOkHover, 0};
  l.cancel = {QRect(100, 55, 49, 15), res::kExitCancelNormal, res::kExitCancelHover, 0};
  return l;
}

CSkinPopupDialog::CSkinPopupDialog(const SkinPopupLayout& layout, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setFixedSize(layout.size);
  ok_ = new CSkinButton(this);
  cancel_ = new CSkinButton(this);
  // The pressed number from the layout is passed through; 0, as in the exit layout, falls back to
  // the normal picture.
  for (auto [button, part] : {std::pair{ok_, layout.ok}, std::pair{cancel_, layout.cancel}}) {
    button->setGeometry(part.geometry);
    button->SetPictures(part.normal, 0, part.hover, part.pressed, 0);
  }
  connect(ok_, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  // If the background fails to load, background_ stays null and paintEvent draws nothing.
  background_ = LoadJpegBitmap(layout.backgroundId, devicePixelRatioF());
  // No immediate repaint. When the outline is missing or malformed the dialog stays rectangular,
  // and shaped() reports false.
  shaped_ = ApplyRegionResource(this, layout.regionId, false);
}

void CSkinPopupDialog::paintEvent(QPaintEvent*) {
  if (background_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
}

// Captionless: the body drags the dialog, as the main window's does.
void CSkinPopupDialog::mousePressEvent(QMouseEvent* event) {
  // dragFrom_ is the pointer's offset from the window's corner: a pointer at global (500, 300)
  // with the dialog at (450, 280) stores (50, 20).
  if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint() - pos();
  QDialog::mousePressEvent(event);
}

void CSkinPopupDialog::mouseMoveEvent(QMouseEvent* event) {
  // With that offset kept, a pointer at (550, 320) moves the dialog to (500, 300).
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragFrom_);
  QDialog::mouseMoveEvent(event);
}

// Enter answers OK, as the default button of a dialog does; Esc is Cancel.
void CSkinPopupDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return and keypad Enter both accept. Every other key, Esc included, goes to QDialog, which
    // rejects on Esc.
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vigilorix::ui

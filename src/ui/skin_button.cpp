/*
 * Implements a skinned push button whose picture follows two flags. SetPictures loads the
 * pictures. Mouse moves, presses, releases, leaves and enable changes set or clear hover_ and
 * pressed_, and paintEvent draws whichever picture CurrentPicture picks from them. Every paint
 * copies pictureSize_ layout pixels starting at sourceOffset_, so one strip picture can serve
 * several states through SetSourceOffset. A mask shapes the widget, and ending the hover also
 * checks that mask.
 */
#include "ui/skin_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/skin_region.h"

namespace vigilorix::ui {

CSkinButton::CSkinButton(QWidget* parent) : QAbstractButton(parent) {
  // Tracking makes mouseMoveEvent arrive with no button held, which is the only way hover is
  // switched on.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

bool CSkinButton::SetPictures(int normal, int mask, int hover, int pressed, int disabled) {
  normal_ = LoadSkinBitmap(normal);
  if (normal_.isNull()) {
    // A failed load clears the loaded state, so the button paints nothing until a later call
    // succeeds.
    picturesLoaded_ = false;
    pictureSize_ = QSize();
    update();
    return false;
  }
  auto orNormal = [this](int id) {
    SkinPixmap p = id != 0 ? LoadSkinBitmap(id) : SkinPixmap();
    // Number 0 and missing numbers both fall back to the normal picture, so every state has
    // something to draw.
    return p.isNull() ? normal_ : p;
  };
  hoverPicture_ = orNormal(hover);
  pressedPicture_ = orNormal(pressed);
  disabledPicture_ = orNormal(disabled);
  pictureSize_ = normal_.size();
  if (mask != 0) {
    const QImage maskImage = LoadBitmapImage(mask);
    // Pixels of transparent_ (pure red, tolerance 0) are cut. A mask picture that fails to load
    // leaves the widget's current mask unchanged.
    if (std::optional<QRegion> region = RegionFromBitmap(maskImage, transparent_, 0)) setMask(*region);
  }
  picturesLoaded_ = true;
  // Lets layouts pick up the new size hint.
  updateGeometry();
  update();
  return true;
}

void CSkinButton::SetSourceOffset(int x, int y) {
  sourceOffset_ = QPoint(x, y);
  // repaint draws at once rather than queuing, so the new strip part is on screen before the
  // caller continues.
  repaint();
}

void CSkinButton::Repaint() {
  hover_ = false;
  update();
}

CSkinButton::Picture CSkinButton::CurrentPicture() const {
  if (!picturesLoaded_) return Picture::kNone;
  if (!isEnabled()) return Picture::kDisabled;
  // The pressed picture shows only while hovering, so a held button dragged off the button shows
  // the normal picture.
  if (!hover_) return Picture::kNormal;
  return pressed_ ? Picture::kPressed : Picture::kHover;
}

// 16 × 16 until pictures have been loaded.
QSize CSkinButton::sizeHint() const { return pictureSize_.isValid() ? pictureSize_ : QSize(16, 16); }

void CSkinButton::paintEvent(QPaintEvent*) {
  // A disabled button never keeps hover, so re-enabling it starts from the normal picture.
  if (!isEnabled()) hover_ = false;
  const SkinPixmap* picture = nullptr;
  switch (CurrentPicture()) {
    case Picture::kNone: return;
    case Picture::kNormal: picture = &normal_; break;
    case Picture::kHover: picture = &hoverPicture_; break;
    case Picture::kPressed: picture = &pressedPicture_; break;
    case Picture::kDisabled: picture = &disabledPicture_; break;
  }
  QPainter painter(this);
  picture->Draw(painter, destinationOffset_, sourceOffset_, pictureSize_);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
  const bool leftHeld = event->buttons() & Qt::LeftButton;
  if (!hover_) {
    // A press that started elsewhere does not light the button up.
    if (!leftHeld && rect().contains(event->position().toPoint()) && QApplication::activeWindow() && parentWidget()) {
      hover_ = true;
      update();
    }
  } else {
    // The window under the pointer is no longer this button (outside its
    // rectangle or its shape).
    const QPoint at = event->position().toPoint();
    // An empty mask means the button is unshaped, so only the rectangle counts.
    if (!rect().contains(at) || (!mask().isEmpty() && !mask().contains(at))) LeaveHover();
  }
  QAbstractButton::mouseMoveEvent(event);
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    update();
  }
  QAbstractButton::mousePressEvent(event);
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = false;
    update();
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void CSkinButton::leaveEvent(QEvent* event) {
  // The pointer went onto another widget (a neighbouring button takes the
  // hover from here) or off the window.
  LeaveHover();
  // Calls the base class after clearing the flags, so QAbstractButton sees the leave as usual.
  QAbstractButton::leaveEvent(event);
}

void CSkinButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    // Clearing both flags here means a button disabled mid-press does not come back in the pressed
    // state.
    hover_ = false;
    pressed_ = false;
  }
  QAbstractButton::changeEvent(event);
}

void CSkinButton::LeaveHover() {
  // Returns early when nothing is lit, which avoids a repaint on every leave.
  if (!hover_ && !pressed_) return;
  hover_ = false;
  pressed_ = false;
  update();
}

}  // namespace vigilorix::ui

// A push button drawn from numbered bitmaps: normal, hover, pressed and
// disabled pictures, an optional mask picture that shapes the button, and a
// source offset that selects one part of a taller strip picture (the lamp and
// the sensitivity bar are such buttons). Geometry comes from the caller.
//
// Usage:
//   auto* rec = new CSkinButton(window);
//   rec->setGeometry(67, 88, 22, 23);
//   rec->SetPictures(res::kRecNormal, res::kRoundButtonMask, res::kRecHover, res::kRecPressed, 0);
//   connect(rec, &QAbstractButton::clicked, ...);
//   lamp->SetSourceOffset(0, 43);     // strip part
#pragma once

#include <QAbstractButton>
#include <QColor>

#include "ui/resources.h"

namespace vigilorix::ui {

class CSkinButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Picture { kNone, kNormal, kHover, kPressed, kDisabled };

  explicit CSkinButton(QWidget* parent = nullptr);

  // Loads the pictures by resource number; 0 or a missing number uses the
  // normal picture. False, and nothing drawn, when the normal picture is
  // missing. With a mask picture the button takes its shape (pure red is cut).
  bool SetPictures(int normal, int mask = 0, int hover = 0, int pressed = 0, int disabled = 0);
  // Where in the pictures drawing starts (selects a part of a strip).
  void SetSourceOffset(int x, int y);
  QPoint sourceOffset() const { return sourceOffset_; }
  // Clears the hover flag and repaints (after a command ran).
  void Repaint();

  bool picturesLoaded() const { return picturesLoaded_; }
  bool hover() const { return hover_; }
  bool pressed() const { return pressed_; }
  // The picture the next paint draws.
  Picture CurrentPicture() const;
  QColor transparentColour() const { return transparent_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LeaveHover();

  SkinPixmap normal_, hoverPicture_, pressedPicture_, disabledPicture_;
  bool picturesLoaded_ = false;
  bool hover_ = false;
  bool pressed_ = false;
  QPoint destinationOffset_{0, 0};
  QPoint sourceOffset_{0, 0};
  QSize pictureSize_;
  QColor transparent_{255, 0, 0};
};

}  // namespace vigilorix::ui

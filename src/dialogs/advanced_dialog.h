// "Advanced": the settings of our own that the Option dialog has no room for:
// seconds kept before the motion, the time stamp in the picture, the free
// space to keep, and the motion zone drawn over a still of the live picture.
// Nothing is stored until OK; Cancel leaves every setting as it was.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "app/app_settings.h"

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace vigilorix::dialogs {

// The motion detector's 12 × 16 blocks over a picture. A click toggles a
// block; dragging gives every block passed over the state the first one got.
// Blocks that are not watched are shaded.
class CMotionZoneEditor : public QWidget {
  Q_OBJECT

 public:
  explicit CMotionZoneEditor(QWidget* parent = nullptr);

  // The picture under the grid; a null image shows an empty grey field.
  void SetPicture(const QImage& picture);
  // A "MotionMask" value; one that is not valid watches every block.
  void SetMask(const std::string& mask);
  // The blocks as a "MotionMask" value (capitals).
  std::string Mask() const;
  void SetAll(bool watched);
  bool Watched(int row, int column) const { return watched_[Index(row, column)]; }
  // The rectangle of a block in the widget.
  QRect BlockRect(int row, int column) const;

  QSize sizeHint() const override { return {320, 240}; }

 signals:
  void maskChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static int Index(int row, int column) { return row * app::kMaskColumns + column; }
  // The block under a point, or -1.
  int BlockAt(QPoint point) const;
  void Paint(int block);

  QImage picture_;
  app::MaskBlocks watched_;
  bool dragging_ = false;
  bool paintWatched_ = false;
};

class CAdvancedDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs fn on the live settings under the engine's lock.
  using WithSettings = std::function<void(const std::function<void(app::AppSettings&)>& fn)>;

  // still: the live picture the motion zone is drawn over (may be null).
  CAdvancedDialog(WithSettings withSettings, const QImage& still, QWidget* parent = nullptr);

  QSpinBox* preRecord() const { return preRecord_; }
  QCheckBox* timeStamp() const { return timeStamp_; }
  QSpinBox* keepFree() const { return keepFree_; }
  CMotionZoneEditor* zone() const { return zone_; }
  QPushButton* allButton() const { return all_; }
  QPushButton* noneButton() const { return none_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void OnOk();

  WithSettings withSettings_;
  QSpinBox* preRecord_ = nullptr;
  QCheckBox* timeStamp_ = nullptr;
  QSpinBox* keepFree_ = nullptr;
  CMotionZoneEditor* zone_ = nullptr;
  QPushButton* all_ = nullptr;
  QPushButton* none_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vigilorix::dialogs

// A captionless dialog painted with a JPEG background and shaped by an outline
// resource, with skinned OK and Cancel buttons (the exit confirmation).
//
// Usage:
//   CSkinPopupDialog confirm(ExitConfirmationLayout(), window);
//   if (confirm.exec() == QDialog::Accepted) ...;   // OK or Enter; Cancel and Esc reject
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRect>

namespace vigilorix::ui {

class CSkinButton;

struct SkinPopupButton {
  QRect geometry;
  int normal = 0;
  int hover = 0;
  int pressed = 0;
};

struct SkinPopupLayout {
  QSize size;
  int backgroundId = 0;  // JPEG raw data
  int regionId = 0;      // outline raw data
  SkinPopupButton ok;
  SkinPopupButton cancel;
};

// The exit confirmation: 182 × 86, background 2098, outline 2099, OK at 34, 55
// and Cancel at 100, 55.
SkinPopupLayout ExitConfirmationLayout();

class CSkinPopupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CSkinPopupDialog(const SkinPopupLayout& layout, QWidget* parent = nullptr);

  bool backgroundLoaded() const { return !background_.isNull(); }
  bool shaped() const { return shaped_; }
  CSkinButton* okButton() const { return ok_; }
  CSkinButton* cancelButton() const { return cancel_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPixmap background_;
  bool shaped_ = false;
  CSkinButton* ok_ = nullptr;
  CSkinButton* cancel_ = nullptr;
  QPoint dragFrom_;
};

}  // namespace vigilorix::ui

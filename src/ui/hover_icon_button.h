// The configuration dialogs' buttons: an optional icon beside, above or
// after the text, colours that change while the pointer is inside, flat
// buttons that show a thin frame only under the pointer, and a transparent
// mode that shows the parent's background through the button.
//
// Usage:
//   auto* ok = new CHoverIconButton(dialog);      // or take over a .ui button
//   ok->SetIcons(res::kIconOk, res::kIconIdle);
//   ok->SetColours(QColor(220, 220, 220), QColor(220, 220, 220), {}, {});
//   ok->SetTooltipText(LoadStringResource(res::kStrStart));
#pragma once

#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include <optional>

namespace vigilorix::ui {

class CHoverIconButton : public QPushButton {
  Q_OBJECT

 public:
  enum Alignment { kIconLeft = 0, kIconTop = 1, kIconRight = 2 };

  explicit CHoverIconButton(QWidget* parent = nullptr);
  explicit CHoverIconButton(const QString& text, QWidget* parent = nullptr);

  // Icon resources shown while the pointer is inside (or pressed) and
  // outside; 0 or a missing "out" icon falls back to "in". The icon's size is
  // its natural size (twice its centre point).
  void SetIcons(int inId, int outId);
  void SetIcons(const QIcon& in, const QIcon& out);
  // Background and text colours for pointer inside / outside; an invalid
  // colour means the palette's button face / button text.
  void SetColours(QColor backgroundIn, QColor backgroundOut, QColor textIn, QColor textOut);
  void SetFlat(bool flat, bool repaint = true);
  void SetDrawBorder(bool drawBorder, bool repaint = true);
  void SetAlignment(Alignment alignment, bool repaint = true);
  void SetShowText(bool show, bool repaint = true);
  void SetFocusRectangleOnFlat(bool on, bool repaint = true);
  void SetCursorShape(std::optional<QCursor> cursor);
  void SetTooltipText(const QString& text);
  void SetTransparent(bool transparent, bool repaint = true);
  void SetStayPressed(bool stay, bool repaint = true);

  bool pointerInside() const { return pointerInside_; }
  bool isFlatButton() const { return flat_; }
  bool drawBorder() const { return drawBorder_; }
  Alignment alignment() const { return alignment_; }
  bool showText() const { return showText_; }
  bool focusRectangleOnFlat() const { return focusOnFlat_; }
  bool isTransparent() const { return transparent_; }
  bool stayPressed() const { return stayPressed_; }
  QSize iconSizeNatural() const { return iconSize_; }
  QColor backgroundIn() const;
  QColor backgroundOut() const;
  QColor textIn() const;
  QColor textOut() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Init();
  void SetInside(bool inside);

  QIcon iconIn_, iconOut_;
  QSize iconSize_;
  Alignment alignment_ = kIconLeft;
  bool flat_ = true;
  bool drawBorder_ = true;
  bool showText_ = true;
  bool focusOnFlat_ = false;
  bool pointerInside_ = false;
  QColor backgroundIn_, backgroundOut_, textIn_, textOut_;
  bool transparent_ = false;
  QPixmap parentBackground_;
  bool stayPressed_ = false;
};

}  // namespace vigilorix::ui

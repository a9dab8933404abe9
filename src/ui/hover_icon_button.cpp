/*
 * Draws a push button by hand so its icon, background and text colours can follow the pointer. The
 * setters store options and call update(), and those that change the size hint also call
 * updateGeometry(). paintEvent reads all of that state in one pass: outer default/focus frame,
 * background or captured parent background, bevel, icon placed by alignment, text, then focus
 * rectangle. The mouse, enter, leave and focus handlers only flip pointerInside_ through
 * SetInside, and the paint pass uses that flag together with the pressed state to choose the "in"
 * or "out" icon and colours.
 */
#include "ui/hover_icon_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/resources.h"

namespace vigilorix::ui {

namespace {

// Picks the smallest area among the icon's sizes, keeping the earlier one on a tie: sizes 16×16
// and 32×32 give 16×16. An icon with no sizes gives an invalid QSize.
QSize NaturalSize(const QIcon& icon) {
  QSize best;
  for (const QSize& s : icon.availableSizes())
    if (!best.isValid() || s.width() * s.height() < best.width() * best.height()) best = s;
  return best;
}

void Line(QPainter& p, QColor colour, QPoint from, QPoint to) {
  p.setPen(colour);
  p.drawLine(from, to);
}

// Top-left in one colour, bottom-right in another, on the rectangle's edge.
void Frame(QPainter& p, const QRect& r, QColor topLeft, QColor bottomRight) {
  // The top and left edges stop one pixel short of the top-right and bottom-left corners, and the
  // later bottom and right lines cover those corners in the bottom-right colour.
  Line(p, topLeft, r.topLeft(), r.topRight() - QPoint(1, 0));
  Line(p, topLeft, r.topLeft(), r.bottomLeft() - QPoint(0, 1));
  Line(p, bottomRight, r.bottomLeft(), r.bottomRight());
  Line(p, bottomRight, r.topRight(), r.bottomRight());
}

}  // namespace

CHoverIconButton::CHoverIconButton(QWidget* parent) : QPushButton(parent) { Init(); }

CHoverIconButton::CHoverIconButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { Init(); }

// Without mouse tracking, move events would arrive only while a button is held, and mouseMoveEvent
// could not notice the pointer leaving the rectangle.
void CHoverIconButton::Init() { setMouseTracking(true); }

void CHoverIconButton::SetIcons(int inId, int outId) {
  // An id of 0 means no icon for that state.
  const QIcon in = inId != 0 ? LoadIconResource(inId) : QIcon();
  const QIcon out = outId != 0 ? LoadIconResource(outId) : QIcon();
  SetIcons(in, out);
}

void CHoverIconButton::SetIcons(const QIcon& in, const QIcon& out) {
  iconIn_ = in;
  // A null "out" icon reuses "in", so the button never goes blank when the pointer leaves.
  iconOut_ = out.isNull() ? in : out;
  iconSize_ = NaturalSize(iconIn_);
  // The "out" icon's size is used only when "in" has no sizes at all.
  if (!iconSize_.isValid()) iconSize_ = NaturalSize(iconOut_);
  // sizeHint depends on iconSize_, so layouts must ask again.
  updateGeometry();
  update();
}

void CHoverIconButton::SetColours(QColor backgroundIn, QColor backgroundOut, QColor textIn, QColor textOut) {
  backgroundIn_ = backgroundIn;
  backgroundOut_ = backgroundOut;
  textIn_ = textIn;
  textOut_ = textOut;
  update();
}

void CHoverIconButton::SetFlat(bool flat, bool repaint) {
  flat_ = flat;
  if (repaint) update();
}

void CHoverIconButton::SetDrawBorder(bool drawBorder, bool repaint) {
  drawBorder_ = drawBorder;
  if (repaint) update();
}

void CHoverIconButton::SetAlignment(Alignment alignment, bool repaint) {
  alignment_ = alignment;
  // sizeHint stacks the icon and text differently for kIconTop, so the layout is told to ask
  // again.
  updateGeometry();
  if (repaint) update();
}

void CHoverIconButton::SetShowText(bool show, bool repaint) {
  showText_ = show;
  if (repaint) update();
}

void CHoverIconButton::SetFocusRectangleOnFlat(bool on, bool repaint) {
  focusOnFlat_ = on;
  if (repaint) update();
}

void CHoverIconButton::SetCursorShape(std::optional<QCursor> cursor) {
  if (cursor)
    setCursor(*cursor);
  else
    unsetCursor();
}

void CHoverIconButton::SetTooltipText(const QString& text) { setToolTip(text); }

void CHoverIconButton::SetTransparent(bool transparent, bool repaint) {
  transparent_ = transparent;
  // Dropping the cached pixmap makes the next paint capture the parent afresh.
  parentBackground_ = QPixmap();
  if (repaint) update();
}

void CHoverIconButton::SetStayPressed(bool stay, bool repaint) {
  stayPressed_ = stay;
  if (repaint) update();
}

QColor CHoverIconButton::backgroundIn() const {
  return backgroundIn_.isValid() ? backgroundIn_ : palette().color(QPalette::Button);
}
QColor CHoverIconButton::backgroundOut() const {
  return backgroundOut_.isValid() ? backgroundOut_ : palette().color(QPalette::Button);
}
QColor CHoverIconButton::textIn() const { return textIn_.isValid() ? textIn_ : palette().color(QPalette::ButtonText); }
QColor CHoverIconButton::textOut() const {
  return textOut_.isValid() ? textOut_ : palette().color(QPalette::ButtonText);
}

QSize CHoverIconButton::sizeHint() const {
  const QFontMetrics fm(font());
  // Worked example with 40×14 text and a 16×16 icon: kIconLeft gives w = 40 + 16 + 6 = 62 and h =
  // 16, so the hint is 78×26; kIconTop gives w = 40 and h = 14 + 16 + 3 = 33, so the hint is
  // 56×43.
  const QSize textSize = showText_ ? fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine, text()) : QSize();
  const QSize icon = iconSize_.isValid() ? iconSize_ : QSize();
  int w = textSize.width(), h = textSize.height();
  if (alignment_ == kIconTop) {
    w = std::max(w, icon.width());
    h += icon.height() + (icon.isValid() && textSize.isValid() ? 3 : 0);
  } else {
    w += icon.width() + (icon.isValid() ? 6 : 0);
    h = std::max(h, icon.height());
  }
  return QSize(w + 16, h + 10);
}

void CHoverIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A button pinned by SetStayPressed, held down, or checked all draw the same sunken look.
  const bool pressed = stayPressed_ || isDown() || isChecked();
  const bool focused = hasFocus();
  const bool inside = pointerInside_;
  const QPalette& pal = palette();
  QRect r = rect();

  // A default or focused raised button gets a one-pixel black outline, and everything after it is
  // drawn inside the shrunk rectangle.
  if (!flat_ && (focused || isDefault())) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }

  if (transparent_ && parentWidget()) {
    // Captured once: the parent itself, without its children (this button).
    if (parentBackground_.isNull()) {
      parentBackground_ = QPixmap(size() * devicePixelRatioF());
      parentBackground_.setDevicePixelRatio(devicePixelRatioF());
      parentBackground_.fill(Qt::transparent);
      // Renders only the part of the parent under this button's geometry, with its window
      // background but without child widgets, so the button never paints itself into its own
      // backdrop.
      parentWidget()->render(&parentBackground_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    p.drawPixmap(0, 0, parentBackground_);
  } else {
    p.fillRect(r, inside || pressed ? backgroundIn() : backgroundOut());
  }

  const QColor light = pal.color(QPalette::Light), midlight = pal.color(QPalette::Midlight),
               dark = pal.color(QPalette::Dark), shadow = pal.color(QPalette::Shadow);
  // Bevels: pressed raised buttons get one dark rectangle, pressed flat buttons get a sunken frame
  // if borders are on, raised buttons get a two-ring raised bevel, and flat buttons show a raised
  // frame only while the pointer is inside.
  if (pressed) {
    if (!flat_) {
      p.setPen(dark);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (drawBorder_) {
      Frame(p, r, dark, light);
    }
  } else if (!flat_) {
    Frame(p, r, light, shadow);
    Frame(p, r.adjusted(1, 1, -1, -1), midlight, dark);
  } else if (inside && drawBorder_) {
    Frame(p, r, light, dark);
  }

  // Icon and text move one pixel down and right while pressed.
  const QPoint shift = pressed ? QPoint(1, 1) : QPoint(0, 0);
  QRect textRect = r;
  const QIcon& icon = (inside || pressed) ? iconIn_ : iconOut_;
  if (!icon.isNull() && iconSize_.isValid()) {
    const QFontMetrics fm(font());
    const int textHeight = showText_ && !text().isEmpty() ? fm.height() : 0;
    QPoint at;
    switch (alignment_) {
      case kIconLeft:
        at = QPoint(r.left() + 3, r.top() + (r.height() - iconSize_.height()) / 2);
        textRect.setLeft(r.left() + iconSize_.width() + 3);
        break;
      case kIconTop: {
        // Icon and text are centred as one block: a 43-pixel-high rectangle with a 16-pixel icon
        // and 14-pixel text gives block 33 and top = r.top() + 5.
        const int block = iconSize_.height() + (textHeight ? 3 + textHeight : 0);
        const int top = r.top() + (r.height() - block) / 2;
        at = QPoint(r.left() + (r.width() - iconSize_.width()) / 2, top);
        textRect.setTop(top + iconSize_.height() + 3);
        textRect.setHeight(textHeight);
        break;
      }
      case kIconRight:
        // The icon's right edge sits 3 pixels in from r.right(), and the text ends one pixel
        // before the icon.
        at = QPoint(r.right() - 3 - iconSize_.width() + 1, r.top() + (r.height() - iconSize_.height()) / 2);
        textRect.setRight(at.x() - 1);
        break;
    }
    const QPixmap pm = icon.pixmap(iconSize_, TargetPixelRatio(p), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.drawPixmap(at + shift, pm);
  }

  if (showText_ && !text().isEmpty()) {
    p.setFont(font());
    p.setPen(isEnabled() ? (inside || pressed ? textIn() : textOut())
                         : pal.color(QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textRect.translated(shift), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
  }

  if (focused && (!flat_ || focusOnFlat_)) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The focus rectangle sits 3 pixels inside the full widget rectangle, not inside the shrunk r.
    option.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void CHoverIconButton::mouseMoveEvent(QMouseEvent* event) {
  const bool leftHeld = event->buttons() & Qt::LeftButton;
  const bool over = rect().contains(event->position().toPoint());
  if (!pointerInside_) {
    // Hover starts only while the application has an active window, and not when the left button
    // was pressed elsewhere and dragged in. A press on this button itself still counts, because
    // isDown() is then true.
    if (over && !(leftHeld && !isDown()) && QApplication::activeWindow() && parentWidget()) SetInside(true);
  } else if (!over) {
    SetInside(false);
  }
  QPushButton::mouseMoveEvent(event);
}

void CHoverIconButton::enterEvent(QEnterEvent* event) {
  // Unlike mouseMoveEvent, any held left button blocks hover here.
  if (!(event->buttons() & Qt::LeftButton) && QApplication::activeWindow() && parentWidget()) SetInside(true);
  QPushButton::enterEvent(event);
}

void CHoverIconButton::leaveEvent(QEvent* event) {
  SetInside(false);
  QPushButton::leaveEvent(event);
}

void CHoverIconButton::focusOutEvent(QFocusEvent* event) {
  // A flat button drops its hover frame when focus leaves.
  if (flat_ && pointerInside_) SetInside(false);
  QPushButton::focusOutEvent(event);
}

void CHoverIconButton::changeEvent(QEvent* event) {
  // New system colours: the parent's background is captured again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) parentBackground_ = QPixmap();
  QPushButton::changeEvent(event);
}

void CHoverIconButton::SetInside(bool inside) {
  // Repaints only on a real change, so each move event does not cause a repaint.
  if (pointerInside_ == inside) return;
  pointerInside_ = inside;
  update();
}

}  // namespace vigilorix::ui

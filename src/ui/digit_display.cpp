/*
 * Draws an integer as a row of glyphs cut from one skin strip. DigitGlyphs turns the value into
 * glyph indexes, SetBitmap derives the glyph size from the strip, Resize fits the widget around
 * the digits while holding the anchored edges, and paintEvent copies each glyph out of the strip.
 */
#include "ui/digit_display.h"

#include <QPainter>

#include <cstdio>
#include <string>

namespace vigilorix::ui {

namespace {
constexpr int kMargin = 3;
constexpr int kGlyphCount = 12;
constexpr int kMaxDigits = 10;
}  // namespace

std::vector<int> DigitGlyphs(int value, int count, bool leadingZeros) {
  char text[32];
  // Worked: 7 in 2 positions prints " 7", giving glyphs 0 and 7 with leading zeros; 12345 in 2
  // prints "12345", trimmed below to "45"; -5 in 3 prints " -5", giving blank, minus, 5.
  const int n = std::snprintf(text, sizeof text, "%*d", count, value);
  const std::string printed(text, n > 0 ? static_cast<size_t>(n) : 0);
  const std::string shown =
      printed.size() > static_cast<size_t>(count) ? printed.substr(printed.size() - count) : printed;
  std::vector<int> glyphs;
  glyphs.reserve(shown.size());
  for (char c : shown) {
    if (c >= '0' && c <= '9')
      glyphs.push_back(c - '0');
    else if (c == '-')
      glyphs.push_back(kGlyphMinus);
    else
      glyphs.push_back(leadingZeros && value >= 0 ? 0 : kGlyphBlank);
  }
  return glyphs;
}

CDigitDisplay::CDigitDisplay(QWidget* parent) : QWidget(parent) {}

bool CDigitDisplay::SetBitmap(int id, int digitCount) {
  SkinPixmap strip = LoadSkinBitmap(id);
  if (strip.isNull() || strip.size().width() < kGlyphCount) return false;
  strip_ = std::move(strip);
  // A 120-pixel-wide strip gives 10-pixel glyphs; below 12 pixels the width would be 0, hence the
  // check above.
  glyphSize_ = QSize(strip_.size().width() / kGlyphCount, strip_.size().height());
  if (digitCount >= 1 && digitCount <= kMaxDigits) digitCount_ = digitCount;
  Resize();
  update();
  return true;
}

void CDigitDisplay::SetValue(int value, bool repaint) {
  value_ = value;
  if (repaint) update();
}

void CDigitDisplay::SetLeadingZeros(bool on, bool repaint) {
  leadingZeros_ = on;
  if (repaint) update();
}

void CDigitDisplay::SetDigitCount(int count) {
  if (count < 1 || count > kMaxDigits) return;
  digitCount_ = count;
  Resize();
  update();
}

QSize CDigitDisplay::sizeHint() const {
  return QSize(digitCount_ * glyphSize_.width() + 2 * kMargin, glyphSize_.height() + 2 * kMargin);
}

void CDigitDisplay::Resize() {
  const QSize wanted = sizeHint();
  QRect g = geometry();
  const QPoint keepLeftTop = g.topLeft();
  // bottomRight() lies one pixel inside the rectangle, so +1 gives the outer edge that a right or
  // bottom anchor keeps.
  const QPoint keepRightBottom = g.bottomRight() + QPoint(1, 1);
  const int x = anchor_ & kAnchorLeft ? keepLeftTop.x() : keepRightBottom.x() - wanted.width();
  const int y = anchor_ & kAnchorTop ? keepLeftTop.y() : keepRightBottom.y() - wanted.height();
  setGeometry(x, y, wanted.width(), wanted.height());
}

void CDigitDisplay::paintEvent(QPaintEvent*) {
  if (strip_.isNull()) return;
  QPainter painter(this);
  const std::vector<int> glyphs = Glyphs();
  for (size_t i = 0; i < glyphs.size(); ++i)
    strip_.Draw(painter, QPoint(kMargin + static_cast<int>(i) * glyphSize_.width(), kMargin),
                QPoint(glyphs[i] * glyphSize_.width(), 0), glyphSize_);
}

}  // namespace vigilorix::ui

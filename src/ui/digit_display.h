// A number drawn with glyphs from a digit strip: 12 glyphs of equal width side
// by side (0-9, a blank, a minus sign). The control sizes itself to its
// digits plus a 3-pixel margin on every side.
//
// Usage:
//   auto* hours = new CDigitDisplay(window);
//   hours->move(169, 68);
//   hours->SetBitmap(res::kDigitStrip, 2);
//   hours->SetLeadingZeros(true, false);
//   hours->SetValue(7, true);              // shows 07
#pragma once

#include <QWidget>

#include <vector>

#include "ui/resources.h"

namespace vigilorix::ui {

constexpr int kGlyphBlank = 10;
constexpr int kGlyphMinus = 11;

// The glyph for each position: the value printed right-aligned in count
// positions ("%*d"), its last count characters taken; a digit is its own
// glyph, '-' the minus, a blank either 0 (leading zeros on and the value not
// negative) or the blank glyph.
std::vector<int> DigitGlyphs(int value, int count, bool leadingZeros);

class CDigitDisplay : public QWidget {
  Q_OBJECT

 public:
  // Edges kept in place when the control resizes itself.
  static constexpr int kAnchorLeft = 4;
  static constexpr int kAnchorTop = 8;

  explicit CDigitDisplay(QWidget* parent = nullptr);

  // Loads the digit strip and sets the digit count (resizing). False when the
  // picture is missing or narrower than 12 pixels.
  bool SetBitmap(int id, int digitCount);
  void SetValue(int value, bool repaint);
  void SetLeadingZeros(bool on, bool repaint);
  // 1 to 10; other counts are ignored. Resizes the control.
  void SetDigitCount(int count);
  void SetAnchor(int flags) { anchor_ = flags; }

  int value() const { return value_; }
  int digitCount() const { return digitCount_; }
  bool leadingZeros() const { return leadingZeros_; }
  QSize glyphSize() const { return glyphSize_; }
  std::vector<int> Glyphs() const { return DigitGlyphs(value_, digitCount_, leadingZeros_); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Resize();

  SkinPixmap strip_;
  QSize glyphSize_;
  int digitCount_ = 2;
  int value_ = 0;
  bool leadingZeros_ = false;
  int anchor_ = kAnchorLeft | kAnchorTop;
};

}  // namespace vigilorix::ui

// The desktop program's numbered resources, embedded with Qt's resource
// system at build time (resources/skin draws them): bitmaps, icons, raw data
// and the string table.
//
// Usage:
//   SkinPixmap lamp = LoadSkinBitmap(res::kLampStrip);   // 1x and, when drawn, @2x
//   if (lamp.isNull()) ...;                               // missing number
//   QString tip = LoadStringResource(res::kStrStart);     // "Start"
//   QPixmap back = LoadJpegBitmap(res::kMainBackground, widget->devicePixelRatioF());
//
// A missing number gives a null picture, an empty text or no bytes; callers
// decide what that means (buttons fall back to their normal picture).
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/still_image.h"

class QPainter;

namespace vigilorix::ui {

// One picture at the layout's size plus, when the generator drew it, a copy
// at twice the size for screens with a device pixel ratio of 2.
class SkinPixmap {
 public:
  SkinPixmap() = default;
  SkinPixmap(QPixmap normal, QPixmap doubled);
  bool isNull() const { return normal_.isNull(); }
  // Size in layout pixels.
  QSize size() const { return normal_.size(); }
  // The copy to draw on a device with that pixel ratio (its own ratio set).
  const QPixmap& ForRatio(qreal devicePixelRatio) const;
  const QPixmap& normal() const { return normal_; }

  // Copies size layout pixels from source (in layout pixels) of the picture
  // to destination, using the copy that suits the painter's device.
  void Draw(QPainter& painter, QPoint destination, QPoint source, QSize size) const;

 private:
  QPixmap normal_;
  QPixmap doubled_;
};

// The pixel ratio of what the painter draws on.
qreal TargetPixelRatio(const QPainter& painter);

// Bitmap resource by number; scale 2 asks for the double-size drawing.
QImage LoadBitmapImage(int id, int scale = 1);
SkinPixmap LoadSkinBitmap(int id);
// Icon resource by number, with every size the generator drew.
QIcon LoadIconResource(int id);
// Raw data resource by number (scale 2: the double-size JPEG, where one exists).
std::optional<std::vector<uint8_t>> LoadRawDataResource(int id, int scale = 1);
// String table entry; empty when the number has none.
QString LoadStringResource(int id);

// The embedded raw data as a source for StillImage::LoadJpegResource.
class EmbeddedResources : public imaging::ResourceSource {
 public:
  explicit EmbeddedResources(int scale = 1) : scale_(scale) {}
  std::optional<std::vector<uint8_t>> FindRawData(int id) const override;

 private:
  int scale_;
};

// A picture for the screen made from a still image (24-bit or colour-table).
// Null for an empty image.
QImage MakeDisplayImage(const imaging::StillImage& image);
QPixmap MakeDisplayBitmap(const imaging::StillImage& image);

// Decodes the JPEG raw-data resource through StillImage and makes a display
// bitmap of it; on a screen with a ratio above 1 the double-size JPEG is used
// when present (the pixmap's ratio is then 2, its layout size unchanged).
// Null, and *error says why, when the resource is missing or corrupt.
QPixmap LoadJpegBitmap(int id, qreal devicePixelRatio = 1.0, std::string* error = nullptr);

}  // namespace vigilorix::ui

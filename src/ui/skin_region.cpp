/*
 * Turns mask pictures and outline bytes into QRegions that shape windows. RegionFromBitmap scans
 * each row for runs of non-transparent pixels, adds one rectangle one pixel high per run, and
 * unites the collected batches into the result. RegionFromData unites the rectangles that
 * DecodeRegionData returns, and ApplyRegionResource chains the raw-data lookup, decoding and
 * setMask.
 */
#include "ui/skin_region.h"

#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/region_data.h"
#include "ui/resources.h"

namespace vigilorix::ui {
namespace {

// The platform's limit on one region-data block; detailed masks are built
// from several blocks united.
constexpr int kRectsPerBatch = 2000;
// Step by which the batch buffer's capacity grows.
constexpr int kBufferStep = 100;

void UniteBatch(QRegion& result, std::vector<QRect>& batch) {
  if (batch.empty()) return;
  QRegion part;
  // setRects builds the part straight from the list; within one batch the runs do not overlap and
  // come in row order.
  part.setRects(batch.data(), static_cast<int>(batch.size()));
  result = result.united(part);
  batch.clear();
}

}  // namespace

std::optional<QRegion> RegionFromBitmap(const QImage& bitmap, QColor transparent, int tolerance) {
  if (bitmap.isNull()) return std::nullopt;
  // A 32-bit copy addressed top-down, whatever format the picture came in.
  const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
  if (pixels.isNull()) return std::nullopt;
  tolerance = std::max(tolerance, 0);
  const int lowR = transparent.red(), lowG = transparent.green(), lowB = transparent.blue();
  // Example: transparent (255, 0, 0) with tolerance 10 treats red 255 with green 0–10 and blue
  // 0–10 as transparent. A negative tolerance acts as 0.
  const int highR = std::min(lowR + tolerance, 255), highG = std::min(lowG + tolerance, 255),
            highB = std::min(lowB + tolerance, 255);
  auto isTransparent = [&](QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB;
  };

  QRegion result;
  std::vector<QRect> batch;
  batch.reserve(kBufferStep);
  const int width = pixels.width();
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    int x = 0;
    while (x < width) {
      while (x < width && isTransparent(row[x])) ++x;
      // A row that ends in transparent pixels adds no further run.
      if (x == width) break;
      const int first = x;
      while (x < width && !isTransparent(row[x])) ++x;
      // Capacity grows in steps of kBufferStep, so the buffer reallocates at most once per 100
      // rectangles.
      if (batch.size() == batch.capacity()) batch.reserve(batch.capacity() + kBufferStep);
      // QRect built from two points includes both corners: a run from x 3 to 7 gives QRect(3, y,
      // 5, 1).
      batch.emplace_back(QPoint(first, y), QPoint(x - 1, y));
      // Uniting every 2000 rectangles keeps each setRects call within the per-block limit.
      if (static_cast<int>(batch.size()) == kRectsPerBatch) UniteBatch(result, batch);
    }
  }
  UniteBatch(result, batch);
  return result;
}

std::optional<QRegion> RegionFromData(std::span<const uint8_t> bytes, std::string* error) {
  std::optional<std::vector<RegionRect>> rects = DecodeRegionData(bytes, error);
  if (!rects) return std::nullopt;
  if (rects->empty()) {
    if (error) *error = "region data holds no rectangles";
    return std::nullopt;
  }
  // Stored rectangles may come in any order and may overlap, so each one is
  // united in rather than handed over as a banded list.
  QRegion result;
  // right and bottom are exclusive: left 0 and right 10 give width 10.
  for (const RegionRect& r : *rects) result += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return result;
}

bool ApplyRegionResource(QWidget* window, int id, bool redraw) {
  if (window == nullptr) return false;
  std::optional<std::vector<uint8_t>> bytes = LoadRawDataResource(id);
  // An empty resource counts as missing, and the window's mask is left untouched on every failure.
  if (!bytes || bytes->empty()) return false;
  std::optional<QRegion> region = RegionFromData(*bytes);
  if (!region) return false;
  window->setMask(*region);
  if (redraw) window->repaint();
  return true;
}

}  // namespace vigilorix::ui

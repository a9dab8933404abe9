// Window shapes for the skin: regions from mask pictures and from the
// numbered outline resources.
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class QWidget;

namespace vigilorix::ui {

// Every pixel whose colour lies outside [transparent, transparent + tolerance]
// (per channel, clamped to 255) belongs to the region, built from one
// rectangle per run of such pixels, row by row, in batches of at most 2000
// rectangles. Alpha is ignored. Nothing for a null picture.
std::optional<QRegion> RegionFromBitmap(const QImage& bitmap, QColor transparent = QColor(255, 0, 0),
                                        int tolerance = 0);

// Builds a region from region data (see region_data.h); nothing, with a
// reason, for malformed data or data without rectangles.
std::optional<QRegion> RegionFromData(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Shapes the window with the outline in the raw-data resource with that
// number. False, with the window's shape unchanged, when the resource is
// missing, empty or malformed. redraw repaints the window at once.
bool ApplyRegionResource(QWidget* window, int id, bool redraw);

}  // namespace vigilorix::ui

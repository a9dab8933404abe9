// The file list's picture of a recording: the first picture of an MPEG-1 file
// from our own decoder, stretched to 60 × 50. Safe to call on any thread.
#pragma once

#include <QImage>
#include <QString>

namespace vigilorix::ui {

// A null image when the file is no MPEG-1 stream we can decode (a snapshot
// .jpg, a damaged or unreadable file).
QImage DecodeThumbnail(const QString& path);

// The first picture at its own size, or a null image.
QImage DecodeFirstPicture(const QString& path);

}  // namespace vigilorix::ui

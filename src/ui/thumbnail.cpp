/*
 * Decodes the first picture of a recording and turns the decoder's bottom-up BGR bitmap into a
 * top-down RGB QImage. DecodeThumbnail then stretches that picture to the list's thumbnail size.
 */
#include "ui/thumbnail.h"

#include <new>
#include <vector>

#include "codec/decoder/mpeg_picture_decoder.h"
#include "ui/file_list_model.h"

namespace vigilorix::ui {

QImage DecodeFirstPicture(const QString& path) {
  codec::MpegPictureDecoder decoder;
  const QByteArray name = path.toLocal8Bit();
  if (decoder.Open(name.constData(), nullptr, 0, 0, 2048, 2048) != 1) return {};
  // Both Open and DecodeNextPicture succeed only when they return 1; anything else gives a null
  // image.
  if (decoder.DecodeNextPicture() != 1) return {};
  std::vector<uint8_t> bitmap;
  // If allocating a large picture fails, the result is a null image instead of an exception thrown
  // to the caller.
  try {
    bitmap.resize(decoder.PictureSize(codec::kFormatBitmap));
  } catch (const std::bad_alloc&) {
    return {};
  }
  int width = 0;
  int height = 0;
  // The buffer must be larger than the 54-byte header, and a GetPicture result of 0 counts as
  // failure.
  if (bitmap.size() <= 54 || decoder.GetPicture(bitmap, &width, &height, codec::kFormatBitmap) == 0) return {};
  if (width <= 0 || height <= 0) return {};
  // Bottom-up BGR rows without padding after a 54-byte header.
  QImage picture(width, height, QImage::Format_RGB888);
  if (picture.isNull()) return {};
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const uint8_t* rows = bitmap.data() + 54;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so output row 0 reads stored row height - 1.
    const uint8_t* src = rows + static_cast<size_t>(height - 1 - y) * rowBytes;
    uchar* dst = picture.scanLine(y);
    for (int x = 0; x < width; ++x) {
      // Each pixel's three bytes are reversed, from BGR order to RGB.
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  return picture;
}

QImage DecodeThumbnail(const QString& path) {
  const QImage picture = DecodeFirstPicture(path);
  if (picture.isNull()) return {};
  // The aspect ratio is ignored, so any picture fills the whole thumbnail; the result is converted
  // to RGB32.
  return picture.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

}  // namespace vigilorix::ui

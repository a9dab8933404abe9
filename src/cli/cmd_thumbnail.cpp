// thumbnail IN.mpg OUT.(bmp|jpg): the first picture of an MPEG-1 file (system
// or video stream), decoded by our decoder and saved by the still-image writer.
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "codec/decoder/mpeg_picture_decoder.h"
#include "imaging/still_image.h"

namespace vigilorix::cli {
namespace {

std::string DescribeOpenError(int code) {
  switch (code) {
    case codec::kDecoderHeaderError: return "the sequence header cannot be read";
    case codec::kDecoderOpenError: return "cannot open the file";
    case codec::kDecoderNoMemory: return "out of memory";
    case codec::kDecoderNotMpeg: return "not an MPEG-1 video or system stream";
    case codec::kDecoderUnsupported: return "unsupported stream kind (transport or MPEG-2 stream)";
    default: return "cannot be decoded";
  }
}

}  // namespace

int RunThumbnail(const Args& args) {
  using imaging::StillFormat;
  if (args.size() != 2) return UsageError("usage: thumbnail IN.mpg OUT.(bmp|jpg)");
  const std::string& in = args[0];
  const std::string& out = args[1];
  const StillFormat format = imaging::FormatForPath(out);
  if (format != StillFormat::kBitmap && format != StillFormat::kJpeg)
    return UsageError(out + ": the output name must end in .bmp or .jpg");

  codec::MpegPictureDecoder decoder;
  int rc = decoder.Open(in.c_str(), nullptr, 0, 0, 2048, 2048);
  if (rc != 1) return Fail(in + ": " + DescribeOpenError(rc) + " (code " + std::to_string(rc) + ")");
  rc = decoder.DecodeNextPicture();
  if (rc != 1) return Fail(in + ": no picture could be decoded (code " + std::to_string(decoder.error()) + ")");

  std::vector<uint8_t> bitmap;
  try {
    bitmap.resize(decoder.PictureSize(codec::kFormatBitmap));
  } catch (const std::bad_alloc&) {
    return Fail(in + ": out of memory");
  }
  int width = 0;
  int height = 0;
  if (decoder.GetPicture(bitmap, &width, &height, codec::kFormatBitmap) == 0)
    return Fail(in + ": the picture cannot be converted (code " + std::to_string(decoder.error()) + ")");
  decoder.Close();

  // The decoder's rows are unpadded; the still image pads each to 4 bytes.
  imaging::StillImage picture;
  if (!picture.Create(width, height, 24)) return Fail(in + ": out of memory");
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const uint8_t* rows = bitmap.data() + 54;
  for (int y = 0; y < height; ++y) {
    // Bottom-up in both: row y of memory is picture row height - 1 - y.
    std::memcpy(picture.Row(height - 1 - y), rows + static_cast<size_t>(y) * rowBytes, rowBytes);
  }
  std::string why;
  if (!picture.Save(out, &why)) return Fail(out + ": " + why);
  return kExitOk;
}

}  // namespace vigilorix::cli

// image IN.jpg OUT.(bmp|gif|jpg): a JPEG through the still-image reader,
// saved again by the output's extension.
#include "cli/cli_common.h"
#include "imaging/still_image.h"

namespace vigilorix::cli {

int RunImage(const Args& args) {
  using imaging::StillFormat;
  if (args.size() != 2) return UsageError("usage: image IN.jpg OUT.(bmp|gif|jpg)");
  const std::string& in = args[0];
  const std::string& out = args[1];
  // Saving reports success for TIFF names without writing anything; a user
  // asking for a file must not be told it was made.
  switch (imaging::FormatForPath(out)) {
    case StillFormat::kNone: return UsageError(out + ": the output name must end in .bmp, .gif or .jpg");
    case StillFormat::kTiff: return Fail(out + ": TIFF pictures are not written (use .bmp, .gif or .jpg)");
    default: break;
  }
  imaging::StillImage picture;
  std::string why;
  if (!picture.LoadJpeg(in, &why)) return Fail(in + ": " + why);
  picture.MakePalette();  // grey pictures need it for GIF; colour ones have no table
  if (!picture.Save(out, &why)) return Fail(out + ": " + why);
  return kExitOk;
}

}  // namespace vigilorix::cli

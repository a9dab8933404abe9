// JPEG through libjpeg: snapshots out, skin pictures and user files in.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes.
#include <jerror.h>

#include "imaging/output_file.h"
#include "imaging/still_image_detail.h"
#include "imaging/yuv420_jpeg.h"

namespace vigilorix::imaging::detail {

namespace {

// Pictures larger than this (134 megapixels, above any camera's photos) are
// refused before libjpeg allocates for them; a forged header must not cost
// gigabytes.
constexpr uint64_t kMaxJpegPixels = uint64_t{1} << 27;
// libjpeg's own working memory (progressive coefficients, the quantiser's
// full-image buffer) is held under this; at the pixel limit a progressive
// 4:4:4 picture needs about 1.2 GB.
constexpr long kMaxLibraryMemory = 2048L * 1024 * 1024;

// libjpeg ends a fatal error by calling error_exit, which must not return;
// warnings only call emit_message and carry on. Fatal errors and the
// warnings that mean truncated or corrupt picture data (the rest of the
// picture would be made up) end here: the message is kept and control jumps
// back to Guarded, which reports false. Other warnings (stray bytes between
// segments, an unknown JFIF revision) leave the picture whole and are let
// pass, as other readers do. The steps run under Guarded are plain libjpeg
// calls holding no C++ objects with destructors, because the jump skips their
// frames.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void TrapExit(j_common_ptr cinfo) {
  ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, trap->message);
  std::longjmp(trap->jump, 1);
}

// Warnings after which the pixels are no longer the file's own.
bool DamagesThePicture(int messageCode) {
  switch (messageCode) {
    case JWRN_JPEG_EOF:       // the file ends early
    case JWRN_HIT_MARKER:     // a data segment ends early
    case JWRN_MUST_RESYNC:    // a restart marker is missing
    case JWRN_HUFF_BAD_CODE:  // undecodable entropy-coded data
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:  // progressive scans that do not add up
    case JWRN_NOT_SEQUENTIAL: return true;
    default: return false;
  }
}

void TrapMessage(j_common_ptr cinfo, int level) {
  // Level -1 is a warning; higher levels are trace messages.
  if (level < 0 && DamagesThePicture(cinfo->err->msg_code)) TrapExit(cinfo);
}

jpeg_error_mgr* InstallTrap(ErrorTrap& trap) {
  jpeg_std_error(&trap.manager);
  trap.manager.error_exit = TrapExit;
  trap.manager.emit_message = TrapMessage;
  trap.message[0] = '\0';
  return &trap.manager;
}

template <typename Step>
bool Guarded(ErrorTrap& trap, Step&& step) {
  if (setjmp(trap.jump) != 0) return false;
  step();
  return true;
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// The steps after the source is set: header, quantiser set-up, scanlines.
bool DecodeSteps(jpeg_decompress_struct& cinfo, ErrorTrap& trap, StillImage& out, std::string* error) {
  int header = 0;
  if (!Guarded(trap, [&] { header = jpeg_read_header(&cinfo, TRUE); })) return Fail(error, trap.message);
  if (header != JPEG_HEADER_OK) return Fail(error, "no picture in the JPEG data");
  if (uint64_t{cinfo.image_width} * cinfo.image_height > kMaxJpegPixels) {
    return Fail(error, "picture of " + std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                           " pixels is too large");
  }

  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (grey) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    cinfo.out_color_space = JCS_RGB;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 128;
  }
  cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  if (!Guarded(trap, [&] { jpeg_start_decompress(&cinfo); })) return Fail(error, trap.message);

  const int32_t width = static_cast<int32_t>(cinfo.output_width);
  const int32_t height = static_cast<int32_t>(cinfo.output_height);
  if (!out.Create(width, height, grey ? 8 : 24)) return Fail(error, "not enough memory for the picture");
  if (grey ? cinfo.output_components != 1
           : (cinfo.colormap == nullptr || cinfo.out_color_components != 3 || cinfo.actual_number_of_colors > 128)) {
    return Fail(error, "unexpected output from the JPEG library");
  }

  // Quantised colour rows arrive as colour-map indices, one byte a pixel.
  std::vector<JSAMPLE> indices(grey ? 0 : static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    JSAMPROW row = grey ? out.Row(y) : indices.data();
    JDIMENSION got = 0;
    if (!Guarded(trap, [&] { got = jpeg_read_scanlines(&cinfo, &row, 1); })) return Fail(error, trap.message);
    if (got != 1) return Fail(error, "the JPEG data ends early");
    if (!grey) {
      uint8_t* bgr = out.Row(y);
      for (int32_t x = 0; x < width; ++x) {
        const int index = indices[static_cast<size_t>(x)];
        bgr[x * 3 + 0] = cinfo.colormap[2][index];
        bgr[x * 3 + 1] = cinfo.colormap[1][index];
        bgr[x * 3 + 2] = cinfo.colormap[0][index];
      }
    }
  }
  if (!Guarded(trap, [&] { jpeg_finish_decompress(&cinfo); })) return Fail(error, trap.message);
  return true;
}

template <typename SetSource>
bool Decode(SetSource&& setSource, StillImage& out, std::string* error) {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  cinfo.err = InstallTrap(trap);
  if (!Guarded(trap, [&] { jpeg_create_decompress(&cinfo); })) return Fail(error, trap.message);
  bool ok = Guarded(trap, [&] { setSource(cinfo); });
  ok = ok ? DecodeSteps(cinfo, trap, out, error) : Fail(error, trap.message);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// One row of the picture as red, green, blue bytes.
void RowToRgb(const StillImage& image, int32_t y, uint8_t* rgb) {
  const uint8_t* row = image.Row(y);
  const int32_t width = image.width();
  if (image.bits() == 24) {
    for (int32_t x = 0; x < width; ++x) {
      rgb[x * 3 + 0] = row[x * 3 + 2];
      rgb[x * 3 + 1] = row[x * 3 + 1];
      rgb[x * 3 + 2] = row[x * 3 + 0];
    }
    return;
  }
  // 1- and 4-bit pictures go through their colour table.
  const int bits = image.bits();
  const uint8_t* table = image.colourTable();
  const int entries = image.colourCount();
  for (int32_t x = 0; x < width; ++x) {
    const int bitPos = x * bits;
    int index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1 << bits) - 1);
    if (index >= entries) index = 0;
    rgb[x * 3 + 0] = table[index * 4 + 2];
    rgb[x * 3 + 1] = table[index * 4 + 1];
    rgb[x * 3 + 2] = table[index * 4 + 0];
  }
}

bool EncodeSteps(jpeg_compress_struct& cinfo, ErrorTrap& trap, const StillImage& image, std::FILE* file,
                 std::string* error) {
  // 8-bit pictures are written as one grey component, their index values
  // taken as grey levels.
  const bool grey = image.bits() == 8;
  if (!Guarded(trap, [&] {
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = static_cast<JDIMENSION>(image.width());
        cinfo.image_height = static_cast<JDIMENSION>(image.height());
        cinfo.input_components = grey ? 1 : 3;
        cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo);  // quality 75
        jpeg_start_compress(&cinfo, TRUE);
      })) {
    return Fail(error, trap.message);
  }
  std::vector<JSAMPLE> rgb(grey ? 0 : static_cast<size_t>(image.width()) * 3);
  for (int32_t y = 0; y < image.height(); ++y) {
    JSAMPROW row;
    if (grey) {
      // libjpeg only reads input rows; its interface just lacks the const.
      row = const_cast<JSAMPROW>(image.Row(y));
    } else {
      RowToRgb(image, y, rgb.data());
      row = rgb.data();
    }
    if (!Guarded(trap, [&] { jpeg_write_scanlines(&cinfo, &row, 1); })) return Fail(error, trap.message);
  }
  if (!Guarded(trap, [&] { jpeg_finish_compress(&cinfo); })) return Fail(error, trap.message);
  return true;
}

}  // namespace

bool DecodeJpegFile(std::FILE* file, StillImage& out, std::string* error) {
  return Decode([file](jpeg_decompress_struct& cinfo) { jpeg_stdio_src(&cinfo, file); }, out, error);
}

bool DecodeJpegMemory(std::span<const uint8_t> bytes, StillImage& out, std::string* error) {
  if (bytes.empty()) return Fail(error, "empty JPEG data");
  return Decode(
      [bytes](jpeg_decompress_struct& cinfo) {
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
      },
      out, error);
}

bool WriteJpeg(const StillImage& image, const std::string& path, std::string* error) {
  OutputFile out;
  if (!out.Open(path, error)) return false;
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  cinfo.err = InstallTrap(trap);
  if (!Guarded(trap, [&] { jpeg_create_compress(&cinfo); })) return Fail(error, trap.message);
  const bool ok = EncodeSteps(cinfo, trap, image, out.stream(), error);
  jpeg_destroy_compress(&cinfo);
  if (!ok) return false;
  return out.Commit(error);
}

}  // namespace vigilorix::imaging::detail

namespace vigilorix::imaging {

namespace {

// libjpeg's raw-data calls take 16 luma rows and 8 rows of each chroma plane
// (one MCU row of 2 × 2 / 1 × 1 / 1 × 1 sampling) at a time.
constexpr int kMcuRows = 16;

struct RawRows {
  JSAMPROW y[kMcuRows];
  JSAMPROW u[kMcuRows / 2];
  JSAMPROW v[kMcuRows / 2];
  JSAMPARRAY planes[3] = {y, u, v};

  // Points the rows at MCU row `top` (a luma row) of the picture.
  void Aim(const uint8_t* picture, int width, int height, int top) {
    uint8_t* base = const_cast<uint8_t*>(picture);
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = lumaBytes / 4;
    const int cw = width / 2;
    for (int r = 0; r < kMcuRows; ++r) y[r] = base + static_cast<size_t>(top + r) * width;
    for (int r = 0; r < kMcuRows / 2; ++r) {
      const size_t offset = static_cast<size_t>(top / 2 + r) * cw;
      u[r] = base + lumaBytes + offset;
      v[r] = base + lumaBytes + chromaBytes + offset;
    }
  }
};

bool SizeFits(int width, int height) {
  return width > 0 && height > 0 && width % 16 == 0 && height % 16 == 0 &&
         uint64_t(width) * uint64_t(height) <= detail::kMaxJpegPixels;
}

void SetSampling(jpeg_component_info* components) {
  components[0].h_samp_factor = components[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) components[c].h_samp_factor = components[c].v_samp_factor = 1;
}

}  // namespace

bool CompressYuv420Jpeg(const uint8_t* picture, int width, int height, int quality, std::vector<uint8_t>& out) {
  if (picture == nullptr || !SizeFits(width, height)) return false;
  jpeg_compress_struct cinfo;
  detail::ErrorTrap trap;
  cinfo.err = detail::InstallTrap(trap);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  RawRows rows;
  bool ok = detail::Guarded(trap, [&] {
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.raw_data_in = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    SetSampling(cinfo.comp_info);
    // No JFIF marker: the samples are not JFIF's full-range YCbCr of an RGB picture.
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    for (int top = 0; top < height; top += kMcuRows) {
      rows.Aim(picture, width, height, top);
      jpeg_write_raw_data(&cinfo, rows.planes, kMcuRows);
    }
    jpeg_finish_compress(&cinfo);
  });
  if (ok) out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return ok;
}

bool DecompressYuv420Jpeg(std::span<const uint8_t> jpeg, int width, int height, uint8_t* picture) {
  if (picture == nullptr || jpeg.empty() || !SizeFits(width, height)) return false;
  jpeg_decompress_struct cinfo;
  detail::ErrorTrap trap;
  cinfo.err = detail::InstallTrap(trap);
  RawRows rows;
  bool shaped = false;
  bool ok = detail::Guarded(trap, [&] {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return;
    const jpeg_component_info* c = cinfo.comp_info;
    shaped = cinfo.image_width == JDIMENSION(width) && cinfo.image_height == JDIMENSION(height) &&
             cinfo.num_components == 3 && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 &&
             c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    if (!shaped) return;
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = cinfo.jpeg_color_space;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    for (int top = 0; top < height; top += kMcuRows) {
      rows.Aim(picture, width, height, top);
      if (jpeg_read_raw_data(&cinfo, rows.planes, kMcuRows) != kMcuRows) {
        shaped = false;
        return;
      }
    }
    jpeg_finish_decompress(&cinfo);
  });
  jpeg_destroy_decompress(&cinfo);
  return ok && shaped;
}

}  // namespace vigilorix::imaging

/*
 * Decodes MPEG-1 video for MpegPictureDecoder. Open has StreamReader probe the file, reads the
 * sequence header and the first GOP with ReadStreamStart, and sets up VideoDecoder.
 * DecodeNextPicture pulls start codes, passing a picture header and its slices to VideoDecoder
 * until the next non-slice code. GetPicture copies out a plane or converts the picture to a BMP.
 * Impl holds the shared state: pendingCode carries a consumed but unhandled start code across
 * calls, and gopBase with picturesDecoded yields display indices. CountPictures reads the file's
 * tail raw without moving the stream position; every call needs Open first, and GetPicture needs a
 * decoded picture.
 */
#include "codec/decoder/mpeg_picture_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/decoder/stream_reader.h"
#include "codec/decoder/video_decoder.h"
#include "codec/frame_rates.h"

namespace vigilorix::codec {
namespace {

using detail::Frame;
using detail::Plane;

// Any value outside 0..255 would do, since pendingCode only ever holds a code byte or this marker.
constexpr int kNoPendingCode = -2;
// Units larger than these are damaged: a sequence header is at most 140
// bytes, and no slice of a 4095 x 4095 picture needs more than a few MB.
constexpr size_t kMaxHeaderUnit = 4096;
// 16 << 20 is 16 MiB. ReadUnit stores no bytes beyond this but still consumes them up to the next
// start code.
constexpr size_t kMaxSliceUnit = 16u << 20;
// A 14-byte file header plus a 40-byte info header, the layout GetPicture writes.
constexpr size_t kBitmapHeaderSize = 54;
// How much of the file's end CountPictures looks at first.
constexpr size_t kTailWindow = 256u << 10;
// and at most, so a long file without GOP headers is not read into memory whole.
constexpr int64_t kMaxTailWindow = int64_t{64} << 20;

// Pictures per second for time codes, by picture_rate (non-integer rates
// count as their rounded-up rate, as drop-frame-free time codes do).
int TimeCodeRate(int frameRateCode) { return FrameRateRounded(frameRateCode & 15); }

// Picture number of a GOP time code (the 4 bytes after its start code).
int64_t GopPictureNumber(const uint8_t* b, int frameRateCode) {
  // Assembled big-endian, so the field shifts below count from bit 31 of the first byte.
  const uint32_t v =
      static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  const int64_t hours = (v >> 26) & 31;    // time_code_hours (after drop_frame_flag)
  const int64_t minutes = (v >> 20) & 63;  // time_code_minutes
  const int64_t seconds = (v >> 13) & 63;  // time_code_seconds (after marker_bit)
  const int64_t pictures = (v >> 7) & 63;  // time_code_pictures
  // For 1 h 2 min 3 s and 4 pictures at a time-code rate of 25: (3600 + 120 + 3) × 25 + 4 = 93079.
  return (hours * 3600 + minutes * 60 + seconds) * TimeCodeRate(frameRateCode) + pictures;
}

// Little-endian writers for the BMP header fields.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows of (crv, cbu, cgu, cgv) in 16.16 fixed point by matrix_coefficients,
// the inverses of the matrices of ISO/IEC 13818-2 Table 6-9.
constexpr int kColourMatrix[8][4] = {
    {117504, 138453, 13954, 34903},  // 0 (forbidden; taken as 1)
    {117504, 138453, 13954, 34903},  // 1 ITU-R BT.709
    {104597, 132201, 25675, 53279},  // 2 unspecified
    {104597, 132201, 25675, 53279},  // 3 reserved
    {104448, 132798, 24759, 53109},  // 4 FCC
    {104597, 132201, 25675, 53279},  // 5 ITU-R BT.470-2 System B, G (MPEG-1)
    {104597, 132201, 25675, 53279},  // 6 SMPTE 170M
    {117579, 136230, 16907, 35559},  // 7 SMPTE 240M
};

// Saturates the fixed-point results to 0..255 without branches. Entry i holds i − 512 clamped, so
// indexes from −512 to 1023 relative to kOffset are valid.
struct ClipTable {
  // Index value + kOffset; the widest sum of the conversion stays inside.
  static constexpr int kOffset = 512;
  uint8_t v[1536];
  ClipTable() {
    for (int i = 0; i < 1536; ++i) v[i] = static_cast<uint8_t>(std::clamp(i - kOffset, 0, 255));
  }
};

// Built once on first use and shared by every conversion.
const ClipTable& Clip() {
  static const ClipTable table;
  return table;
}

// Chroma to full size by a [1 3] / [3 1] filter in each direction (samples
// sit between luminance samples in MPEG-1), vertically first, then across.
bool ConvertToBgr(const uint8_t* yPlane, size_t yStride, const uint8_t* cb, const uint8_t* cr, size_t cStride,
                  int width, int height, int matrix, uint8_t* out, std::vector<int16_t>& scratch) {
  // A matrix code outside 0..7 would index past kColourMatrix.
  if (matrix < 0 || matrix > 7 || width <= 0 || height <= 0) return false;
  // Chroma sizes round up, so a width of 5 gives 3 chroma columns.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  const size_t w = static_cast<size_t>(width);
  // The scratch holds two components at chroma width by full height after the vertical pass, then
  // two at full size after the horizontal pass.
  const size_t verticalSize = static_cast<size_t>(cw) * static_cast<size_t>(height) * 2;
  const size_t fullSize = w * static_cast<size_t>(height) * 2;
  try {
    // The scratch only grows, so converting many pictures of one size allocates once. An
    // allocation failure returns false instead of throwing.
    if (scratch.size() < verticalSize + fullSize) scratch.resize(verticalSize + fullSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int16_t* vertical[2] = {scratch.data(), scratch.data() + static_cast<size_t>(cw) * height};
  int16_t* full[2] = {scratch.data() + verticalSize, scratch.data() + verticalSize + w * height};
  const uint8_t* planes[2] = {cb, cr};
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < height; ++y) {
      const int k = y >> 1;
      // Each output row blends its own chroma row (weight 3) with the neighbour on its side
      // (weight 1). Odd rows take the row below, even rows the row above, clamped at the edges.
      // For y = 0, k is 0 and near clamps from −1 to 0.
      const int near = std::clamp((y & 1) ? k + 1 : k - 1, 0, ch - 1);
      const uint8_t* a = planes[c] + static_cast<size_t>(k) * cStride;
      const uint8_t* b = planes[c] + static_cast<size_t>(near) * cStride;
      int16_t* row = vertical[c] + static_cast<size_t>(y) * cw;
      // The sums reach at most 4 × 255 = 1020, well inside int16.
      for (int x = 0; x < cw; ++x) row[x] = static_cast<int16_t>(3 * a[x] + b[x]);
    }
    for (int y = 0; y < height; ++y) {
      const int16_t* row = vertical[c] + static_cast<size_t>(y) * cw;
      int16_t* dst = full[c] + static_cast<size_t>(y) * w;
      for (int x = 0; x < width; ++x) {
        const int k = x >> 1;
        const int near = std::clamp((x & 1) ? k + 1 : k - 1, 0, cw - 1);
        // The second 3:1 pass brings the total weight to 16, and +8 rounds. For example, a
        // vertical sum of 404 in both columns gives (1212 + 404 + 8) >> 4 = 101. The largest
        // result, (4 × 1020 + 8) >> 4, is 255.
        dst[x] = static_cast<int16_t>((3 * row[k] + row[near] + 8) >> 4);
      }
    }
  }
  const int crv = kColourMatrix[matrix][0];
  const int cbu = kColourMatrix[matrix][1];
  const int cgu = kColourMatrix[matrix][2];
  const int cgv = kColourMatrix[matrix][3];
  // An offset pointer, so negative indexes down to −512 are valid.
  const uint8_t* clip = Clip().v + ClipTable::kOffset;
  for (int y = 0; y < height; ++y) {
    const uint8_t* luma = yPlane + static_cast<size_t>(y) * yStride;
    const int16_t* u = full[0] + static_cast<size_t>(y) * w;
    const int16_t* v = full[1] + static_cast<size_t>(y) * w;
    // Bottom picture row first.
    uint8_t* dst = out + static_cast<size_t>(height - 1 - y) * w * 3;
    for (int x = 0; x < width; ++x) {
      const int yy = 76309 * luma[x] - 1220944;  // 1.164 (Y - 16)
      const int cbv = u[x] - 128;
      const int crvv = v[x] - 128;
      // Output order is blue, green, red, and +32768 rounds the 16.16 sums. With Y = 16 and Cb =
      // Cr = 128, yy is 0 and every channel is 0. With Y = 235 the sum is 16744439, and >> 16
      // gives 255.
      dst[3 * x + 0] = clip[(yy + cbu * cbv + 32768) >> 16];
      dst[3 * x + 1] = clip[(yy - cgu * cbv - cgv * crvv + 32768) >> 16];
      dst[3 * x + 2] = clip[(yy + crv * crvv + 32768) >> 16];
    }
  }
  return true;
}

}  // namespace

bool ConvertYuv420ToBgr(const uint8_t* y, size_t yStride, const uint8_t* cb, const uint8_t* cr, size_t cStride,
                        int width, int height, int matrixCoefficients, uint8_t* bgrBottomUp) {
  // Uses a fresh scratch per call, whereas the decoder reuses Impl::conversionScratch across
  // pictures.
  std::vector<int16_t> scratch;
  return ConvertToBgr(y, yStride, cb, cr, cStride, width, height, matrixCoefficients, bgrBottomUp, scratch);
}

// Open creates this state, and Close or a failed Open destroys it, so every method checks state_
// before touching it.
struct MpegPictureDecoder::Impl {
  detail::StreamReader reader;
  detail::StreamReader second;  // only checked against the first
  detail::VideoDecoder video;
  // Bytes of the current start-code unit, reused by every ReadUnit.
  std::vector<uint8_t> unit;
  // Holds a start code already taken from reader but not yet handled. It is set when a picture
  // ends on a non-slice code, or when the stream start stops at a picture code.
  int pendingCode = kNoPendingCode;
  int frameRateCode = 0;
  // picturesDecoded at the last GOP header; displayIndex adds the temporal reference to it.
  int64_t gopBase = 0;
  int64_t picturesDecoded = 0;
  // Set by the first decoded picture; PictureSize and GetPicture refuse to work before then.
  bool havePicture = false;
  std::vector<int16_t> conversionScratch;
};

namespace {

// Reads up to the sequence header and the header information after it.
// On success the reader stands after the first GOP header, or after the
// first picture start code (*pendingCode = 0) in a stream without GOPs.
int ReadStreamStart(detail::StreamReader& reader, std::vector<uint8_t>& unit, detail::SequenceHeader* sequence,
                    int64_t* firstPictureNumber, int* pendingCode) {
  int code;
  do {
    // Scans past everything up to the first sequence header. A negative code means the data ended
    // or reading failed.
    code = reader.NextStartCode();
  } while (code >= 0 && code != 0xB3);
  // An I/O failure counts as a header error. Reaching the end with no sequence header means the
  // data is not MPEG.
  if (code < 0) return reader.ioError() ? kDecoderHeaderError : kDecoderNotMpeg;
  bool truncated;
  // truncated is not checked here; a unit over the limit reaches ParseSequenceHeader cut to 4096
  // bytes.
  reader.ReadUnit(unit, kMaxHeaderUnit, &truncated);
  if (!detail::ParseSequenceHeader(unit.data(), unit.size(), sequence)) return kDecoderHeaderError;
  *firstPictureNumber = 0;
  *pendingCode = kNoPendingCode;
  while (true) {
    code = reader.NextStartCode();
    // Data that ends before any GOP or picture header is a header error.
    if (code < 0) return kDecoderHeaderError;
    if (code == 0xB5) {
      reader.ReadUnit(unit, kMaxHeaderUnit, &truncated);
      // A sequence extension makes it an ISO/IEC 13818-2 stream, which this
      // decoder does not reconstruct.
      if (!unit.empty() && (unit[0] >> 4) == 1) return kDecoderUnsupported;
      continue;
    }
    if (code == 0xB8) {
      reader.ReadUnit(unit, kMaxHeaderUnit, &truncated);
      // The GOP time code needs its 4 bytes.
      if (unit.size() < 4) return kDecoderHeaderError;
      *firstPictureNumber = GopPictureNumber(unit.data(), sequence->frameRateCode);
      return 1;
    }
    if (code == 0x00) {
      *pendingCode = 0;
      return 1;
    }
    // A repeated sequence header replaces the first one.
    if (code == 0xB3) {
      reader.ReadUnit(unit, kMaxHeaderUnit, &truncated);
      if (!detail::ParseSequenceHeader(unit.data(), unit.size(), sequence)) return kDecoderHeaderError;
    }
    // User data and anything else before the first GOP is passed over.
  }
}

}  // namespace

MpegPictureDecoder::MpegPictureDecoder() = default;
MpegPictureDecoder::~MpegPictureDecoder() { Close(); }

int MpegPictureDecoder::Open(const char* path, const char* secondPath, int videoIndex, int secondVideoIndex,
                             size_t bufferSize, size_t secondBufferSize) {
  // Reopening needs Close first; the open decoder is kept as it is.
  if (state_ == kDecoderOpen) return error_ = kDecoderStateError;
  // nothrow new, so running out of memory becomes a result code.
  impl_.reset(new (std::nothrow) Impl);
  if (!impl_) return error_ = kDecoderNoMemory;
  // Every failure drops the half-built Impl, which leaves state_ closed and error_ set to the
  // code.
  auto fail = [&](int code) {
    impl_.reset();
    return error_ = code;
  };
  try {
    int rc = impl_->reader.Open(path, videoIndex, bufferSize);
    if (rc != 1) return fail(rc);
    detail::SequenceHeader sequence;
    int64_t firstNumber = 0;
    // Stops after the first GOP header or picture code, leaving pendingCode for DecodeNextPicture.
    rc = ReadStreamStart(impl_->reader, impl_->unit, &sequence, &firstNumber, &impl_->pendingCode);
    if (rc != 1) return fail(rc);

    if (secondPath != nullptr) {
      rc = impl_->second.Open(secondPath, secondVideoIndex, secondBufferSize);
      if (rc != 1) return fail(rc);
      detail::SequenceHeader other;
      int64_t otherFirst = 0;
      int otherPending = kNoPendingCode;
      // The second input is only probed for its header, and its pending code is discarded.
      // impl_->unit can be reused because the first header is already parsed into sequence.
      rc = ReadStreamStart(impl_->second, impl_->unit, &other, &otherFirst, &otherPending);
      if (rc != 1) return fail(rc);
      // Only picture width and height are compared.
      if (other.width != sequence.width || other.height != sequence.height) return fail(kDecoderStreamMismatch);
    }

    rc = impl_->video.SetSequence(sequence);
    if (rc != 1) return fail(rc);
    impl_->frameRateCode = sequence.frameRateCode;
    info_ = MpegStreamInfo{};
    info_.width = static_cast<uint16_t>(sequence.width);
    info_.height = static_cast<uint16_t>(sequence.height);
    info_.frameRateCode = sequence.frameRateCode;
    info_.frameRate = FrameRateValue(sequence.frameRateCode);
    info_.firstPictureNumber = firstNumber;
    info_.systemStream = impl_->reader.systemStream();
  } catch (const std::bad_alloc&) {
    return fail(kDecoderNoMemory);
  }
  // Results of a previous session are cleared only once opening succeeds.
  pictureInfo_ = MpegPictureInfo{};
  pictureCount_ = 0;
  bytesPerPicture_ = 0;
  error_ = 0;
  state_ = kDecoderOpen;
  return 1;
}

int64_t MpegPictureDecoder::CountPictures() {
  if (state_ != kDecoderOpen) return error_ = kDecoderStateError;
  detail::StreamReader& reader = impl_->reader;
  const int64_t size = reader.fileSize();
  std::vector<uint8_t> raw;
  std::vector<uint8_t> es;
  int64_t last = -1;
  bool found = false;
  try {
    // Windows grow 256 KB, 1 MB, 4 MB, 16 MB and 64 MB back from the end. The loop stops at the
    // first window that holds a GOP header or covers the whole file.
    for (int64_t window = kTailWindow;; window *= 4) {
      const int64_t offset = std::max<int64_t>(0, size - window);
      // ReadRaw seeks on its own and restores the stream position, so decoding can go on after
      // counting.
      if (!reader.ReadRaw(offset, static_cast<size_t>(size - offset), raw)) return error_ = kDecoderReadError;
      const std::vector<uint8_t>* video = &raw;
      // In a system stream only the payload of 0xE0 packets is scanned. Packets cut by the window
      // edge contribute what DemuxPiece can parse.
      if (reader.systemStream()) {
        es.clear();
        detail::DemuxPiece(raw.data(), raw.size(), 0xE0, es);
        video = &es;
      }
      const uint8_t* d = video->data();
      const size_t n = video->size();
      // The last GOP and the largest temporal reference after it.
      size_t lastGop = SIZE_MAX;
      // The last match wins. i + 8 <= n guarantees that the four time-code bytes after the code
      // exist.
      for (size_t i = 0; i + 8 <= n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB8) lastGop = i;
      }
      if (lastGop != SIZE_MAX) {
        const int64_t gop = GopPictureNumber(d + lastGop + 4, impl_->frameRateCode);
        int maxReference = -1;
        // temporal_reference is the 10 bits after each picture start code: 8 from the next byte
        // and the top 2 of the byte after.
        for (size_t i = lastGop + 8; i + 6 <= n; ++i) {
          if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00)
            maxReference = std::max(maxReference, d[i + 4] << 2 | d[i + 5] >> 6);
        }
        // The GOP's picture number plus the highest temporal reference after it gives the last
        // picture number. A GOP at 1000 with references up to 11 gives 1011; with no picture after
        // the GOP, maxReference −1 gives 999.
        last = gop + maxReference;
        found = true;
        break;
      }
      // At 64 MB, with part of the file still before the window, the search gives up instead of
      // reading more.
      if (offset > 0 && window >= kMaxTailWindow) break;  // no GOP near the end: not counted
      // Reached only when the window already spans the whole file.
      if (offset == 0) {
        // No GOP headers at all: every picture start code counts.
        int64_t pictures = 0;
        for (size_t i = 0; i + 4 <= n; ++i)
          if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x00) ++pictures;
        // With no pictures at all, last falls below firstPictureNumber and the check below rejects
        // it.
        last = info_.firstPictureNumber + pictures - 1;
        found = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return error_ = kDecoderNoMemory;
  }
  if (!found || last < info_.firstPictureNumber) return error_ = kDecoderNotMpeg;
  // First 0 and last 1011 give 1012 pictures. The check above keeps the count at least 1, so the
  // division below is never by zero.
  pictureCount_ = last - info_.firstPictureNumber + 1;
  // Average compressed bytes per picture over the whole file, headers included.
  bytesPerPicture_ = size / pictureCount_;
  return pictureCount_;
}

int MpegPictureDecoder::DecodeNextPicture() {
  if (state_ != kDecoderOpen) {
    error_ = kDecoderStateError;
    return 0;
  }
  Impl& m = *impl_;
  bool inPicture = false;
  detail::PictureHeader picture;
  // Closes the current picture. VideoDecoder's EndPicture sets damaged, and displayIndex counts
  // from the last GOP base. A read error still counts the picture as decoded but returns -8.
  auto finish = [&]() {
    pictureInfo_.damaged = !m.video.EndPicture();
    pictureInfo_.codingType = picture.codingType;
    pictureInfo_.temporalReference = picture.temporalReference;
    pictureInfo_.displayIndex = m.gopBase + picture.temporalReference;
    ++m.picturesDecoded;
    m.havePicture = true;
    if (m.reader.ioError()) {
      error_ = kDecoderReadError;
      return kDecoderReadError;
    }
    error_ = 0;
    return 1;
  };
  try {
    while (true) {
      int code;
      // A code carried over from the previous call or from Open is handled before anything more is
      // read.
      if (m.pendingCode != kNoPendingCode) {
        code = m.pendingCode;
        m.pendingCode = kNoPendingCode;
      } else {
        code = m.reader.NextStartCode();
      }
      if (code < 0) {
        // The end of data finishes a picture in progress, and the next call then returns 0.
        if (inPicture) return finish();
        // Without a picture in progress, 0 means a plain end of stream and -8 a read failure.
        error_ = m.reader.ioError() ? kDecoderReadError : 0;
        return m.reader.ioError() ? kDecoderReadError : 0;
      }
      bool truncated = false;
      if (code >= 0x01 && code <= 0xAF) {
        // Slices outside a picture are not read as units; the next NextStartCode scans past their
        // bytes.
        if (!inPicture) continue;  // slices of a picture we could not start
        // The slice's start code (1..0xAF) goes to DecodeSlice along with its bytes, up to 16 MiB.
        m.reader.ReadUnit(m.unit, kMaxSliceUnit, &truncated);
        m.video.DecodeSlice(code, m.unit.data(), m.unit.size());
        continue;
      }
      if (inPicture) {
        // Any other code ends the picture. It is kept for the next call so its header is not lost.
        m.pendingCode = code;
        return finish();
      }
      switch (code) {
        case 0x00: {
          m.reader.ReadUnit(m.unit, kMaxHeaderUnit, &truncated);
          // An unparsable picture header leaves inPicture false, so its slices are skipped and the
          // next picture is tried.
          if (!detail::ParsePictureHeader(m.unit.data(), m.unit.size(), &picture)) break;
          const int rc = m.video.BeginPicture(picture);
          // Running out of memory stops decoding; any other failure just skips this picture's
          // slices.
          if (rc == kDecoderNoMemory) {
            error_ = rc;
            return 0;
          }
          inPicture = rc == 1;
          break;
        }
        case 0xB3: {
          detail::SequenceHeader sequence;
          m.reader.ReadUnit(m.unit, kMaxHeaderUnit, &truncated);
          // A repeated sequence header may load new matrices; a broken one is ignored.
          if (detail::ParseSequenceHeader(m.unit.data(), m.unit.size(), &sequence)) {
            m.video.SetSequence(sequence);
            // Follows the newest header, for the time codes CountPictures decodes.
            m.frameRateCode = sequence.frameRateCode;
          }
          break;
        }
        // Pictures after this header count their display index from the pictures decoded so far.
        // After 12 pictures, a picture with temporal reference 2 gets index 14.
        case 0xB8: m.gopBase = m.picturesDecoded; break;
        default: break;  // user data, extensions, sequence end: nothing to do
      }
    }
  } catch (const std::bad_alloc&) {
    error_ = kDecoderNoMemory;
    return 0;
  }
}

// 352 × 240 gives 84480 luma bytes, 176 × 120 = 21120 per chroma plane, and 352 × 240 × 3 + 54 =
// 253494 for the bitmap.
size_t MpegPictureDecoder::PictureSize(int format) const {
  if (state_ != kDecoderOpen || !impl_->havePicture) return 0;
  const size_t w = static_cast<size_t>(impl_->video.width());
  const size_t h = static_cast<size_t>(impl_->video.height());
  switch (format) {
    case kFormatLuma: return w * h;
    case kFormatCb:
    case kFormatCr: return ((w + 1) / 2) * ((h + 1) / 2);
    case kFormatBitmap: return w * h * 3 + kBitmapHeaderSize;
    default: return 0;
  }
}

size_t MpegPictureDecoder::GetPicture(std::span<uint8_t> out, int* width, int* height, int format) {
  if (state_ != kDecoderOpen || !impl_->havePicture) {
    error_ = kDecoderStateError;
    return 0;
  }
  // Unknown formats are rejected here, because PictureSize returning 0 for them would pass the
  // size check below.
  if (format != kFormatLuma && format != kFormatCb && format != kFormatCr && format != kFormatBitmap) {
    error_ = kDecoderStateError;
    return 0;
  }
  if (info_.chromaFormat != 1) {
    error_ = kDecoderUnsupported;
    return 0;
  }
  const Frame* frame = impl_->video.picture();
  const size_t need = PictureSize(format);
  // The buffer must hold PictureSize bytes for the format.
  if (frame == nullptr || out.size() < need) {
    error_ = kDecoderStateError;
    return 0;
  }
  const int w = impl_->video.width();
  const int h = impl_->video.height();
  if (format == kFormatBitmap) {
    uint8_t* header = out.data();
    std::memset(header, 0, kBitmapHeaderSize);
    header[0] = 'B';
    header[1] = 'M';
    // The named fields sit at their standard BMP offsets. All other fields, compression and
    // resolution among them, stay zero from the memset.
    PutLe32(header + 2, static_cast<uint32_t>(need));                       // bfSize
    PutLe32(header + 10, kBitmapHeaderSize);                                // bfOffBits
    PutLe32(header + 14, 40);                                               // biSize
    PutLe32(header + 18, static_cast<uint32_t>(w));                         // biWidth
    PutLe32(header + 22, static_cast<uint32_t>(h));                         // biHeight (positive: bottom-up)
    PutLe16(header + 26, 1);                                                // biPlanes
    PutLe16(header + 28, 24);                                               // biBitCount
    PutLe32(header + 34, static_cast<uint32_t>(need - kBitmapHeaderSize));  // biSizeImage
    // The planes' width fields serve as strides. The scratch in Impl is reused, so only a larger
    // picture reallocates.
    if (!ConvertToBgr(frame->y.data.data(), frame->y.width, frame->cb.data.data(), frame->cr.data.data(),
                      frame->cb.width, w, h, info_.matrixCoefficients, out.data() + kBitmapHeaderSize,
                      impl_->conversionScratch)) {
      error_ = kDecoderNoMemory;
      return 0;
    }
  } else {
    const Plane& plane = format == kFormatLuma ? frame->y : (format == kFormatCb ? frame->cb : frame->cr);
    const int pw = format == kFormatLuma ? w : (w + 1) / 2;
    const int ph = format == kFormatLuma ? h : (h + 1) / 2;
    // Rows are packed at the displayed width; any columns a plane holds beyond it are not copied.
    for (int y = 0; y < ph; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * pw, plane.Row(y), static_cast<size_t>(pw));
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  error_ = 0;
  return need;
}

void MpegPictureDecoder::Close() {
  // Releasing Impl closes both readers, and calling Close on a closed decoder does no harm.
  impl_.reset();
  state_ = kDecoderClosed;
}

}  // namespace vigilorix::codec

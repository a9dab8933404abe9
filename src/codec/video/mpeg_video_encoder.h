// The encoder object behind the video_encoder.h operations. The recording
// session uses the single instance through those operations; tests and the
// bench tools make their own objects (for instance to compare the scalar and
// packed kernels, or to look at the reconstructed pictures).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/dct/dct_kernels.h"
#include "codec/macroblock_type.h"
#include "codec/stream_records.h"
#include "codec/video/bit_writer.h"
#include "codec/video/pixel_kernels.h"
#include "codec/video/rate_control.h"

namespace vigilorix::codec {

// One picture in the frame store: Y, then Cb, then Cr, macroblock-aligned.
struct FramePicture {
  std::vector<uint8_t> data;
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  bool Allocate(int width, int height);  // false when out of memory
};

struct MacroblockInfo {
  int type = 0;
  int forward[2] = {0, 0};  // x, y in half pixels
  int backward[2] = {0, 0};
  int mquant = 0;
  int pattern = 0;
  bool skipped = false;
  int var = 0;
  double act = 0;
};

class MpegVideoEncoder {
 public:
  // Called after each coded picture with its reconstruction (coded size,
  // Y then Cb then Cr) and its display number.
  using ReconstructionSink = std::function<void(int displayNumber, const FramePicture& picture)>;

  explicit MpegVideoEncoder(SimdLevel level = BestSimdLevel());

  int Open(int width, int height, int frameRateCode, int bitRate, int reserved, int sifFlag);
  int WriteStreamInfo();
  int PutFrame(const uint8_t* frame);
  const uint8_t* TakePictureInfo(int* length);
  const uint8_t* TakeBits() const { return bits_.Data(); }
  int BitsLength() { return bits_.TakeLength(); }
  int Close();
  const uint8_t* FinishPictureInfo(int* length);

  void SetReconstructionSink(ReconstructionSink sink) { sink_ = std::move(sink); }
  int codedWidth() const { return codedWidth_; }
  int codedHeight() const { return codedHeight_; }
  int horizontalSize() const { return horizontalSize_; }
  int verticalSize() const { return verticalSize_; }
  const std::vector<MacroblockInfo>& macroblocks() const { return mbs_; }
  const RateControl& rateControl() const { return rc_; }

 private:
  struct RefSet {
    const FramePicture* source = nullptr;  // a slot of the input ring
    FramePicture recon;
  };

  // Per slice: the predictors the standard resets at each slice start.
  struct SliceState {
    int dcPred[3];
    int mvForward[2];
    int mvBackward[2];
    int lastQuant;
    int previousColumn;
    int previousFlags;  // prediction flags of the previous macroblock; -1 none or intra
  };
  // Where each of the six 8x8 blocks of a macroblock is predicted from.
  struct BlockPrediction {
    const uint8_t* at[6];
    int stride[6];
  };

  // Sequence, GOP and picture level, records (mpeg_video_encoder.cpp).
  void WriteSequenceHeader();
  void WriteGopHeader(int firstDisplay, bool closed);
  struct PicturePlan {
    PictureCodingType type = kPictureI;
    int display = 0;       // display number of the picture
    int firstDisplay = 0;  // of its GOP
    RefSet* set = nullptr;
  };
  PicturePlan PlanPicture(int step);
  void CodePicture(int step);
  void WritePictureHeader(PictureCodingType type, int tref);
  void CodeSlices(PictureCodingType type, int mquant);
  void EmitPictureRecord(int64_t nextHeaderBits);
  void AppendRecord(int size, int type, int64_t dts, int64_t pts);
  int64_t Ticks(int64_t pictures) const;

  // Activity, motion search and the mode decision (motion_search.cpp).
  void EstimateMotion(PictureCodingType type);
  void ChooseP(int mbx, int mby, MacroblockInfo& mb, int variance);
  void ChooseB(int mbx, int mby, MacroblockInfo& mb, int variance);

  // Residual, quantisation, coding decisions and bits (macroblock_coding.cpp).
  void CodeMacroblock(PictureCodingType type, int mbx, int mby, MacroblockInfo& mb, SliceState& slice);
  int TransformAndQuantise(int mbx, int mby, bool intra, int mquant, const BlockPrediction& pred);
  bool Skippable(PictureCodingType type, int mbx, const MacroblockInfo& mb, const SliceState& slice) const;
  void WriteMacroblock(PictureCodingType type, int mbx, MacroblockInfo& mb, SliceState& slice);
  void WriteBlock(const int16_t* level, bool intra, int component, SliceState& slice);
  void WriteMotionVector(const int vector[2], int predictor[2]);

  // Prediction and the decoder's reconstruction (reconstruction.cpp).
  BlockPrediction Predict(const MacroblockInfo& mb, int mbx, int mby);
  void PredictFrom(const FramePicture& ref, const int vector[2], int mbx, int mby, uint8_t* y, uint8_t* cb,
                   uint8_t* cr);
  uint8_t* ReconstructionBlock(int mbx, int mby, int block, int* stride);
  void CopyPrediction(int mbx, int mby, const BlockPrediction& pred);
  void Reconstruct(int mbx, int mby, bool intra, int mquant, int pattern, const BlockPrediction& pred);

  const DctKernels& dct_;
  const PixelKernels& px_;
  ReconstructionSink sink_;

  bool open_ = false;
  int width_ = 0, height_ = 0;
  int horizontalSize_ = 0, verticalSize_ = 0, codedWidth_ = 0, codedHeight_ = 0;
  int mbWidth_ = 0, mbHeight_ = 0;
  int frameRateCode_ = 0, bitRate_ = 0;
  int rateNum_ = 0, rateDen_ = 1;
  int constrained_ = 1;

  std::vector<FramePicture> ring_;
  RefSet sets_[3];
  RefSet* older_ = &sets_[0];
  RefSet* newer_ = &sets_[1];
  RefSet* aux_ = &sets_[2];
  RefSet* current_ = nullptr;  // the set being coded
  std::vector<MacroblockInfo> mbs_;

  int putCalls_ = 0;
  int codedPictures_ = 0;
  int sinceIntra_ = 0;  // P and B pictures coded since the last I picture

  BitWriter bits_;
  RateControl rc_;

  // Picture records.
  std::vector<uint8_t> info_, infoOut_;
  bool bookkeeping_ = false;
  bool havePending_ = false;
  int64_t pendingStart_ = 0;
  int pendingType_ = 0;
  int64_t pendingDts_ = 0, pendingPts_ = 0;

  // Per-macroblock scratch (prediction and blocks).
  alignas(32) uint8_t predY_[256];
  alignas(32) uint8_t predCb_[64];
  alignas(32) uint8_t predCr_[64];
  alignas(32) int16_t blocks_[6 * 64];
  alignas(32) int16_t levels_[6 * 64];
};

}  // namespace vigilorix::codec

#include "capture/frame_pipeline.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/colour_convert.h"
#include "capture/motion_detector.h"
#include "capture/time_stamp.h"
#include "codec/frame_rates.h"
#include "imaging/still_image.h"

namespace vigilorix::capture {

namespace {

// The recording mark: '#' cells (mask 0) turn white. A framed record dot and
// a "V", over a dotted rule.
constexpr const char* kMark[kMarkHeight] = {
    "###########################", "#.........................#", "#...#####.................#",
    "#..#######..##.......##...#", "#.#########..##.....##....#", "#.#########..##.....##....#",
    "#.#########...##...##.....#", "#.#########...##...##.....#", "#.#########....##.##......#",
    "#..#######.....##.##......#", "#...#####.......###.......#", "#...............###.......#",
    "#................#........#", "#.........................#", "#.##.##.##.##.##.##.##.##.#",
    "#.........................#", "#.........................#", "###########################",
};

constexpr bool MarkRowsHaveWidth() {
  for (const char* row : kMark) {
    int n = 0;
    while (row[n]) ++n;
    if (n != kMarkWidth) return false;
  }
  return true;
}
static_assert(MarkRowsHaveWidth(), "every mark row is kMarkWidth cells");

size_t PictureBytes(int width, int height) {
  return static_cast<size_t>(width) * height + 2 * (static_cast<size_t>(width / 2) * (height / 2));
}

// A black picture: luma 0, neutral chroma.
void ResetPicture(std::vector<uint8_t>& picture, int width, int height) {
  picture.assign(PictureBytes(width, height), 128);
  std::fill_n(picture.begin(), static_cast<size_t>(width) * height, 0);
}

}  // namespace

uint8_t MarkMaskAt(int row, int column) { return kMark[row][column] == '#' ? 0 : 1; }

size_t FrameBytes(int width, int height, FrameFormat format) {
  if (width <= 0 || height <= 0) return 0;
  switch (format) {
    case FormatRgb24: return static_cast<size_t>(width) * height * 3;
    case FormatI420:
    case FormatIyuv: return PictureBytes(width, height);
    case FormatUyvy: return static_cast<size_t>(width) * height * 2;
    default: return 0;
  }
}

double FrameRateOfCode(int code) { return codec::FrameRateValue(code); }

int PicturesDue(uint32_t startTime, uint32_t frameTime, int frameRateCode, int picturesEmitted) {
  const double rate = FrameRateOfCode(frameRateCode);
  if (rate <= 0) return 0;
  const double elapsed = static_cast<double>(frameTime) - static_cast<double>(startTime);
  const double periods = static_cast<double>(static_cast<int64_t>(elapsed / (1000.0 / rate)));
  if (picturesEmitted > periods) return 0;
  return static_cast<int>(std::min(periods - picturesEmitted, 5.0));
}

void StampMark(uint8_t* picture, int width, int height, int pictureCount, int onCount, int cycle) {
  if (width < 3 || height < 1) return;
  picture[0] = picture[1] = picture[2] = 0;
  if (cycle <= 0 || pictureCount % cycle >= onCount) return;
  // Pictures too small for the mark get only the black samples.
  if (width < kMarkWidth || height < kMarkHeight + 2) return;
  const int top = height - 20, left = width - kMarkWidth;
  for (int r = 0; r < kMarkHeight; ++r) {
    uint8_t* row = picture + static_cast<size_t>(top + r) * width + left;
    for (int c = 0; c < kMarkWidth; ++c)
      if (MarkMaskAt(r, c) == 0) row[c] = 255;
  }
}

bool TakeSnapshot(const uint8_t* frame, size_t bytes, int width, int height, FrameFormat format, SnapshotWriter& writer,
                  std::string_view timeStamp) {
  const size_t need = FrameBytes(width, height, format);
  if (!frame || need == 0 || bytes < need) return false;
  if (format != FormatRgb24 && format != FormatI420 && format != FormatIyuv)
    return false;  // no conversion from packed 4:2:2 or unknown layouts
  // Bitmap rows are padded to 4 bytes.
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t stride = static_cast<size_t>(imaging::Stride(width, 24));
  std::vector<uint8_t> converted;
  const uint8_t* bits = frame;
  if (format != FormatRgb24) {
    converted.resize(row * height);
    ConvertYuv420ToRgb24(converted.data(), frame, width, height);
    bits = converted.data();
  }
  // The raw frame is the driver's: the stamp goes into a copy.
  std::vector<uint8_t> padded;
  if (stride != row || !timeStamp.empty()) {
    padded.assign(stride * height, 0);
    for (int y = 0; y < height; ++y) std::memcpy(padded.data() + y * stride, bits + y * row, row);
    DrawTimeStampRgb24(padded.data(), width, height, stride, timeStamp);
    bits = padded.data();
  }
  imaging::StillImage image;
  if (!image.CreateFromRows(bits, width, height, 24)) return false;
  std::string path = writer.MakeSnapshotPath();
  if (path.empty()) {
    writer.SnapshotSaved(path, false, "no file name for the snapshot");
    return false;
  }
  std::string error;
  bool ok = image.Save(path, &error);
  writer.SnapshotSaved(path, ok, error);
  return ok;
}

const std::string& FramePipeline::TimeStampText() {
  static const std::string kNone;
  if (!state_.timeStamp) return kNone;
  const std::time_t now = clock_ ? clock_() : std::time(nullptr);
  // Formatting local time is not free; pictures come many times a second.
  if (stampText_.empty() || now != stampTime_) {
    stampTime_ = now;
    stampText_ = FormatTimeStamp(now);
  }
  return stampText_;
}

const uint8_t* FramePipeline::Stamped(const uint8_t* picture, int width, int height) {
  const std::string& text = TimeStampText();
  if (text.empty()) return picture;
  // The time goes into a copy: the detector keeps comparing the scene, not
  // the changing digits, and the next detection after a recording compares
  // with a picture without them.
  stamped_.assign(picture, picture + PictureBytes(width, height));
  DrawTimeStampYuv420(stamped_.data(), width, height, text);
  return stamped_.data();
}

int FramePipeline::OnVideoStream(const VideoFrame& frame) {
  SurveillanceState& s = state_;
  if (s.referencePending) {
    // The size and format only change while streaming is stopped, so they
    // can be read here before the lock is taken.
    const int w = s.frameWidth, h = s.frameHeight;
    bool seeded = false;
    if (s.frameFormat == FormatRgb24) {
      // Seed from the luma of the converted picture, as every later frame is compared.
      if (frame.data && frame.bytesUsed >= FrameBytes(w, h, FormatRgb24)) {
        std::vector<uint8_t> picture(PictureBytes(w, h));
        ConvertRgb24ToYuv420(picture.data(), frame.data, w, h);
        seeded = ComputeBlockTexture(picture.data(), w, h, s.referenceBlocks.data());
      }
    } else if (frame.data && frame.bytesUsed >= static_cast<size_t>(w) * h) {
      seeded = ComputeBlockTexture(frame.data, w, h, s.referenceBlocks.data());
    }
    if (seeded) s.referencePending = 0;
    return 1;
  }

  std::lock_guard<std::recursive_mutex> lock(s.stateLock);
  const int w = s.frameWidth, h = s.frameHeight;
  const size_t pictureBytes = PictureBytes(w, h);
  if (s.pictureBuffer.size() != pictureBytes) ResetPicture(s.pictureBuffer, w, h);
  uint8_t* picture = s.pictureBuffer.data();

  switch (s.frameFormat) {
    case FormatRgb24:
      // A short frame would be read past its end: keep the previous picture.
      if (frame.data && frame.bytesUsed >= FrameBytes(w, h, FormatRgb24))
        ConvertRgb24ToYuv420(picture, frame.data, w, h);
      break;
    case FormatI420:
    case FormatIyuv:
      if (frame.data) std::memcpy(picture, frame.data, std::min<size_t>(frame.bytesUsed, pictureBytes));
      break;
    default: break;
  }

  if (s.recording) {
    StampMark(picture, w, h, s.picturesEmitted, 60, 600);
    const int due = PicturesDue(s.recordStartTime, frame.timeStamp, s.recordingFrameRateCode, s.picturesEmitted);
    const uint8_t* recorded = due > 0 ? Stamped(picture, w, h) : picture;
    if (preRecord_.draining()) {
      // Behind the pictures kept from before the motion.
      preRecord_.PassPictures(recorded, due, sink_);
      s.picturesEmitted += due;
    } else {
      for (int i = 0; i < due; ++i) {
        if (sink_) sink_->PutPicture(recorded);
        ++s.picturesEmitted;
      }
    }
    if (s.snapshotRequest) {
      // A frame too short to convert leaves the request for the next one.
      if (frame.bytesUsed >= FrameBytes(w, h, s.frameFormat) || FrameBytes(w, h, s.frameFormat) == 0) {
        if (snapshots_) TakeSnapshot(frame.data, frame.bytesUsed, w, h, s.frameFormat, *snapshots_, TimeStampText());
        s.snapshotRequest = 0;
      }
    }
    if (s.recordSeconds >= s.recordLimitSeconds - 1 && DetectMotion(s, picture, s.sensitivity))
      s.recordLimitSeconds += 5;
    if (!s.armed && hooks_ && hooks_->MainDialogExists()) hooks_->StopRecording();
  } else if (s.armed) {
    if (hooks_) hooks_->SetMotionIndicator(true);
    // Only motion detection keeps the seconds before: with "Motion" 0 a
    // recording starts when armed and has no "before".
    preRecord_.Configure(s.motionMode != 0 ? s.preRecordSeconds : 0, w, h, s.recordingFrameRateCode, s.soundOn != 0);
    // Kept pictures carry the time they were taken, as recorded ones do.
    if (preRecord_.enabled()) preRecord_.KeepPicture(Stamped(picture, w, h), frame.timeStamp);
    if (DetectMotion(s, picture, s.sensitivity) && hooks_ && hooks_->MainDialogExists()) {
      if (!hooks_->StartRecording())
        hooks_->DisarmSurveillance();
      else if (preRecord_.enabled())
        preRecord_.BeginRecording(sink_);
      s.picturesEmitted = 0;
      s.recordStartTime = frame.timeStamp;
    }
  } else {
    preRecord_.Reset();
    const bool motion = DetectMotion(s, picture, s.sensitivity);
    if (hooks_) hooks_->SetMotionIndicator(!motion);
  }
  return 1;
}

int FramePipeline::OnWaveStream(const SoundBuffer& sound) {
  // No stateLock here: the fields read are atomic and the session has its own lock.
  auto passOn = [&] {
    if (state_.recordingStreamKind == 2 && state_.recording && state_.soundOn != 0 && sink_ && sound.data)
      sink_->PutSound(sound.data, sound.bytesRecorded);
  };
  if (!preRecord_.TakeSound(sound.data, sound.bytesRecorded, passOn)) passOn();
  return 1;
}

void FramePipeline::OnStreamLost(const std::string& why) {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  if (hooks_) hooks_->CaptureLost(why);
}

void FramePipeline::OnSoundLost(const std::string& why) {
  std::lock_guard<std::recursive_mutex> lock(state_.stateLock);
  if (hooks_) hooks_->SoundLost(why);
}

}  // namespace vigilorix::capture

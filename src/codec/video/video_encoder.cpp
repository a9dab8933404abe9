#include "codec/video/video_encoder.h"

#include <mutex>

#include "codec/video/mpeg_video_encoder.h"

namespace vigilorix::codec {
namespace {

// The single encoder the recording session drives. The session already
// serialises its calls; the lock keeps stray callers from corrupting state.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

MpegVideoEncoder& Instance() {
  static MpegVideoEncoder encoder;
  return encoder;
}

}  // namespace

int VideoEncoderOpen(int width, int height, int frameRateCode, int bitRate, int reserved, int sifFlag) {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().Open(width, height, frameRateCode, bitRate, reserved, sifFlag);
}

int VideoEncoderWriteStreamInfo() {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().WriteStreamInfo();
}

int VideoEncoderPutFrame(const uint8_t* frame) {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().PutFrame(frame);
}

const uint8_t* VideoEncoderTakePictureInfo(int* length) {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().TakePictureInfo(length);
}

const uint8_t* VideoEncoderTakeBits() {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().TakeBits();
}

int VideoEncoderBitsLength() {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().BitsLength();
}

int VideoEncoderClose() {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().Close();
}

const uint8_t* VideoEncoderFinishPictureInfo(int* length) {
  std::lock_guard<std::mutex> guard(Lock());
  return Instance().FinishPictureInfo(length);
}

}  // namespace vigilorix::codec

/*
 * Exposes one process-wide MPEG video encoder through free functions that forward to a single
 * MpegVideoEncoder, each call holding the same mutex for its whole duration. The calls that may
 * allocate catch std::bad_alloc and return kOutOfMemory, so allocation failure does not escape to
 * the caller. The take and length calls forward with no try block, so anything they throw
 * propagates.
 */
#include "codec/video/video_encoder.h"

#include <mutex>
#include <new>

#include "codec/video/mpeg_video_encoder.h"

namespace vigilorix::codec {
namespace {

constexpr int kOutOfMemory = -2;

// The single encoder the recording session drives. The session already
// serialises its calls; the lock keeps stray callers from corrupting state.
// Running out of memory anywhere inside becomes the result -2.
std::mutex& Lock() {
  // Function-local statics are built on first use, so neither the mutex nor the encoder depends on
  // the order of static initialisation across files.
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
  try {
    return Instance().Open(width, height, frameRateCode, bitRate, reserved, sifFlag);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int VideoEncoderWriteStreamInfo() {
  std::lock_guard<std::mutex> guard(Lock());
  try {
    return Instance().WriteStreamInfo();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int VideoEncoderPutFrame(const uint8_t* frame) {
  std::lock_guard<std::mutex> guard(Lock());
  try {
    return Instance().PutFrame(frame);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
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
  try {
    return Instance().Close();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

const uint8_t* VideoEncoderFinishPictureInfo(int* length) {
  std::lock_guard<std::mutex> guard(Lock());
  try {
    return Instance().FinishPictureInfo(length);
  } catch (const std::bad_alloc&) {
    // An allocation failure still leaves a defined result of zero records and a null pointer;
    // length is written only when the caller passed a non-null pointer.
    if (length) *length = 0;
    return nullptr;
  }
}

}  // namespace vigilorix::codec

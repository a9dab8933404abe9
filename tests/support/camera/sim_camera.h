// A USB webcam at the system-call boundary, for tests on machines without
// one. SimCamera answers the V4L2 calls the way the UVC driver does: formats
// and discrete frame sizes and rates, nearest-size adjustment on S_FMT and
// TRY_FMT, mmap buffers (backed by a memfd, so mmap is real), frames at the
// camera's own rate rendered from the test scene, controls, EBUSY for a
// second program wanting the stream, ENODEV once unplugged.
//
// Its ops() stand where the kernel would: what the camera itself delivers.
// ConvertingDevice (converting_device.h) puts libv4lconvert on top, as
// libv4l2 does for users, so tests see what a user's camera would deliver:
//
//   SimCamera camera(MjpegYuyvCamera());
//   ConvertingDevice libv4l(camera.ops());
//   auto driver = platform::MakeV4l2Driver(camera.path(), libv4l.ops(), camera.ops());
#pragma once

#include <linux/videodev2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture_v4l2.h"

namespace vigilorix::test {

struct SimFrameSize {
  uint32_t width;
  uint32_t height;
};

struct SimFormat {
  uint32_t pixelFormat;  // V4L2_PIX_FMT_YUYV, _MJPEG or _RGB24
  std::vector<SimFrameSize> sizes;
};

struct SimControl {
  uint32_t id;
  const char* name;
  int32_t minimum, maximum, step, defaultValue;
  uint32_t type = V4L2_CTRL_TYPE_INTEGER;
  std::vector<const char*> menu = {};  // from `minimum` on; null: the camera skips that value
  uint32_t ruledBy = 0;                // inactive while this (automatic) control is on
};

struct SimCameraProfile {
  std::string card;
  std::string path = "/dev/video0";
  std::vector<SimFormat> formats;  // the first one's first size is in force at power-on
  std::vector<uint32_t> rates;     // frames per second, the first one in force at power-on
  std::vector<SimControl> controls;
};

// The profiles of cameras users have.
SimCameraProfile YuyvOnlyCamera();        // YUYV 640×480, 320×240, 160×120
SimCameraProfile MjpegYuyvCamera();       // MJPEG up to 1280×720 and YUYV
SimCameraProfile CameraWithout320x240();  // YUYV 640×480, 352×288, 176×144
SimCameraProfile Rgb24OddWidthCamera();   // RGB24 at 321×241 and 175×143, no controls
// YUYV 640×480 and 320×240 with the usual controls, an automatic white
// balance (a check box) ruling the white balance temperature, and menus, one
// of them skipping values as UVC exposure menus do.
SimCameraProfile CameraWithEveryControlKind();

class SimCamera {
 public:
  explicit SimCamera(SimCameraProfile profile);
  ~SimCamera();
  SimCamera(const SimCamera&) = delete;
  SimCamera& operator=(const SimCamera&) = delete;

  std::string path() const {
    std::lock_guard lock(mutex_);
    return profile_.path;
  }
  const SimCameraProfile& profile() const { return profile_; }

  // The calls as the kernel answers them.
  platform::V4l2DeviceOps ops();

  // Pulls the cable: open handles answer ENODEV from now on, the node is gone.
  void Unplug();
  // Plugs it in again: a new node (at `path` when given); old handles stay dead.
  void Plug(const std::string& path = "");

  // Another program opens the camera and starts streaming (it then owns the
  // format and the buffers); ReleaseOtherProgram closes it.
  bool TakeByOtherProgram();
  void ReleaseOtherProgram();

  uint64_t framesDelivered() const;
  // Frames the sensor made in this stream, delivered or dropped for want of a
  // free buffer: the camera's own clock.
  uint64_t framesProduced() const;
  int32_t control(uint32_t id) const;
  // From now on VIDIOC_S_CTRL of that control fails with `error` (0: accepted
  // again), as a camera refuses what its firmware will not do.
  void RefuseControl(uint32_t id, int error);

 private:
  struct Buffer {
    enum class State { kDequeued, kQueued, kDone } state = State::kDequeued;
    uint32_t bytesUsed = 0;
    uint32_t sequence = 0;
    timeval timestamp{};
  };
  struct Handle {
    int fd = -1;  // a memfd: the buffers' memory
    uint64_t generation = 0;
    bool nonBlocking = false;
    uint32_t bufferStride = 0;
    uint8_t* memory = nullptr;  // our own view of the buffers
    size_t memorySize = 0;
    std::vector<Buffer> buffers;
    int mappings = 0;
    bool streaming = false;
  };

  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);
  void* Map(void* start, size_t length, int prot, int flags, int fd, int64_t offset);
  int Unmap(void* start, size_t length);
  int Poll(pollfd* fds, nfds_t count, int timeoutMs);

  // Each takes the lock's holder's handle; errno-style results (0 or -errno).
  int DoIoctl(Handle& h, unsigned long request, void* arg);
  void FillFormat(v4l2_format* f) const;
  void Adjust(v4l2_pix_format* pix) const;
  bool OwnsOrFree(const Handle& h) const { return owner_ == nullptr || owner_ == &h; }
  void FreeBuffers(Handle& h);
  // Fills the next queued buffer when a frame is due; true when one is done.
  bool Produce(Handle& h, std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point NextFrameDue() const;
  void Render(uint8_t* out, uint32_t* used);

  SimCameraProfile profile_;
  mutable std::mutex mutex_;
  bool plugged_ = true;
  uint64_t generation_ = 1;
  std::map<int, std::unique_ptr<Handle>> handles_;
  std::map<void*, int> mappings_;  // user mappings → fd
  const Handle* owner_ = nullptr;
  bool otherProgram_ = false;
  uint32_t pixelFormat_;
  uint32_t width_, height_;
  uint32_t rate_;
  std::map<uint32_t, int32_t> controls_;
  std::map<uint32_t, int> refused_;  // control → errno
  std::chrono::steady_clock::time_point streamStart_;
  uint64_t framesDue_ = 0;  // frames of this stream the sensor has produced
  uint64_t delivered_ = 0;
  uint32_t sequence_ = 0;
  struct Scene;
  std::unique_ptr<Scene> scene_;
};

// Several cameras behind one table of calls, each reached by its path.
class SimCameraBus {
 public:
  void Add(SimCamera& camera) { cameras_.push_back(&camera); }
  platform::V4l2DeviceOps ops();

 private:
  std::vector<SimCamera*> cameras_;
  std::mutex mutex_;
  std::map<int, platform::V4l2DeviceOps> byFd_;
  std::map<void*, platform::V4l2DeviceOps> byMapping_;
};

}  // namespace vigilorix::test

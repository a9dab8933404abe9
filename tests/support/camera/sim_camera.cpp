/*
 * Simulates a UVC webcam in-process behind the same device-call table that real V4L2 uses. Each
 * open returns a memfd, so buffers requested by REQBUFS live in that memfd and a caller's mmap of
 * a buffer offset works with the real system call. Format, rate and control values are shared by
 * all handles; owner_ and otherProgram_ model exclusive use, and generation_ makes handles opened
 * before an unplug fail with ENODEV. No thread runs: frames are rendered lazily in Produce from
 * the stream clock whenever DQBUF or Poll runs, and they are encoded to the current pixel format.
 * SimCameraBus routes each call to the camera that owns the descriptor or mapping.
 */
#include "support/camera/sim_camera.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/capture_test_scene.h"

namespace vigilorix::test {

namespace {

// REQBUFS clamps a larger request down to this and writes the granted count back.
constexpr uint32_t kMaxBuffers = 32;

// Fields in order: id, name, minimum, maximum, step, default; these default to integer type, no
// menu and no ruling control.
const std::vector<SimControl> kUsualControls = {
    {V4L2_CID_BRIGHTNESS, "Brightness", 0, 255, 1, 128},
    {V4L2_CID_CONTRAST, "Contrast", 0, 95, 1, 32},
    {V4L2_CID_SATURATION, "Saturation", 0, 100, 1, 64},
    {V4L2_CID_SHARPNESS, "Sharpness", 0, 7, 1, 2},
};

// Buffer stride in the memfd; page-aligned so every buffer offset is a valid mmap offset.
size_t PageAligned(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Zero for MJPEG, following V4L2's convention for compressed formats; 640-wide YUYV gives 1280,
// and 321-wide RGB24 gives 963.
uint32_t BytesPerLine(uint32_t pixelFormat, uint32_t width) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: return width * 2;
    case V4L2_PIX_FMT_RGB24: return width * 3;
    default: return 0;  // compressed
  }
}

// For example, MJPEG at 1280x720 reserves 1843200 bytes, and YUYV at 640x480 needs exactly 614400.
uint32_t SizeImage(uint32_t pixelFormat, uint32_t width, uint32_t height) {
  // A compressed frame's size is the largest the camera will send.
  return pixelFormat == V4L2_PIX_FMT_MJPEG ? width * height * 2 : BytesPerLine(pixelFormat, width) * height;
}

// Text for ENUM_FMT's description field; any other pixel format gets "?".
const char* FormatName(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: return "YUYV 4:2:2";
    case V4L2_PIX_FMT_MJPEG: return "Motion-JPEG";
    case V4L2_PIX_FMT_RGB24: return "24-bit RGB 8-8-8";
  }
  return "?";
}

// Saturates to a byte, so brightness offsets and colour maths cannot wrap around.
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// JPEG from top-down R, G, B rows, as a camera's MJPEG frame.
std::vector<uint8_t> CompressJpeg(const uint8_t* rgb, uint32_t width, uint32_t height) {
  // Used only while rendering MJPEG frames; the output buffer comes from libjpeg's memory
  // destination and is copied into a vector, then freed.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  // error_exit must not return into libjpeg, so any error ends the process here.
  jerr.error_exit = [](j_common_ptr) { std::abort(); };  // only our own valid pictures come here
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    // Rows are tightly packed at width*3 bytes, matching the rgb buffer Render fills.
    JSAMPROW row = const_cast<uint8_t*>(rgb + static_cast<size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Same convention as the system calls: errno is set and -1 returned; DoIoctl's negative codes are
// turned into this form in Ioctl.
int Error(int code) {
  errno = code;
  return -1;
}

}  // namespace

// Render's cache: it is rebuilt only when the frame size changes, so repeated frames reuse the
// renderer and both buffers.
struct SimCamera::Scene {
  std::unique_ptr<platform::TestSceneRenderer> renderer;
  std::vector<uint8_t> bgr;  // bottom-up, as the renderer gives it
  std::vector<uint8_t> rgb;  // top-down R, G, B
};

// A camera with a single uncompressed format, three sizes and two rates.
SimCameraProfile YuyvOnlyCamera() {
  return {"Sim YUYV Webcam",
          "/dev/video0",
          {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}, {160, 120}}}},
          {30, 15},
          kUsualControls};
}

// MJPEG is listed first, so it is the power-on format and Adjust's fallback for unknown pixel
// formats; YUYV stops at 640x480.
SimCameraProfile MjpegYuyvCamera() {
  return {"Sim HD Webcam",
          "/dev/video0",
          {{V4L2_PIX_FMT_MJPEG, {{1280, 720}, {640, 480}, {320, 240}}}, {V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}}},
          {30, 15},
          kUsualControls};
}

// There is no 320x240, so a request for it is moved by Adjust to the nearest offered size.
SimCameraProfile CameraWithout320x240() {
  return {"Sim CIF Webcam",
          "/dev/video0",
          {{V4L2_PIX_FMT_YUYV, {{640, 480}, {352, 288}, {176, 144}}}},
          {30},
          kUsualControls};
}

// Odd sizes give an odd bytesperline, and there are no controls, so every control ioctl fails with
// EINVAL.
SimCameraProfile Rgb24OddWidthCamera() {
  return {"Sim RGB Camera", "/dev/video0", {{V4L2_PIX_FMT_RGB24, {{321, 241}, {175, 143}}}}, {25}, {}};
}

// Adds a boolean control, a control ruled by another, and menus with holes, covering each path in
// QUERYCTRL, QUERYMENU and S_CTRL.
SimCameraProfile CameraWithEveryControlKind() {
  std::vector<SimControl> controls = kUsualControls;
  // Defaults to 1, so the temperature below starts out inactive.
  controls.push_back({V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", 0, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN});
  controls.push_back({V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                      "White Balance Temperature",
                      2800,
                      6500,
                      10,
                      4600,
                      V4L2_CTRL_TYPE_INTEGER,
                      {},
                      V4L2_CID_AUTO_WHITE_BALANCE});
  // A dense menu: every value from 0 to 2 has a name.
  controls.push_back({V4L2_CID_POWER_LINE_FREQUENCY,
                      "Power Line Frequency",
                      0,
                      2,
                      1,
                      1,
                      V4L2_CTRL_TYPE_MENU,
                      {"Disabled", "50 Hz", "60 Hz"}});
  // The null entries are holes: QUERYMENU and S_CTRL refuse values 0 and 2, leaving 1 and 3 valid.
  controls.push_back({V4L2_CID_EXPOSURE_AUTO,
                      "Auto Exposure",
                      0,
                      3,
                      1,
                      3,
                      V4L2_CTRL_TYPE_MENU,
                      {nullptr, "Manual Mode", nullptr, "Aperture Priority Mode"}});
  return {"Sim Control Webcam", "/dev/video0", {{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}}}, {30}, controls};
}

// Power-on state is the first format, its first size and the first rate; .at throws if the profile
// has none.
SimCamera::SimCamera(SimCameraProfile profile) : profile_(std::move(profile)), scene_(std::make_unique<Scene>()) {
  pixelFormat_ = profile_.formats.at(0).pixelFormat;
  width_ = profile_.formats[0].sizes.at(0).width;
  height_ = profile_.formats[0].sizes[0].height;
  rate_ = profile_.rates.at(0);
  for (const SimControl& c : profile_.controls) controls_[c.id] = c.defaultValue;
}

// Handles still open at destruction have their own view unmapped and their memfd closed; caller
// mappings are left alone.
SimCamera::~SimCamera() {
  for (auto& [fd, h] : handles_) {
    if (h->memory) ::munmap(h->memory, h->memorySize);
    ::close(fd);
  }
}

platform::V4l2DeviceOps SimCamera::ops() {
  platform::V4l2DeviceOps o;
  o.open = [this](const char* path, int flags) { return Open(path, flags); };
  o.close = [this](int fd) { return Close(fd); };
  o.ioctl = [this](int fd, unsigned long request, void* arg) { return Ioctl(fd, request, arg); };
  o.mmap = [this](void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
    return Map(start, length, prot, flags, fd, offset);
  };
  o.munmap = [this](void* start, size_t length) { return Unmap(start, length); };
  o.poll = [this](pollfd* fds, nfds_t count, int timeoutMs) { return Poll(fds, count, timeoutMs); };
  return o;
}

// Does not bump generation_; plugged_ going false is enough to make every ioctl and mmap fail with
// ENODEV until Plug.
void SimCamera::Unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  owner_ = nullptr;
  otherProgram_ = false;
}

// An empty path keeps the old one; a new path lets a test move the camera to another device node.
void SimCamera::Plug(const std::string& path) {
  std::lock_guard lock(mutex_);
  plugged_ = true;
  if (!path.empty()) profile_.path = path;
  // Handles opened before this keep the old generation, so they stay dead even though the camera
  // is back.
  ++generation_;  // a new device: formats back to power-on
  pixelFormat_ = profile_.formats[0].pixelFormat;
  width_ = profile_.formats[0].sizes[0].width;
  height_ = profile_.formats[0].sizes[0].height;
  rate_ = profile_.rates[0];
}

// Fails while unplugged or while some handle owns the camera; while set, every handle's S_FMT,
// S_PARM, REQBUFS, STREAMON and STREAMOFF fail with EBUSY.
bool SimCamera::TakeByOtherProgram() {
  std::lock_guard lock(mutex_);
  if (!plugged_ || owner_) return false;
  otherProgram_ = true;
  return true;
}

void SimCamera::ReleaseOtherProgram() {
  std::lock_guard lock(mutex_);
  otherProgram_ = false;
}

uint64_t SimCamera::framesDelivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

// Counts every frame whose time has come, including ones dropped for lack of a queued buffer;
// framesDelivered counts only those written into a buffer.
uint64_t SimCamera::framesProduced() const {
  std::lock_guard lock(mutex_);
  return framesDue_;
}

// A non-zero error makes later S_CTRL calls for id fail with that errno after the range and menu
// checks pass; zero removes the refusal.
void SimCamera::RefuseControl(uint32_t id, int error) {
  std::lock_guard lock(mutex_);
  if (error)
    refused_[id] = error;
  else
    refused_.erase(id);
}

// Unknown ids read as 0, not as an error.
int32_t SimCamera::control(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = controls_.find(id);
  return it == controls_.end() ? 0 : it->second;
}

// The path must match exactly; O_NONBLOCK is recorded so that a DQBUF with nothing ready returns
// EAGAIN instead of sleeping.
int SimCamera::Open(const char* path, int flags) {
  std::lock_guard lock(mutex_);
  if (!plugged_ || profile_.path != path) return Error(ENOENT);
  // A memfd serves as the descriptor, so the real mmap of fd at a buffer offset sees the same
  // pages that Render writes through h.memory.
  int fd = memfd_create("sim-camera", MFD_CLOEXEC);
  if (fd < 0) return -1;
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  h->generation = generation_;
  h->nonBlocking = (flags & O_NONBLOCK) != 0;
  handles_[fd] = std::move(h);
  return fd;
}

int SimCamera::Close(int fd) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return Error(EBADF);
  Handle& h = *it->second;
  // Closing the owning handle frees the camera for other handles.
  if (owner_ == &h) owner_ = nullptr;
  if (h.memory) ::munmap(h.memory, h.memorySize);
  handles_.erase(it);
  // User mappings outlive the descriptor, as with a real device.
  return ::close(fd);
}

void* SimCamera::Map(void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return errno = EBADF, MAP_FAILED;
  Handle& h = *it->second;
  if (h.generation != generation_ || !plugged_) return errno = ENODEV, MAP_FAILED;
  // Only MAP_SHARED views of one whole existing buffer are allowed; with YUYV 640x480 the stride
  // is 614400, so offset 1228800 maps buffer 2 and length may not exceed 614400.
  if (!(flags & MAP_SHARED) || h.bufferStride == 0 || offset < 0 || offset % h.bufferStride != 0 ||
      static_cast<size_t>(offset) / h.bufferStride >= h.buffers.size() || length > h.bufferStride)
    return errno = EINVAL, MAP_FAILED;
  void* p = ::mmap(start, length, prot, flags, fd, offset);
  if (p == MAP_FAILED) return p;
  // Recorded so Unmap can find the handle again and REQBUFS can refuse to free memory still in
  // use.
  mappings_[p] = fd;
  ++h.mappings;
  return p;
}

int SimCamera::Unmap(void* start, size_t length) {
  std::lock_guard lock(mutex_);
  auto it = mappings_.find(start);
  if (it != mappings_.end()) {
    auto h = handles_.find(it->second);
    // If the handle was already closed, only the record is dropped; the pages are unmapped either
    // way.
    if (h != handles_.end()) --h->second->mappings;
    mappings_.erase(it);
  }
  return ::munmap(start, length);
}

int SimCamera::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return Error(EBADF);
  Handle& h = *it->second;
  if (!plugged_ || h.generation != generation_) return Error(ENODEV);
  // DoIoctl reports failure as a negative errno; it is turned into -1 with errno set, as a real
  // ioctl would report it.
  int r = DoIoctl(h, request, arg);
  return r < 0 ? Error(-r) : 0;
}

// Reports the one shared format, whichever handle set it; the other fields of the format struct
// are zeroed.
void SimCamera::FillFormat(v4l2_format* f) const {
  std::memset(&f->fmt, 0, sizeof f->fmt);
  f->fmt.pix.width = width_;
  f->fmt.pix.height = height_;
  f->fmt.pix.pixelformat = pixelFormat_;
  f->fmt.pix.field = V4L2_FIELD_NONE;
  f->fmt.pix.bytesperline = BytesPerLine(pixelFormat_, width_);
  f->fmt.pix.sizeimage = SizeImage(pixelFormat_, width_, height_);
  f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

// What the UVC driver does with a format request: an unknown pixel format
// becomes the first one offered; the size becomes the offered one that
// overlaps the request best.
void SimCamera::Adjust(v4l2_pix_format* pix) const {
  // A later entry with the same pixel format wins; an unknown format falls back to the first
  // entry.
  const SimFormat* format = &profile_.formats[0];
  for (const SimFormat& f : profile_.formats)
    if (f.pixelFormat == pix->pixelformat) format = &f;
  const uint32_t rw = pix->width, rh = pix->height;
  SimFrameSize best = format->sizes[0];
  uint64_t bestDistance = UINT64_MAX;
  for (const SimFrameSize& s : format->sizes) {
    uint64_t overlap = uint64_t{std::min(s.width, rw)} * std::min(s.height, rh);
    // Area of both rectangles minus twice their overlap; for a 300x200 request against 640x480,
    // 320x240 and 160x120 this gives 247200, 16800 and 40800, so 320x240 is picked; ties keep the
    // earlier size.
    uint64_t distance = uint64_t{s.width} * s.height + uint64_t{rw} * rh - 2 * overlap;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = s;
    }
  }
  std::memset(pix, 0, sizeof *pix);
  pix->width = best.width;
  pix->height = best.height;
  pix->pixelformat = format->pixelFormat;
  pix->field = V4L2_FIELD_NONE;
  pix->bytesperline = BytesPerLine(format->pixelFormat, best.width);
  pix->sizeimage = SizeImage(format->pixelFormat, best.width, best.height);
  pix->colorspace = V4L2_COLORSPACE_SRGB;
}

// Truncating the memfd drops the old frame pages; REQBUFS calls this only once no caller mapping
// is left, and a failed truncate is only logged.
void SimCamera::FreeBuffers(Handle& h) {
  if (h.memory) ::munmap(h.memory, h.memorySize);
  h.memory = nullptr;
  h.memorySize = 0;
  h.buffers.clear();
  h.bufferStride = 0;
  if (ftruncate(h.fd, 0) != 0) std::perror("sim camera: ftruncate");
}

int SimCamera::DoIoctl(Handle& h, unsigned long request, void* arg) {
  // Another program, or another handle that set the format or requested buffers, blocks format
  // changes and streaming on this one.
  const bool otherHolds = otherProgram_ || (owner_ && owner_ != &h);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::memset(cap, 0, sizeof *cap);
      std::snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "uvcvideo");
      std::snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "%s", profile_.card.c_str());
      std::snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "usb-0000:00:14.0-1");
      // Packed as major<<16 | minor<<8 | patch, the form V4L2 uses for the version field.
      cap->version = (6 << 16) | (1 << 8) | 0;
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
      // capabilities describes the whole device, including a metadata node; device_caps describes
      // only this capture node.
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* d = static_cast<v4l2_fmtdesc*>(arg);
      if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= profile_.formats.size()) return -EINVAL;
      const uint32_t index = d->index;
      std::memset(d, 0, sizeof *d);
      d->index = index;
      d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      d->pixelformat = profile_.formats[index].pixelFormat;
      // The compressed flag lets callers tell MJPEG apart from the raw formats.
      if (d->pixelformat == V4L2_PIX_FMT_MJPEG) d->flags = V4L2_FMT_FLAG_COMPRESSED;
      std::snprintf(reinterpret_cast<char*>(d->description), sizeof d->description, "%s", FormatName(d->pixelformat));
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      for (const SimFormat& f : profile_.formats) {
        if (f.pixelFormat != s->pixel_format) continue;
        // Every size is discrete; an index past the last size, or a pixel format the profile
        // lacks, fails with EINVAL.
        if (s->index >= f.sizes.size()) return -EINVAL;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = f.sizes[s->index].width;
        s->discrete.height = f.sizes[s->index].height;
        return 0;
      }
      return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      bool known = false;
      for (const SimFormat& f : profile_.formats)
        for (const SimFrameSize& s : f.sizes)
          known |= f.pixelFormat == i->pixel_format && s.width == i->width && s.height == i->height;
      // Every known size offers the same rates, each given as an interval of 1/rate seconds.
      if (!known || i->index >= profile_.rates.size()) return -EINVAL;
      i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      i->discrete.numerator = 1;
      i->discrete.denominator = profile_.rates[i->index];
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      FillFormat(f);
      return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      // TRY_FMT only adjusts the request; S_FMT also needs exclusive use and no buffers.
      if (request == VIDIOC_S_FMT) {
        // Changing the format needs the stream to oneself and no buffers.
        if (otherHolds || !h.buffers.empty() || h.streaming) return -EBUSY;
      }
      Adjust(&f->fmt.pix);
      if (request == VIDIOC_S_FMT) {
        pixelFormat_ = f->fmt.pix.pixelformat;
        width_ = f->fmt.pix.width;
        height_ = f->fmt.pix.height;
        // The handle that sets the format becomes the owner, and other handles get EBUSY until it
        // closes or frees its buffers.
        owner_ = &h;
      }
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      if (request == VIDIOC_S_PARM) {
        if (otherHolds || h.streaming) return -EBUSY;
        const v4l2_fract want = p->parm.capture.timeperframe;
        // A zero numerator or denominator leaves the rate as it is, but the current rate is still
        // reported back.
        if (want.numerator != 0 && want.denominator != 0) {
          // The offered rate nearest the request.
          const double fps = double(want.denominator) / want.numerator;
          uint32_t best = profile_.rates[0];
          for (uint32_t r : profile_.rates)
            if (std::abs(r - fps) < std::abs(best - fps)) best = r;
          rate_ = best;
        }
      }
      std::memset(&p->parm, 0, sizeof p->parm);
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe = {1, rate_};
      p->parm.capture.readbuffers = 0;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      if (otherHolds) return -EBUSY;
      if (h.streaming) return -EBUSY;
      if (h.mappings > 0) return -EBUSY;  // memory in use: cannot free
      FreeBuffers(h);
      // A count of zero frees the buffers and gives up ownership, which is how a caller releases
      // the camera without closing it.
      if (r->count == 0) {
        if (owner_ == &h) owner_ = nullptr;
        return 0;
      }
      r->count = std::min(r->count, kMaxBuffers);
      // The stride comes from the format in effect now; a later S_FMT is refused while these
      // buffers exist, so the size stays right.
      h.bufferStride = static_cast<uint32_t>(PageAligned(SizeImage(pixelFormat_, width_, height_)));
      h.memorySize = size_t{h.bufferStride} * r->count;
      if (ftruncate(h.fd, static_cast<off_t>(h.memorySize)) != 0) return -ENOMEM;
      void* p = ::mmap(nullptr, h.memorySize, PROT_READ | PROT_WRITE, MAP_SHARED, h.fd, 0);
      if (p == MAP_FAILED) return -ENOMEM;
      h.memory = static_cast<uint8_t*>(p);
      h.buffers.assign(r->count, {});
      owner_ = &h;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return -EINVAL;
      // Runs before the index check, because DQBUF chooses the index itself and overwrites the
      // caller's.
      if (request == VIDIOC_DQBUF) {
        if (!h.streaming) return -EINVAL;
        auto now = std::chrono::steady_clock::now();
        for (;;) {
          Produce(h, now);
          // The lowest-index filled buffer is returned, not necessarily the oldest one.
          auto done = std::find_if(h.buffers.begin(), h.buffers.end(),
                                   [](const Buffer& x) { return x.state == Buffer::State::kDone; });
          if (done != h.buffers.end()) {
            b->index = static_cast<uint32_t>(done - h.buffers.begin());
            break;
          }
          if (h.nonBlocking) return -EAGAIN;
          auto queued = std::find_if(h.buffers.begin(), h.buffers.end(),
                                     [](const Buffer& x) { return x.state == Buffer::State::kQueued; });
          // With nothing queued no frame can ever arrive, so it fails instead of sleeping forever.
          if (queued == h.buffers.end()) return -EINVAL;
          // The lock is released while sleeping so Poll, other handles and Unplug can run; after
          // relocking, an unplug or replug during the sleep gives ENODEV.
          mutex_.unlock();
          std::this_thread::sleep_until(NextFrameDue());
          mutex_.lock();
          if (!plugged_ || h.generation != generation_) return -ENODEV;
          now = std::chrono::steady_clock::now();
        }
      }
      if (b->index >= h.buffers.size()) return -EINVAL;
      Buffer& buf = h.buffers[b->index];
      if (request == VIDIOC_QBUF) {
        // Queueing is allowed only from the dequeued state, so a buffer that is already queued or
        // filled cannot be queued again.
        if (buf.state != Buffer::State::kDequeued) return -EINVAL;
        buf.state = Buffer::State::kQueued;
      } else if (request == VIDIOC_DQBUF) {
        buf.state = Buffer::State::kDequeued;
      }
      const uint32_t index = b->index;
      std::memset(b, 0, sizeof *b);
      b->index = index;
      b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b->memory = V4L2_MEMORY_MMAP;
      b->m.offset = index * h.bufferStride;
      b->length = SizeImage(pixelFormat_, width_, height_);
      // Bytes used are shown only once the caller owns the buffer; while queued or filled they
      // read as 0.
      b->bytesused = buf.state == Buffer::State::kDequeued ? buf.bytesUsed : 0;
      b->sequence = buf.sequence;
      b->timestamp = buf.timestamp;
      b->field = V4L2_FIELD_NONE;
      // MAPPED reflects whether this handle has any mapping at all, not this particular buffer.
      b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | (h.mappings ? V4L2_BUF_FLAG_MAPPED : 0) |
                 (buf.state == Buffer::State::kQueued ? V4L2_BUF_FLAG_QUEUED : 0);
      return 0;
    }
    case VIDIOC_STREAMON: {
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      if (otherHolds) return -EBUSY;
      if (h.buffers.empty()) return -EINVAL;
      // A second STREAMON while streaming keeps the clock, so frame timing and sequence numbers
      // carry on.
      if (!h.streaming) {
        h.streaming = true;
        // Frame times are measured from here; the first frame is due one frame period later.
        streamStart_ = std::chrono::steady_clock::now();
        framesDue_ = 0;
        sequence_ = 0;
      }
      return 0;
    }
    case VIDIOC_STREAMOFF: {
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return -EINVAL;
      if (otherHolds) return -EBUSY;
      h.streaming = false;
      // Queued and filled buffers are all handed back, so frames not yet dequeued are lost.
      for (Buffer& b : h.buffers) b.state = Buffer::State::kDequeued;
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
      // With NEXT_CTRL, the control returned is the one with the smallest id above the given one,
      // so id 0 with the flag gives the profile's lowest id; without it, the id must match
      // exactly.
      const uint32_t id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
      const SimControl* found = nullptr;
      for (const SimControl& c : profile_.controls)
        if (next ? c.id > id && (!found || c.id < found->id) : c.id == id) found = &c;
      if (!found) return -EINVAL;
      std::memset(q, 0, sizeof *q);
      q->id = found->id;
      q->type = found->type;
      std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", found->name);
      q->minimum = found->minimum;
      q->maximum = found->maximum;
      q->step = found->step;
      q->default_value = found->defaultValue;
      // The control is inactive while its ruling control is non-zero, for example the white
      // balance temperature while automatic white balance is on.
      if (found->ruledBy && controls_[found->ruledBy] != 0) q->flags |= V4L2_CTRL_FLAG_INACTIVE;
      return 0;
    }
    case VIDIOC_QUERYMENU: {
      auto* m = static_cast<v4l2_querymenu*>(arg);
      for (const SimControl& c : profile_.controls) {
        if (c.id != m->id || c.type != V4L2_CTRL_TYPE_MENU) continue;
        // Menu indices count from the control's minimum; null entries and indices outside the menu
        // fail with EINVAL.
        const int64_t at = int64_t(m->index) - c.minimum;
        if (at < 0 || at >= int64_t(c.menu.size()) || !c.menu[size_t(at)]) return -EINVAL;
        std::memset(m->name, 0, sizeof m->name);
        std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s", c.menu[size_t(at)]);
        return 0;
      }
      return -EINVAL;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
      auto* c = static_cast<v4l2_control*>(arg);
      auto it = controls_.find(c->id);
      // controls_ holds exactly the profile's control ids, so the lookup below always finds info
      // once this check has passed.
      if (it == controls_.end()) return -EINVAL;
      if (request == VIDIOC_S_CTRL) {
        const SimControl* info = nullptr;
        for (const SimControl& x : profile_.controls)
          if (x.id == c->id) info = &x;
        // Out-of-range values give ERANGE and are not clamped.
        if (c->value < info->minimum || c->value > info->maximum) return -ERANGE;
        if (info->type == V4L2_CTRL_TYPE_MENU) {
          const size_t at = size_t(c->value - info->minimum);
          if (at >= info->menu.size() || !info->menu[at]) return -EINVAL;
        }
        if (auto refused = refused_.find(c->id); refused != refused_.end()) return -refused->second;
        it->second = c->value;
      }
      // S_CTRL reports back the stored value, just as G_CTRL does.
      c->value = it->second;
      return 0;
    }
    default: return -ENOTTY;
  }
}

std::chrono::steady_clock::time_point SimCamera::NextFrameDue() const {
  // Frame n+1 falls due (n+1)/rate seconds after STREAMON; at 30 fps with 2 frames already due,
  // the next comes at 100000 us.
  return streamStart_ + std::chrono::microseconds(1'000'000 * (framesDue_ + 1) / rate_);
}

bool SimCamera::Produce(Handle& h, std::chrono::steady_clock::time_point now) {
  bool any = false;
  // Catches up on every frame that fell due since the last call, so a slow caller gets several
  // frames at once, all with the same timestamp.
  while (NextFrameDue() <= now) {
    ++framesDue_;
    // Each due frame uses a sequence number even if it is dropped, so gaps in the sequence show
    // the drops.
    const uint32_t sequence = sequence_++;
    auto queued = std::find_if(h.buffers.begin(), h.buffers.end(),
                               [](const Buffer& x) { return x.state == Buffer::State::kQueued; });
    if (queued == h.buffers.end()) continue;  // nowhere to put it: the frame is dropped
    const size_t index = static_cast<size_t>(queued - h.buffers.begin());
    // Fills the lowest-index queued buffer, which is not necessarily the first one queued.
    Render(h.memory + index * h.bufferStride, &queued->bytesUsed);
    queued->sequence = sequence;
    // Despite its name, ns holds microseconds on the monotonic clock, matching the
    // TIMESTAMP_MONOTONIC flag set in the buffer ioctls.
    const auto ns = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    queued->timestamp.tv_sec = static_cast<time_t>(ns / 1'000'000);
    queued->timestamp.tv_usec = static_cast<suseconds_t>(ns % 1'000'000);
    queued->state = Buffer::State::kDone;
    ++delivered_;
    any = true;
  }
  return any;
}

void SimCamera::Render(uint8_t* out, uint32_t* used) {
  Scene& s = *scene_;
  if (!s.renderer || s.renderer->width() != int(width_) || s.renderer->height() != int(height_)) {
    s.renderer = std::make_unique<platform::TestSceneRenderer>(int(width_), int(height_));
    s.bgr.resize(size_t{width_} * height_ * 3);
    s.rgb.resize(s.bgr.size());
  }
  // Scene time comes from the frame count, not the wall clock, so frame 45 at 30 fps always shows
  // the scene at 1500 ms.
  const uint32_t ms = static_cast<uint32_t>(framesDue_ * 1000 / rate_);
  s.renderer->RenderRgb24(ms, s.bgr.data());
  // Top-down R, G, B: what a camera sends, before its own encoding.
  const size_t row = size_t{width_} * 3;
  for (uint32_t y = 0; y < height_; ++y) {
    // The renderer's rows are bottom-up, so row y is read from the other end, and B and R are
    // swapped.
    const uint8_t* from = s.bgr.data() + (height_ - 1 - y) * row;
    uint8_t* to = s.rgb.data() + y * row;
    for (uint32_t x = 0; x < width_; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  // Brightness as the sensor applies it: an offset from the middle.
  const int offset = controls_.count(V4L2_CID_BRIGHTNESS) ? controls_[V4L2_CID_BRIGHTNESS] - 128 : 0;
  if (offset != 0)
    for (uint8_t& v : s.rgb) v = Clamp(v + offset);
  switch (pixelFormat_) {
    case V4L2_PIX_FMT_RGB24:
      std::memcpy(out, s.rgb.data(), s.rgb.size());
      *used = static_cast<uint32_t>(s.rgb.size());
      break;
    case V4L2_PIX_FMT_YUYV: {
      // BT.601 studio range, one U and V per pixel pair.
      for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* p = s.rgb.data() + y * row;
        uint8_t* o = out + size_t{y} * width_ * 2;
        for (uint32_t x = 0; x < width_; x += 2) {
          const uint8_t* a = p + 3 * x;
          // For an odd width the last pixel pairs with itself, and only its Y and U bytes are
          // written.
          const uint8_t* b = x + 1 < width_ ? a + 3 : a;
          // White (255,255,255) gives (56100+128)>>8 = 219, plus 16, for a luma of 235, the top of
          // studio range.
          auto luma = [](const uint8_t* q) { return Clamp(((66 * q[0] + 129 * q[1] + 25 * q[2] + 128) >> 8) + 16); };
          // U and V come from the average of the two pixels in the pair.
          const int r = (a[0] + b[0]) / 2, g = (a[1] + b[1]) / 2, bl = (a[2] + b[2]) / 2;
          o[2 * x] = luma(a);
          o[2 * x + 1] = Clamp(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
          if (x + 1 < width_) {
            o[2 * x + 2] = luma(b);
            o[2 * x + 3] = Clamp(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
          }
        }
      }
      *used = width_ * height_ * 2;
      break;
    }
    case V4L2_PIX_FMT_MJPEG: {
      std::vector<uint8_t> jpeg = CompressJpeg(s.rgb.data(), width_, height_);
      // A frame that compresses to more than sizeimage is cut short rather than overrunning the
      // buffer.
      const size_t n = std::min<size_t>(jpeg.size(), SizeImage(pixelFormat_, width_, height_));
      std::memcpy(out, jpeg.data(), n);
      *used = static_cast<uint32_t>(n);
      break;
    }
  }
}

int SimCamera::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 1 << 30 : timeoutMs);
  std::unique_lock lock(mutex_);
  for (;;) {
    int ready = 0;
    auto wake = deadline;
    for (nfds_t i = 0; i < count; ++i) {
      fds[i].revents = 0;
      auto it = handles_.find(fds[i].fd);
      if (it == handles_.end()) {
        fds[i].revents = POLLNVAL;
      } else {
        Handle& h = *it->second;
        const bool queued = std::any_of(h.buffers.begin(), h.buffers.end(),
                                        [](const Buffer& b) { return b.state != Buffer::State::kDequeued; });
        // A handle that is not streaming, or has every buffer dequeued, gets POLLERR; POLLHUP is
        // added only when it was unplugged or is from before a replug.
        if (!plugged_ || h.generation != generation_ || !h.streaming || !queued) {
          // Unplugged, or nothing could ever arrive.
          fds[i].revents = POLLERR | (plugged_ && h.generation == generation_ ? 0 : POLLHUP);
        } else {
          Produce(h, std::chrono::steady_clock::now());
          if (std::any_of(h.buffers.begin(), h.buffers.end(),
                          [](const Buffer& b) { return b.state == Buffer::State::kDone; }))
            fds[i].revents = (fds[i].events & (POLLIN | POLLRDNORM));
          else
            wake = std::min(wake, NextFrameDue());
        }
      }
      if (fds[i].revents) ++ready;
    }
    // Returns the number of descriptors with any revents set, or 0 at the deadline.
    if (ready > 0 || std::chrono::steady_clock::now() >= deadline) return ready;
    lock.unlock();
    // Sleeps at most 20 ms at a time, so an unplug or a queue from another thread is noticed
    // promptly.
    std::this_thread::sleep_until(std::min(wake, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    lock.lock();
  }
}

platform::V4l2DeviceOps SimCameraBus::ops() {
  platform::V4l2DeviceOps o;
  o.open = [this](const char* path, int flags) {
    // Only the first camera with a matching path is tried; if it refuses, for example while
    // unplugged, the call fails with its error and no other camera is tried.
    for (SimCamera* c : cameras_) {
      if (c->path() != path) continue;
      platform::V4l2DeviceOps camera = c->ops();
      int fd = camera.open(path, flags);
      if (fd >= 0) {
        std::lock_guard lock(mutex_);
        // memfd descriptors are unique within the process, so fds from different cameras never
        // collide in byFd_.
        byFd_[fd] = camera;
      }
      return fd;
    }
    return Error(ENOENT);
  };
  // Copies the camera's call table under the bus lock, so the call itself runs without holding it.
  auto withFd = [this](int fd, platform::V4l2DeviceOps* out) {
    std::lock_guard lock(mutex_);
    auto it = byFd_.find(fd);
    if (it == byFd_.end()) return false;
    *out = it->second;
    return true;
  };
  o.close = [this, withFd](int fd) {
    platform::V4l2DeviceOps c;
    if (!withFd(fd, &c)) return Error(EBADF);
    {
      std::lock_guard lock(mutex_);
      byFd_.erase(fd);
    }
    return c.close(fd);
  };
  o.ioctl = [withFd](int fd, unsigned long request, void* arg) {
    platform::V4l2DeviceOps c;
    return withFd(fd, &c) ? c.ioctl(fd, request, arg) : Error(EBADF);
  };
  o.mmap = [this, withFd](void* start, size_t length, int prot, int flags, int fd, int64_t offset) -> void* {
    platform::V4l2DeviceOps c;
    if (!withFd(fd, &c)) return errno = EBADF, MAP_FAILED;
    void* p = c.mmap(start, length, prot, flags, fd, offset);
    if (p != MAP_FAILED) {
      std::lock_guard lock(mutex_);
      // Recorded so munmap goes back to the camera that made the mapping; after that the mapping
      // no longer depends on the descriptor.
      byMapping_[p] = c;
    }
    return p;
  };
  o.munmap = [this](void* start, size_t length) {
    platform::V4l2DeviceOps c;
    {
      std::lock_guard lock(mutex_);
      auto it = byMapping_.find(start);
      // Addresses the bus did not map are passed straight to the system call.
      if (it == byMapping_.end()) return ::munmap(start, length);
      c = it->second;
      byMapping_.erase(it);
    }
    return c.munmap(start, length);
  };
  o.poll = [withFd](pollfd* fds, nfds_t count, int timeoutMs) {
    platform::V4l2DeviceOps c;
    // All descriptors are polled through the camera of the first one, so a single call covers only
    // one camera.
    if (count == 0 || !withFd(fds[0].fd, &c)) return Error(EBADF);
    return c.poll(fds, count, timeoutMs);
  };
  return o;
}

}  // namespace vigilorix::test

/*
 * Puts libv4lconvert between a caller and a wrapped V4L2 device, so the caller can pick formats
 * that the library can make from the camera's own. Open pairs each camera descriptor with a
 * Handle. The Handle holds a converter whose ioctls go straight to the wrapped device, and a memfd
 * for converted frames. S_FMT asks the library which camera format yields the request and sets
 * that on the camera. When conversion is needed, REQBUFS maps the camera's buffers for reading and
 * sizes the memfd, the buffer ioctls rewrite offsets to point into that memfd, and DQBUF converts
 * each raw frame there. Map and Unmap route to the memfd or to the camera by that state, all under
 * one mutex.
 */
#include "support/camera/converting_device.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vigilorix::test {

namespace {

// Rounds up to a whole number of pages, so each converted frame starts on a page boundary and can
// be mapped on its own; with 4096-byte pages, 460800 becomes 113 pages, 462848.
size_t PageAligned(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Sets errno and returns -1, the failure convention of the system calls being stood in for.
int Error(int code) {
  errno = code;
  return -1;
}

}  // namespace

// Per-descriptor state, owned by handles_ and keyed by the camera's descriptor; it lives from Open
// until Close.
struct ConvertingDevice::Handle {
  int fd = -1;
  v4lconvert_data* convert = nullptr;
  bool haveFormat = false;  // S_FMT went through us
  // True only after an S_FMT whose camera format differs from the one asked for; it decides
  // whether buffers, mappings and dequeues are rewritten.
  bool converting = false;
  v4l2_format src{};   // what the camera sends
  v4l2_format dest{};  // what the caller asked for
  struct Mapping {
    void* start = nullptr;
    size_t length = 0;
  };
  std::vector<Mapping> raw;  // the camera's buffers, mapped by us
  int ownFd = -1;            // memory of the converted frames
  uint8_t* own = nullptr;
  // Distance between converted frames in the memfd; zero means no converted buffers exist, and Map
  // then refuses every offset.
  size_t ownStride = 0;
  size_t ownSize = 0;
};

namespace {

// libv4lconvert reaches the device through these.
int DevIoctl(void* priv, int fd, unsigned long request, void* arg) {
  // priv is &device_ as passed at Open, so the library's own ioctls reach the wrapped device and
  // bypass this class's rewriting.
  auto* device = static_cast<platform::V4l2DeviceOps*>(priv);
  return device->ioctl(fd, request, arg);
}
// read() and write() capture is not offered through the library; it fails with EINVAL.
ssize_t DevRead(void*, int, void*, size_t) { return Error(EINVAL); }
ssize_t DevWrite(void*, int, const void*, size_t) { return Error(EINVAL); }

// Only the ioctl, read and write slots are filled; the rest are null.
const libv4l_dev_ops kDevOps = {nullptr, nullptr, DevIoctl, DevRead, DevWrite, nullptr,
                                nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr};

}  // namespace

ConvertingDevice::ConvertingDevice(platform::V4l2DeviceOps device) : device_(std::move(device)) {}

// Collects the descriptors first, because Close erases from handles_ and would invalidate the
// loop's iterator.
ConvertingDevice::~ConvertingDevice() {
  std::vector<int> open;
  for (auto& [fd, h] : handles_) open.push_back(fd);
  for (int fd : open) Close(fd);
}

platform::V4l2DeviceOps ConvertingDevice::ops() {
  platform::V4l2DeviceOps o;
  o.open = [this](const char* path, int flags) { return Open(path, flags); };
  o.close = [this](int fd) { return Close(fd); };
  o.ioctl = [this](int fd, unsigned long request, void* arg) { return Ioctl(fd, request, arg); };
  o.mmap = [this](void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
    return Map(start, length, prot, flags, fd, offset);
  };
  o.munmap = [this](void* start, size_t length) { return Unmap(start, length); };
  // Poll is passed through: readiness is the camera's, since conversion happens only when DQBUF
  // runs.
  o.poll = device_.poll;
  return o;
}

int ConvertingDevice::conversionErrors() const {
  std::lock_guard lock(mutex_);
  return conversionErrors_;
}

int ConvertingDevice::Open(const char* path, int flags) {
  std::lock_guard lock(mutex_);
  int fd = device_.open(path, flags);
  if (fd < 0) return fd;
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  // On any failure below, everything made so far is undone and the camera descriptor is closed, so
  // a failed Open leaves nothing open.
  h->convert = v4lconvert_create_with_dev_ops(fd, &device_, &kDevOps);
  h->ownFd = memfd_create("converted-frames", MFD_CLOEXEC);
  if (!h->convert || h->ownFd < 0) {
    if (h->convert) v4lconvert_destroy(h->convert);
    if (h->ownFd >= 0) ::close(h->ownFd);
    device_.close(fd);
    return Error(ENOMEM);
  }
  handles_[fd] = std::move(h);
  return fd;
}

int ConvertingDevice::Close(int fd) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return Error(EBADF);
  Handle& h = *it->second;
  // Releases both the camera mappings and this handle's own view of the converted frames before
  // the converter and descriptor go away.
  for (auto& m : h.raw) device_.munmap(m.start, m.length);
  if (h.own) ::munmap(h.own, h.ownSize);
  ::close(h.ownFd);
  v4lconvert_destroy(h.convert);
  handles_.erase(it);
  return device_.close(fd);
}

void* ConvertingDevice::Map(void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return errno = EBADF, MAP_FAILED;
  Handle& h = *it->second;
  // Without conversion, the caller's offsets are the camera's own, so the mapping is passed
  // through untouched.
  if (!h.converting) return device_.mmap(start, length, prot, flags, fd, offset);
  // Offsets come from the rewritten QUERYBUF, index times ownStride; with a stride of 462848,
  // offset 925696 maps the third frame, and a range past ownSize is refused.
  if (h.ownStride == 0 || offset < 0 || static_cast<size_t>(offset) % h.ownStride != 0 ||
      static_cast<size_t>(offset) + length > h.ownSize)
    return errno = EINVAL, MAP_FAILED;
  void* p = ::mmap(start, length, prot, flags, h.ownFd, offset);
  if (p != MAP_FAILED) ourMappings_[p] = length;
  return p;
}

int ConvertingDevice::Unmap(void* start, size_t length) {
  std::lock_guard lock(mutex_);
  // Only mappings made from the memfd are recorded, so any other address is taken to belong to the
  // camera.
  if (ourMappings_.erase(start)) return ::munmap(start, length);
  return device_.munmap(start, length);
}

int ConvertingDevice::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return Error(EBADF);
  Handle& h = *it->second;
  switch (request) {
    // Enumeration and controls go to the library, which lists the formats and sizes it can produce
    // as well as the camera's.
    case VIDIOC_ENUM_FMT: return v4lconvert_enum_fmt(h.convert, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES: return v4lconvert_enum_framesizes(h.convert, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
      return v4lconvert_enum_frameintervals(h.convert, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_TRY_FMT: return v4lconvert_try_format(h.convert, static_cast<v4l2_format*>(arg), nullptr);
    case VIDIOC_QUERYCTRL: return v4lconvert_vidioc_queryctrl(h.convert, arg);
    case VIDIOC_G_CTRL: return v4lconvert_vidioc_g_ctrl(h.convert, arg);
    case VIDIOC_S_CTRL: return v4lconvert_vidioc_s_ctrl(h.convert, arg);
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      // Before an S_FMT through here, or for other buffer types, the camera's own answer stands.
      if (!h.haveFormat || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return device_.ioctl(fd, request, arg);
      *f = h.dest;
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return device_.ioctl(fd, request, arg);
      // raw is filled only while converting buffers exist; the format cannot change under them.
      if (!h.raw.empty()) return Error(EBUSY);
      v4l2_format dest = *f, src{};
      // dest is adjusted to what the library can produce, and src is filled with the camera format
      // it will be made from.
      if (v4lconvert_try_format(h.convert, &dest, &src) < 0) return -1;
      // The camera may adjust src in place; the adjusted value is what gets stored and used for
      // conversion.
      if (device_.ioctl(fd, VIDIOC_S_FMT, &src) < 0) return -1;
      h.src = src;
      h.dest = dest;
      h.haveFormat = true;
      // When the library produces the format directly, no conversion is needed and the buffer
      // ioctls below pass straight through.
      h.converting = v4lconvert_needs_conversion(h.convert, &h.src, &h.dest) != 0;
      *f = dest;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      // The camera's buffers must be unmapped before it may free them.
      for (auto& m : h.raw) device_.munmap(m.start, m.length);
      h.raw.clear();
      if (h.own) ::munmap(h.own, h.ownSize);
      h.own = nullptr;
      h.ownSize = h.ownStride = 0;
      if (device_.ioctl(fd, request, arg) < 0) return -1;
      // A count of zero frees everything, so there is nothing to map or size.
      if (!h.converting || r->count == 0) return 0;
      for (uint32_t i = 0; i < r->count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (device_.ioctl(fd, VIDIOC_QUERYBUF, &b) < 0) return -1;
        void* p = device_.mmap(nullptr, b.length, PROT_READ, MAP_SHARED, fd, b.m.offset);
        if (p == MAP_FAILED) return -1;
        h.raw.push_back({p, b.length});
      }
      // Each slot holds one converted frame of the format the caller asked for, not the camera's
      // larger or smaller raw frame.
      h.ownStride = PageAligned(h.dest.fmt.pix.sizeimage);
      h.ownSize = h.ownStride * r->count;
      if (ftruncate(h.ownFd, static_cast<off_t>(h.ownSize)) != 0) return -1;
      void* p = ::mmap(nullptr, h.ownSize, PROT_READ | PROT_WRITE, MAP_SHARED, h.ownFd, 0);
      if (p == MAP_FAILED) return -1;
      h.own = static_cast<uint8_t*>(p);
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      // The camera acts first, so on DQBUF b->index names the raw buffer just filled, and the
      // converted frame goes to the slot with the same index.
      if (device_.ioctl(fd, request, arg) < 0) return -1;
      if (!h.converting) return 0;
      // Guards against an index with no raw mapping, such as buffers requested before conversion
      // was switched on.
      if (b->index >= h.raw.size()) return Error(EINVAL);
      if (request == VIDIOC_DQBUF) {
        // Converted frames land in the slot with the camera buffer's index, so index and offset
        // stay paired for the caller.
        uint8_t* out = h.own + b->index * h.ownStride;
        int n = v4lconvert_convert(h.convert, &h.src, &h.dest, static_cast<unsigned char*>(h.raw[b->index].start),
                                   static_cast<int>(b->bytesused), out, static_cast<int>(h.dest.fmt.pix.sizeimage));
        if (n < 0) {
          // A frame the library could not read: give the buffer back, try again.
          ++conversionErrors_;
          // Re-queues the same buffer so the camera can refill it; a caller that retries on EAGAIN
          // will see a later frame.
          device_.ioctl(fd, VIDIOC_QBUF, arg);
          return Error(EAGAIN);
        }
        b->bytesused = static_cast<uint32_t>(n);
      }
      // Length and offset are rewritten for every buffer ioctl, so the caller's mmap of
      // b->m.offset goes through Map to the converted slot.
      b->length = h.dest.fmt.pix.sizeimage;
      b->m.offset = static_cast<uint32_t>(b->index * h.ownStride);
      return 0;
    }
    default: return device_.ioctl(fd, request, arg);
  }
}

}  // namespace vigilorix::test

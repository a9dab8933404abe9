/*
 * Drives a V4L2 camera and the ALSA default capture device as a CaptureDriver. All device calls go
 * through V4l2DeviceOps tables, one for probing and one for the real device, built here from
 * libv4l2 or from plain system calls. Connect probes and opens the node. SetVideoFormat negotiates
 * a format, and ReadFormat records what the camera chose. StartStreaming maps buffers, turns
 * streaming on and starts a video thread that dequeues, flips RGB, stamps, delivers and requeues
 * each frame; a sound thread reads ALSA when sound is requested. A failed dequeue marks the device
 * lost, and the next StartStreaming reopens it with the old format. Device discovery and control
 * listing are here too.
 */
#include "platform/capture_v4l2.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "capture/capture_session.h"
#include "capture/frame_pipeline.h"
#include "capture/stream_thread.h"

namespace vigilorix::platform {

namespace {

using capture::VideoFormatHeader;

// Retries calls interrupted by signals; on failure errno is left for the caller.
int Ioctl(const V4l2DeviceOps& ops, int fd, unsigned long request, void* arg) {
  int r;
  do r = ops.ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

bool QueryCapture(const V4l2DeviceOps& ops, int fd, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof *cap);
  if (Ioctl(ops, fd, VIDIOC_QUERYCAP, cap) < 0) return false;
  // When DEVICE_CAPS is set, capabilities describes the whole physical device, so the node's own
  // device_caps are used. Streaming is required because capture uses mapped buffers.
  uint32_t caps = (cap->capabilities & V4L2_CAP_DEVICE_CAPS) ? cap->device_caps : cap->capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// Looks at a device node before libv4l2 does (normally with plain system
// calls: libv4l2 prints its own complaints about anything that is not a camera).
bool ProbeCaptureDevice(const V4l2DeviceOps& ops, const std::string& path, v4l2_capability* cap, std::string* error) {
  // Opened non-blocking and closed again before returning; the result rests on the capabilities
  // alone.
  int fd = ops.open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Zeroed so that a failed query leaves no capture bits set.
  std::memset(cap, 0, sizeof *cap);
  int r = Ioctl(ops, fd, VIDIOC_QUERYCAP, cap);
  ops.close(fd);
  uint32_t caps = (cap->capabilities & V4L2_CAP_DEVICE_CAPS) ? cap->device_caps : cap->capabilities;
  if (r < 0 || !(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
    if (error) *error = path + ": not a streaming capture device";
    return false;
  }
  return true;
}

std::string VersionText(uint32_t v) {
  // For example, 0x050F02 becomes "5.15.2".
  return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// ALSA capture of 44 100 Hz stereo S16_LE on "default"; null when unavailable.
snd_pcm_t* OpenAlsaCapture() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, 0) < 0) return nullptr;
  // S16_LE interleaved, 2 channels, 44 100 Hz, with resampling allowed and a latency of 500 000
  // µs.
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 500000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// Owns the device handle, the mapped buffers and two stream threads; the threads read fd_,
// buffers_ and start_ without the lock.
class V4l2Driver : public capture::CaptureDriver {
 public:
  V4l2Driver(std::string path, V4l2DeviceOps device, V4l2DeviceOps probe)
      : path_(std::move(path)), device_(std::move(device)), probe_(std::move(probe)) {}
  ~V4l2Driver() override { Disconnect(); }

  bool Connect() override {
    // Connecting again while open does nothing.
    if (fd_ >= 0) return true;
    v4l2_capability probe;
    std::string why;
    // The probe uses probe_, so device_ only ever opens a node that has already answered as a
    // camera.
    if (!ProbeCaptureDevice(probe_, path_, &probe, &why)) return Fail(why);
    fd_ = device_.open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return Fail(path_ + ": " + std::strerror(errno));
    v4l2_capability cap;
    if (!QueryCapture(device_, fd_, &cap)) {
      device_.close(fd_);
      fd_ = -1;
      return Fail(path_ + ": not a streaming capture device");
    }
    hasAudio_ = AlsaCaptureAvailable();
    // Computed after fd_ is valid, because Controls returns nothing while fd_ < 0.
    hasControls_ = !Controls().empty();
    // This picks up whatever format the camera is already set to.
    ReadFormat();
    return true;
  }

  bool Disconnect() override {
    // Both threads are joined before the handle closes, since they use fd_ and the buffers.
    video_.RequestStop();
    sound_.RequestStop();
    video_.Join();
    sound_.Join();
    // When already closed, returns whether the device had been lost, clearing that mark.
    if (fd_ < 0) return lost_.exchange(false);
    lost_ = false;
    device_.close(fd_);
    fd_ = -1;
    return true;
  }

  capture::DriverCaps GetCaps() const override {
    capture::DriverCaps caps;
    caps.captureInitialised = fd_ >= 0 || lost_;  // a lost camera is still ours to wait for
    caps.hasVideoSourceDialog = hasControls_;
    return caps;
  }

  capture::DriverStatus GetStatus() const override {
    capture::DriverStatus status;
    status.capturing = video_.running();
    status.hasAudioHardware = hasAudio_;
    return status;
  }

  bool SetOverlay(bool) override { return false; }
  bool SetPreview(bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    preview_ = on;
    // The flag is stored either way; the return only says whether the device is open.
    return fd_ >= 0;
  }
  void SetPreviewRate(int ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    previewRateMs_ = ms > 0 ? ms : 1;
  }
  void SetScale(bool) override {}

  bool QueryAudioFormat(const capture::AudioFormat& f) override {
    // Only 44 100 Hz stereo 16-bit PCM is accepted, and only when ALSA capture opened at Connect.
    return hasAudio_ && f.formatTag == 1 && f.channels == 2 && f.samplesPerSecond == 44100 && f.bitsPerSample == 16;
  }
  // Ignored: OpenAlsaCapture always uses the fixed format.
  void SetAudioFormat(const capture::AudioFormat&) override {}

  capture::CaptureParameters GetCaptureParameters() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return parameters_;
  }
  void SetCaptureParameters(const capture::CaptureParameters& p) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      parameters_ = p;
    }
    // 0 leaves the camera's own rate. Otherwise the interval becomes a fraction of a second: 33333
    // µs is 33333/1000000 s, about 30 frames a second.
    if (fd_ < 0 || p.microSecPerFrame == 0) return;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = p.microSecPerFrame;
    parm.parm.capture.timeperframe.denominator = 1000000;
    Ioctl(device_, fd_, VIDIOC_S_PARM, &parm);  // cameras without frame-rate control keep their own
  }

  // Refused while video_ runs, because the buffers are mapped for the current size.
  bool SetVideoFormat(const VideoFormatHeader& want) override {
    if (fd_ < 0 || video_.running()) return false;
    uint32_t pixel;
    switch (want.compression) {
      case capture::kCompressionRgb: pixel = V4L2_PIX_FMT_BGR24; break;
      case capture::kFourCcI420:
      case capture::kFourCcIyuv: pixel = V4L2_PIX_FMT_YUV420; break;
      case capture::kFourCcUyvy: pixel = V4L2_PIX_FMT_UYVY; break;
      default: return false;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(want.width);
    // Negative (top-down) heights are sent as positive.
    fmt.fmt.pix.height = static_cast<uint32_t>(want.height < 0 ? -want.height : want.height);
    fmt.fmt.pix.pixelformat = pixel;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(device_, fd_, VIDIOC_S_FMT, &fmt) < 0) {
      if (errno == EBUSY)
        return Fail(path_ + ": the camera is in use by another program (" + std::strerror(errno) + ")");
      return Fail(path_ + ": format refused: " + std::strerror(errno));
    }
    // Stored before ReadFormat so that a YUV420 answer is reported as the I420 or IYUV that was
    // asked for. The camera may adjust the size, so GetVideoFormat can differ from `want`.
    requestedCompression_ = want.compression;
    ReadFormat();
    return true;
  }

  VideoFormatHeader GetVideoFormat() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
  }

  void SetStreamSink(capture::FrameSink* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }
  void SetPreviewSink(capture::PreviewSink* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    previewSink_ = sink;
  }

  bool StartStreaming() override {
    // The buffers are the previous stream's until its thread has left. That
    // thread may be waiting for stateLock, which our caller may hold: so do
    // not wait for it here; the caller tries again later (the restart timer).
    if (fd_ < 0 && !lost_) return Fail(path_ + ": not connected");
    if (video_.busy() || sound_.busy()) return Fail(path_ + ": the previous stream is still ending");
    video_.Join();  // both have left: collecting them does not wait
    sound_.Join();
    if (lost_ && !Reopen()) return false;
    // Buffers are mapped anew on every start; StreamVideo releases them when it ends.
    if (!MapBuffers()) return false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(device_, fd_, VIDIOC_STREAMON, &type) < 0) {
      // errno is saved before UnmapBuffers, whose own ioctl may overwrite it.
      const int error = errno;
      UnmapBuffers();
      if (error == EBUSY)
        return Fail(path_ + ": the camera is in use by another program (" + std::strerror(error) + ")");
      return Fail(path_ + ": cannot start streaming: " + std::strerror(error));
    }
    // Set before the thread starts, so stamps count from the moment streaming began.
    start_ = std::chrono::steady_clock::now();
    video_.Start([this](capture::StreamThread::Control& c) { StreamVideo(c); });
    bool sound;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sound = parameters_.captureAudio && hasAudio_;
    }
    if (sound) sound_.Start([this](capture::StreamThread::Control& c) { StreamSound(c); });
    return true;
  }

  bool StopStreaming() override {
    video_.RequestStop();
    sound_.RequestStop();
    return true;
  }

  void WaitStreamEnded() override {
    video_.Join();
    sound_.Join();
  }

  // The NEXT_CTRL flag asks the driver for the next control after q.id. The loop ends at the first
  // failing query. Controls ControlFromQuery rejects, or whose value cannot be read, are left out.
  std::vector<capture::DriverControl> Controls() const override {
    std::vector<capture::DriverControl> controls;
    if (fd_ < 0) return controls;
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(device_, fd_, VIDIOC_QUERYCTRL, &q) == 0) {
      capture::DriverControl control;
      const bool known = ControlFromQuery(q, &control);
      v4l2_control c{};
      c.id = q.id;
      if (known && Ioctl(device_, fd_, VIDIOC_G_CTRL, &c) == 0) {
        control.value = c.value;
        controls.push_back(std::move(control));
      }
      // The driver writes back a plain id, so the flag is set again for the next query.
      q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
  }

  bool SetControl(uint32_t id, int32_t value) override {
    if (fd_ < 0) return Fail(path_ + ": not connected");
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (Ioctl(device_, fd_, VIDIOC_S_CTRL, &c) < 0) {
      // errno is saved before the name lookup, whose ioctl may overwrite it. Without a name, the
      // message says "control <id>".
      const int error = errno;
      v4l2_queryctrl q{};
      q.id = id;
      std::string name = "control " + std::to_string(id);
      if (Ioctl(device_, fd_, VIDIOC_QUERYCTRL, &q) == 0) {
        const char* text = reinterpret_cast<const char*>(q.name);
        name = std::string(text, strnlen(text, sizeof q.name));
      }
      return Fail(path_ + ": the camera refused " + name + " = " + std::to_string(value) + " (" + std::strerror(error) +
                  ")");
    }
    return true;
  }

  std::string lastError() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };

  // The control as the dialog shows it; false for kinds it has no editor
  // for (buttons, strings, 64-bit and compound values) and for the class
  // headings the list carries.
  bool ControlFromQuery(const v4l2_queryctrl& q, capture::DriverControl* out) const {
    // The control is dropped entirely when it is disabled.
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return false;
    capture::DriverControl& c = *out;
    switch (q.type) {
      case V4L2_CTRL_TYPE_INTEGER: c.kind = capture::ControlKind::kInteger; break;
      case V4L2_CTRL_TYPE_BOOLEAN: c.kind = capture::ControlKind::kBoolean; break;
      case V4L2_CTRL_TYPE_MENU: c.kind = capture::ControlKind::kMenu; break;
      default: return false;
    }
    const char* name = reinterpret_cast<const char*>(q.name);
    c.id = q.id;
    c.name.assign(name, strnlen(name, sizeof q.name));
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    // A zero or negative step becomes 1.
    c.step = q.step > 0 ? q.step : 1;
    c.defaultValue = q.default_value;
    // Read-only controls are shown as inactive, alongside the inactive ones.
    c.inactive = (q.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_READ_ONLY)) != 0;
    if (c.kind == capture::ControlKind::kMenu) {
      // Menu indices start at the minimum, or at 0 if that is below 0, and run to the maximum,
      // keeping at most 256 entries.
      for (int32_t i = std::max(q.minimum, 0); i <= q.maximum && c.menu.size() < 256; ++i) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<uint32_t>(i);
        if (Ioctl(device_, fd_, VIDIOC_QUERYMENU, &m) < 0) continue;  // menus may skip values
        const char* item = reinterpret_cast<const char*>(m.name);
        c.menu.push_back({i, std::string(item, strnlen(item, sizeof m.name))});
        if (i == q.maximum) break;  // no wrap-around at INT32_MAX
      }
      // A menu with no readable item is dropped.
      if (c.menu.empty()) return false;
    }
    return true;
  }

  // Records the text under the lock and returns false, so callers can write `return Fail(...)`.
  bool Fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = text;
    return false;
  }

  // Opens the device again after it was lost, in the format and frame rate it
  // had: the pipeline's picture size cannot change while it waits.
  bool Reopen() {
    // The old handle is closed first: after a loss it no longer works.
    if (fd_ >= 0) device_.close(fd_);
    fd_ = -1;
    v4l2_capability cap;
    std::string why;
    if (!ProbeCaptureDevice(probe_, path_, &cap, &why)) return Fail(why);
    fd_ = device_.open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return Fail(path_ + ": " + std::strerror(errno));
    VideoFormatHeader had = GetVideoFormat();
    // SetVideoFormat needs video_ not running; StartStreaming has joined it before calling this.
    if (!SetVideoFormat(had)) return false;
    VideoFormatHeader got = GetVideoFormat();
    if (got.width != had.width || got.height != had.height || got.compression != had.compression)
      return Fail(path_ + ": the camera came back with another format");
    // Restores the frame rate through the same path used to set it.
    SetCaptureParameters(GetCaptureParameters());
    // Cleared only on success, so after a failure the next start tries to reopen again.
    lost_ = false;
    return true;
  }

  void ReadFormat() {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // On failure the previous format is kept.
    if (Ioctl(device_, fd_, VIDIOC_G_FMT, &fmt) < 0) return;
    VideoFormatHeader f;
    f.width = static_cast<int32_t>(fmt.fmt.pix.width);
    f.height = static_cast<int32_t>(fmt.fmt.pix.height);
    switch (fmt.fmt.pix.pixelformat) {
      case V4L2_PIX_FMT_BGR24:
        f.bitCount = 24;
        f.compression = capture::kCompressionRgb;
        break;
      case V4L2_PIX_FMT_YUV420:
        f.bitCount = 12;
        // I420 and IYUV are the same layout: report the one asked for.
        f.compression = requestedCompression_ == capture::kFourCcIyuv ? capture::kFourCcIyuv : capture::kFourCcI420;
        break;
      case V4L2_PIX_FMT_UYVY:
        f.bitCount = 16;
        f.compression = capture::kFourCcUyvy;
        break;
      default:
        // Unknown layouts are reported with bitCount 0 and the camera's own fourcc.
        f.bitCount = 0;
        f.compression = fmt.fmt.pix.pixelformat;
        break;
    }
    f.imageSize = fmt.fmt.pix.sizeimage;
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = f;
    // The line length is kept for the RGB flip, where rows may be padded.
    bytesPerLine_ = fmt.fmt.pix.bytesperline;
  }

  bool MapBuffers() {
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // Four buffers are asked for, and the driver may grant another count; fewer than two is
    // refused.
    if (Ioctl(device_, fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return Fail(path_ + ": no capture buffers");
    // Zeroed entries let UnmapBuffers skip buffers not yet mapped when a later step fails.
    buffers_.assign(req.count, {});
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      // On any failure, buffers mapped so far are unmapped and released before the error is
      // recorded.
      if (Ioctl(device_, fd_, VIDIOC_QUERYBUF, &buf) < 0) return UnmapBuffers(), Fail(path_ + ": cannot query buffer");
      void* p = device_.mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (p == MAP_FAILED) return UnmapBuffers(), Fail(path_ + ": cannot map buffer");
      buffers_[i] = {p, buf.length};
      if (Ioctl(device_, fd_, VIDIOC_QBUF, &buf) < 0) return UnmapBuffers(), Fail(path_ + ": cannot queue buffer");
    }
    return true;
  }

  void UnmapBuffers() {
    for (Buffer& b : buffers_)
      if (b.start) device_.munmap(b.start, b.length);
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // A count of 0 releases the driver's buffers, so the next MapBuffers starts fresh.
    Ioctl(device_, fd_, VIDIOC_REQBUFS, &req);
  }

  // Runs on video_ with a copy of the settings taken once.
  void StreamVideo(capture::StreamThread::Control& control) {
    VideoFormatHeader format;
    capture::FrameSink* sink;
    capture::PreviewSink* previewSink;
    bool preview;
    int previewRateMs;
    uint32_t bytesPerLine;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      format = format_;
      sink = sink_;
      previewSink = previewSink_;
      preview = preview_;
      previewRateMs = previewRateMs_;
      bytesPerLine = bytesPerLine_;
    }
    const bool rgb = format.compression == capture::kCompressionRgb;
    const size_t rowBytes = static_cast<size_t>(format.width) * 3;
    // The flip buffer is allocated only for RGB and reused for every frame.
    std::vector<uint8_t> flipped(rgb ? rowBytes * format.height : 0);
    int64_t lastPreviewMs = -1'000'000;
    std::string lostWhy;
    while (!control.stopRequested()) {
      pollfd pfd{fd_, POLLIN, 0};
      // Any r ≤ 0, whether timeout or error, is simply retried.
      int r = device_.poll(&pfd, 1, 100);  // wake up now and then to notice a stop
      if (r <= 0) continue;
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (Ioctl(device_, fd_, VIDIOC_DQBUF, &buf) < 0) {
        // EAGAIN means no frame is ready yet; any other error counts as a lost device.
        if (errno == EAGAIN) continue;
        lostWhy = path_ + ": capture failed: " + std::strerror(errno);
        break;
      }
      const uint8_t* data = static_cast<const uint8_t*>(buffers_[buf.index].start);
      // The byte count is capped at the mapped length.
      uint32_t used = std::min<uint32_t>(buf.bytesused, static_cast<uint32_t>(buffers_[buf.index].length));
      if (rgb) {
        // V4L2 rows run top-down; the pipeline's RGB frames are bottom-up.
        const size_t stride = bytesPerLine >= rowBytes ? bytesPerLine : rowBytes;
        // Copies row y only when its rowBytes end within `used`. With width 640, stride 2048 and
        // used = 479 × 2048 + 1920, all 480 rows fit. Rows a short frame lacks keep the previous
        // frame's contents.
        for (int y = 0; y < format.height && (y + 1) * stride <= used + (stride - rowBytes); ++y)
          std::memcpy(flipped.data() + (format.height - 1 - y) * rowBytes, data + y * stride, rowBytes);
        data = flipped.data();
        used = static_cast<uint32_t>(flipped.size());
      }
      // The stamp is wall time since start_, not the driver's buffer time.
      const auto ms = static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
      capture::VideoFrame frame{data, used, ms};
      if (sink && !control.stopRequested()) sink->OnVideoStream(frame);
      if (preview && previewSink && ms - lastPreviewMs >= previewRateMs) {
        previewSink->OnPreviewFrame(frame, format);
        lastPreviewMs = ms;
      }
      // The buffer is requeued after the sinks return, whatever they did.
      Ioctl(device_, fd_, VIDIOC_QBUF, &buf);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Streaming is turned off and the buffers unmapped on this thread, whether it was stopped or
    // lost; that is why StartStreaming must wait until the thread has left.
    Ioctl(device_, fd_, VIDIOC_STREAMOFF, &type);
    UnmapBuffers();
    if (!lostWhy.empty()) {
      // Unplugged, most likely: the handle is dead. The next StartStreaming
      // opens the device again; sound stops with the picture.
      lost_ = true;
      Fail(lostWhy);
      // Sound stops with the picture.
      sound_.RequestStop();
      if (sink) sink->OnStreamLost(lostWhy);
    }
  }

  void StreamSound(capture::StreamThread::Control& control) {
    // Each stream opens its own PCM; if ALSA fails here, the stream runs silently without a
    // report.
    snd_pcm_t* pcm = OpenAlsaCapture();
    if (!pcm) return;
    capture::FrameSink* sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink = sink_;
    }
    // 4410 sample frames, 0.1 s at 44 100 Hz.
    std::vector<int16_t> samples(2 * 4410);
    while (!control.stopRequested()) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm, samples.data(), 4410);
      if (n < 0) {
        // Tries to recover from overruns and suspends. If recovery fails, sound ends with
        // OnSoundLost while the picture goes on.
        const int recovered = snd_pcm_recover(pcm, static_cast<int>(n), 1);
        if (recovered < 0) {
          // Unplugged, most likely: the picture goes on without sound.
          if (sink && !control.stopRequested())
            sink->OnSoundLost(std::string("sound capture failed: ") + snd_strerror(recovered));
          break;
        }
        continue;
      }
      if (n > 0 && sink && !control.stopRequested())
        sink->OnWaveStream({reinterpret_cast<const uint8_t*>(samples.data()), static_cast<uint32_t>(n * 4)});
    }
    snd_pcm_close(pcm);
  }

  std::string path_;
  V4l2DeviceOps device_;
  // Used only by ProbeCaptureDevice; device_ handles everything else.
  V4l2DeviceOps probe_;
  int fd_ = -1;
  std::atomic<bool> lost_{false};  // the stream ended by itself: reopen before streaming again
  bool hasAudio_ = false;
  bool hasControls_ = false;
  mutable std::mutex mutex_;
  VideoFormatHeader format_;
  uint32_t bytesPerLine_ = 0;
  uint32_t requestedCompression_ = capture::kFourCcI420;
  capture::CaptureParameters parameters_;
  bool preview_ = false;
  int previewRateMs_ = 33;
  capture::FrameSink* sink_ = nullptr;
  capture::PreviewSink* previewSink_ = nullptr;
  std::vector<Buffer> buffers_;
  std::chrono::steady_clock::time_point start_;
  std::string error_;
  capture::StreamThread video_;
  capture::StreamThread sound_;
};

}  // namespace

// Routes open, close, ioctl and the mappings through libv4l2; poll stays a plain system call.
V4l2DeviceOps Libv4l2DeviceOps() {
  V4l2DeviceOps ops;
  ops.open = [](const char* path, int flags) { return v4l2_open(path, flags); };
  ops.close = [](int fd) { return v4l2_close(fd); };
  ops.ioctl = [](int fd, unsigned long request, void* arg) { return v4l2_ioctl(fd, request, arg); };
  ops.mmap = [](void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
    return v4l2_mmap(start, length, prot, flags, fd, offset);
  };
  ops.munmap = [](void* start, size_t length) { return v4l2_munmap(start, length); };
  ops.poll = [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); };
  return ops;
}

// The same table made of plain system calls.
V4l2DeviceOps SystemDeviceOps() {
  V4l2DeviceOps ops;
  ops.open = [](const char* path, int flags) { return ::open(path, flags); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
  ops.mmap = [](void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
    return ::mmap(start, length, prot, flags, fd, offset);
  };
  ops.munmap = [](void* start, size_t length) { return ::munmap(start, length); };
  ops.poll = [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); };
  return ops;
}

std::vector<V4l2DeviceInfo> FindV4l2Devices(const std::string& pattern, const V4l2DeviceOps& probe,
                                            const std::string& byIdDirectory) {
  // Each by-id link by the node it leads to.
  std::map<std::string, std::string> idOfNode;
  std::error_code ec;
  // A missing directory sets ec and yields no entries, so stable ids stay empty.
  for (const auto& link : std::filesystem::directory_iterator(byIdDirectory, ec)) {
    std::error_code linkError;
    if (!link.is_symlink(linkError)) continue;
    const std::filesystem::path node = std::filesystem::canonical(link.path(), linkError);
    if (linkError) continue;
    const std::string name = link.path().filename().string();
    // Several links to one node: the first by name, so the choice is stable.
    auto [it, added] = idOfNode.emplace(node.string(), name);
    // When several links lead to one node, the smallest name wins whatever order the directory
    // gives.
    if (!added && name < it->second) it->second = name;
  }
  std::vector<V4l2DeviceInfo> found;
  // `pattern` is used as a printf format with indices 0 to 9; nodes that are not streaming capture
  // devices are skipped.
  for (int i = 0; i <= 9; ++i) {
    char path[256];
    std::snprintf(path, sizeof path, pattern.c_str(), i);
    v4l2_capability cap;
    if (!ProbeCaptureDevice(probe, path, &cap, nullptr)) continue;
    const char* card = reinterpret_cast<const char*>(cap.card);
    V4l2DeviceInfo info{path, std::string(card, strnlen(card, sizeof cap.card)), VersionText(cap.version), {}};
    std::error_code nodeError;
    const std::filesystem::path node = std::filesystem::canonical(path, nodeError);
    if (!nodeError) {
      auto it = idOfNode.find(node.string());
      // stableId stays empty when no by-id link leads to the node.
      if (it != idOfNode.end()) info.stableId = it->second;
    }
    found.push_back(std::move(info));
  }
  return found;
}

// Opens the default capture device once and closes it again.
bool AlsaCaptureAvailable() {
  snd_pcm_t* pcm = OpenAlsaCapture();
  if (!pcm) return false;
  snd_pcm_close(pcm);
  return true;
}

std::unique_ptr<capture::CaptureDriver> MakeV4l2Driver(const std::string& devicePath, V4l2DeviceOps device,
                                                       V4l2DeviceOps probe) {
  return std::make_unique<V4l2Driver>(devicePath, std::move(device), std::move(probe));
}

}  // namespace vigilorix::platform

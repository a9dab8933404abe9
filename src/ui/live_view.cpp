/*
 * Turns capture preview frames into RGB QImages and shows the newest one. OfferFrame, called from
 * any thread, converts a frame outside the lock, then stores it as newest_ under the mutex. The
 * atomic queued_ flag lets only one TakeNewest be queued to the UI thread at a time. TakeNewest
 * moves newest_ into shown_, which only the UI thread reads, and paintEvent stretches shown_ over
 * the widget or fills it black before the first frame.
 */
#include "ui/live_view.h"

#include <QPainter>
#include <algorithm>

namespace vigilorix::ui {
namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// ITU-R BT.601 studio range to RGB, in 16.16 fixed point.
inline void YuvToRgb(int y, int u, int v, uchar* out) {
  // With u = v = 128, y = 16 gives 0 in every channel and y = 235 gives (16711671 + 32768) >> 16 =
  // 255.
  const int c = (y - 16) * 76309;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clamp((c + 104597 * e + 32768) >> 16);
  out[1] = Clamp((c - 25675 * d - 53279 * e + 32768) >> 16);
  out[2] = Clamp((c + 132201 * d + 32768) >> 16);
}

}  // namespace

QImage PreviewImage(const control::PreviewFrame& frame) {
  const int w = frame.width;
  const int h = frame.height;
  // Frames with no data or a dimension outside 1 to 8192 give a null image.
  if (!frame.data || w <= 0 || h <= 0 || w > 8192 || h > 8192) return {};
  // Sizes are computed in size_t so that width × height and the plane offsets cannot overflow int.
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  QImage image(w, h, QImage::Format_RGB888);
  if (image.isNull()) return {};
  switch (frame.format) {
    case capture::FormatI420:
    case capture::FormatIyuv: {
      // Chroma planes round odd sizes up: width 5 gives 3 chroma samples per row.
      const int cw = (w + 1) / 2;
      const int ch = (h + 1) / 2;
      const size_t chroma = static_cast<size_t>(cw) * static_cast<size_t>(ch);
      // A 640×480 frame needs 307200 + 2 × 76800 = 460800 bytes.
      if (frame.bytes < pixels + 2 * chroma) return {};
      const uint8_t* yp = frame.data;
      const uint8_t* up = yp + pixels;
      const uint8_t* vp = up + chroma;
      for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const uint8_t* yr = yp + static_cast<size_t>(y) * w;
        // Two consecutive picture rows share each chroma row, and two neighbouring pixels share
        // each chroma sample.
        const uint8_t* ur = up + static_cast<size_t>(y / 2) * cw;
        const uint8_t* vr = vp + static_cast<size_t>(y / 2) * cw;
        for (int x = 0; x < w; ++x) YuvToRgb(yr[x], ur[x / 2], vr[x / 2], out + 3 * x);
      }
      return image;
    }
    case capture::FormatUyvy: {
      // Each four bytes U, Y0, V, Y1 cover two pixels, so width 5 needs a 12-byte row.
      const size_t row = static_cast<size_t>((w + 1) / 2) * 4;
      if (frame.bytes < row * static_cast<size_t>(h)) return {};
      for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const uint8_t* in = frame.data + static_cast<size_t>(y) * row;
        for (int x = 0; x < w; ++x) {
          const uint8_t* pair = in + (x / 2) * 4;
          // Even pixels take the first luma byte and odd pixels take the second, and both use the
          // pair's U and V.
          YuvToRgb(pair[x % 2 == 0 ? 1 : 3], pair[0], pair[2], out + 3 * x);
        }
      }
      return image;
    }
    case capture::FormatRgb24: {
      // Rows may be padded; the frame's size tells by how much.
      const size_t row = frame.bytes / static_cast<size_t>(h);
      if (row < static_cast<size_t>(w) * 3) return {};
      for (int y = 0; y < h; ++y) {
        const uint8_t* in = frame.data + static_cast<size_t>(h - 1 - y) * row;  // bottom-up BGR
        uchar* out = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
          out[3 * x + 0] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x + 0];
        }
      }
      return image;
    }
    default: return {};
  }
}

LiveView::LiveView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse presses pass through this widget to the widget below it.
  setAttribute(Qt::WA_TransparentForMouseEvents);  // a press on the picture moves the window
}

void LiveView::OfferFrame(const control::PreviewFrame& frame) {
  QImage image = PreviewImage(frame);
  if (image.isNull()) return;
  {
    std::lock_guard lock(mutex_);
    newest_ = std::move(image);
  }
  // Only the first offer after a TakeNewest queues a call. Later offers just replace newest_, so
  // at most one call is ever waiting.
  if (!queued_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { TakeNewest(); }, Qt::QueuedConnection);
}

void LiveView::TakeNewest() {
  // The flag is cleared before the frame is taken, so a frame offered during this call queues a
  // new call and is not lost.
  queued_ = false;
  {
    std::lock_guard lock(mutex_);
    if (newest_.isNull()) return;
    shown_ = std::move(newest_);
    newest_ = QImage();
  }
  // Counts frames taken for display, not frames offered.
  ++framesShown_;
  update();
}

QImage LiveView::currentImage() const { return shown_; }

void LiveView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (shown_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image is stretched to the widget's rectangle without keeping its aspect ratio.
  painter.drawImage(rect(), shown_);
}

}  // namespace vigilorix::ui

// The live picture: the newest preview frame, painted scaled into the
// control's rectangle (320 × 240 on the main window). Frames arrive on the
// capture thread; only the newest is kept and one repaint at a time is queued,
// so a slow window never piles up frames.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "control/engine.h"

namespace vigilorix::ui {

// An RGB picture of a preview frame (I420/IYUV, UYVY or bottom-up RGB24);
// null for a format it does not know or a frame too short for its size.
QImage PreviewImage(const control::PreviewFrame& frame);

class LiveView : public QWidget {
  Q_OBJECT
 public:
  explicit LiveView(QWidget* parent = nullptr);
  // Any thread: converts the frame and queues it for painting.
  void OfferFrame(const control::PreviewFrame& frame);
  // UI thread: the picture painted last (or about to be).
  QImage currentImage() const;
  int framesShown() const { return framesShown_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void TakeNewest();

  mutable std::mutex mutex_;
  QImage newest_;
  std::atomic<bool> queued_{false};
  QImage shown_;
  int framesShown_ = 0;
};

}  // namespace vigilorix::ui

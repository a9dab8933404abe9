/*
 * Helpers for the window tests. MakeRecording writes four flat frames as a Y4M file and has the
 * command-line tool encode them. WaitUntil pumps the event loop until a condition holds or a time
 * limit passes. MessageBoxAnswers polls on a timer for the active modal message box and presses
 * the wanted buttons in order.
 */
#include "ui/window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include "support/test_support.h"

namespace vigilorix::test {

bool MakeRecording(const std::string& path, int y, int cb, int cr, std::string* why) {
  const int w = 32;
  const int h = 32;
  // The header declares 32 × 32 with 4:2:0 chroma, so each frame is 1024 Y bytes followed by 256
  // Cb and 256 Cr bytes.
  std::string y4m = "YUV4MPEG2 W32 H32 F24:1 Ip A1:1 C420jpeg\n";
  for (int frame = 0; frame < 4; ++frame) {
    y4m += "FRAME\n";
    y4m += std::string(static_cast<size_t>(w * h), static_cast<char>(y));
    y4m += std::string(static_cast<size_t>(w * h / 4), static_cast<char>(cb));
    y4m += std::string(static_cast<size_t>(w * h / 4), static_cast<char>(cr));
  }
  const std::string in = path + ".y4m";
  if (!WriteText(in, y4m)) {
    *why = "cannot write " + in;
    return false;
  }
  CommandResult r = RunCommand(ShellQuote(CliPath()) + " encode " + ShellQuote(in) + " " + ShellQuote(path));
  // The temporary input is removed whether or not encoding succeeded.
  std::remove(in.c_str());
  if (r.exitCode != 0) {
    *why = "encode failed: " + r.err;
    return false;
  }
  return true;
}

bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // The limit is 30000 ms.
    if (clock.elapsed() > 30000) return false;  // a loaded machine, not a slow program
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

// The timer has no parent, so the destructor deletes it; it polls every 10 ms from construction
// on.
MessageBoxAnswers::MessageBoxAnswers(QStringList buttons) : buttons_(std::move(buttons)), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
  timer_->start(10);
}

MessageBoxAnswers::~MessageBoxAnswers() { delete timer_; }

void MessageBoxAnswers::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // Nothing happens until a visible message box is the active modal widget and answers remain.
  if (!box || buttons_.isEmpty() || !box->isVisible()) return;
  const QString wanted = buttons_.front();
  for (QAbstractButton* button : box->buttons()) {
    // Mnemonic ampersands are dropped so "&Yes" matches "Yes"; if no button matches, the box is
    // left alone and tried again on the next poll.
    if (button->text().remove('&') == wanted) {
      titles_ << box->windowTitle();
      texts_ << box->text();
      buttons_.pop_front();
      button->click();
      return;
    }
  }
}

}  // namespace vigilorix::test

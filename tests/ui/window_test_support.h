// Helpers for the window tests: small recordings made by our own encoder,
// waiting on the event loop, and answering modal message boxes as a user would.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace vigilorix::test {

// A short MPEG-1 recording of one flat colour (Y, Cb, Cr), 32 × 32, encoded by
// vigilorix-cli encode. False with a message on failure.
bool MakeRecording(const std::string& path, int y, int cb, int cr, std::string* why);

// Runs the event loop until done() or about thirty seconds have passed.
bool WaitUntil(const std::function<bool()>& done);

// Answers the next message boxes, in order, by pressing the named buttons
// ("Yes", "No", "OK"); records each box's title and text.
class MessageBoxAnswers {
 public:
  explicit MessageBoxAnswers(QStringList buttons);
  ~MessageBoxAnswers();
  const QStringList& titles() const { return titles_; }
  const QStringList& texts() const { return texts_; }
  bool allAnswered() const { return buttons_.isEmpty(); }

 private:
  void Poll();
  QStringList buttons_;
  QStringList titles_;
  QStringList texts_;
  QTimer* timer_;
};

}  // namespace vigilorix::test

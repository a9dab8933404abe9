// The launcher link on Linux: every main window listens on a local socket
// named by its window handle in hexadecimal, in a directory of its own under
// $XDG_RUNTIME_DIR (mode 0700, so only this user can talk to it). A message
// is one connection carrying the bytes app/launcher_link.h describes.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher_link.h"

namespace vigilorix::ui {

// The directory holding the windows' sockets, created with mode 0700 when
// missing; refused (empty, *why set) when it exists but belongs to someone
// else, is no directory, or others can reach it and it cannot be closed.
QString LauncherLinkDirectory(QString* why);
QString LauncherSocketPath(const QString& directory, uint32_t window);

// Sends one message to a window's socket; false when it cannot be delivered.
bool SendLauncherMessage(uint32_t window, const std::vector<uint8_t>& message, QString* why);

class LauncherLink : public QObject {
  Q_OBJECT
 public:
  explicit LauncherLink(QObject* parent = nullptr);
  ~LauncherLink() override;

  // Opens this window's socket under a handle no other running window uses.
  bool Listen(QString* why);
  uint32_t window() const { return window_; }
  QString socketPath() const;

  // Reads "/owner=HEX" from the first command-line argument.
  void SetCommandLine(const QStringList& arguments);
  std::optional<uint32_t> ownerWindow() const { return owner_; }
  // Code 1 with this window's record to the owner, when there is one.
  bool NotifyOwner(const std::string& moduleDirectory, QString* why);

  const std::vector<app::LinkedWindowRecord>& linkedWindows() const { return list_.records(); }

 signals:
  // A message was taken (code and whether it changed the list) or refused.
  void messageHandled(uint32_t code);
  void messageRefused(const QString& why);
  // Code 3: files another program hands over as if dropped on the window.
  void filesDropped(const std::vector<std::string>& paths);

 private:
  void OnConnection();
  void Handle(const QByteArray& bytes);

  QLocalServer server_;
  uint32_t window_ = 0;
  std::optional<uint32_t> owner_;
  app::LinkedWindowList list_;
};

}  // namespace vigilorix::ui

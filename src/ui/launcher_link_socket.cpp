/*
 * Connects main windows of this program over per-user local sockets. LauncherLinkDirectory makes
 * or checks the private socket directory, and Listen picks a free hexadecimal handle there and
 * opens a QLocalServer. SendLauncherMessage opens one connection per message to another window's
 * handle. On the receiving side, OnConnection buffers each connection until it closes, and Handle
 * decodes the bytes and updates the linked-window list, hands on dropped files or forgets the
 * owner.
 */
#include "ui/launcher_link_socket.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "control/file_drop.h"

namespace vigilorix::ui {
namespace {

// A message is a header and at most a file list; more is not a message.
constexpr qint64 kMaxMessageBytes = 1 << 20;
// Used separately for connecting, writing and disconnecting on the sending side, and as the
// lifetime of each incoming connection.
constexpr int kMessageTimeoutMs = 5000;

}  // namespace

QString LauncherLinkDirectory(QString* why) {
  QByteArray base = qgetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the base becomes "<temp>/vigilorix-<uid>", so each user has a separate
  // base.
  if (base.isEmpty()) base = QDir::tempPath().toLocal8Bit() + "/vigilorix-" + QByteArray::number(getuid());
  const QByteArray dir = base + "/vigilorix-link";
  // Only the fallback base is created here, and its failure is not checked, because the mkdir of
  // dir below reports any problem.
  if (base != qgetenv("XDG_RUNTIME_DIR")) ::mkdir(base.constData(), 0700);
  // EEXIST is allowed: an existing directory is checked for type, owner and mode below.
  if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = QString("%1: %2").arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the directory fails S_ISDIR.
  if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    if (why) *why = QString("%1 is not a directory of this user").arg(QString::fromLocal8Bit(dir));
    return {};
  }
  // Group or other permission bits are removed instead of refused, and only a failing chmod
  // rejects the directory.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0) {
    if (why) *why = QString("%1 is open to others and cannot be closed").arg(QString::fromLocal8Bit(dir));
    return {};
  }
  return QString::fromLocal8Bit(dir);
}

QString LauncherSocketPath(const QString& directory, uint32_t window) {
  // Handle 0x1A2B0 becomes "<dir>/1A2B0".
  return directory + QStringLiteral("/%1").arg(window, 0, 16).toUpper();
}

bool SendLauncherMessage(uint32_t window, const std::vector<uint8_t>& message, QString* why) {
  const QString dir = LauncherLinkDirectory(why);
  if (dir.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(LauncherSocketPath(dir, window));
  if (!socket.waitForConnected(kMessageTimeoutMs)) {
    if (why) *why = QStringLiteral("window %1: %2").arg(window, 0, 16).arg(socket.errorString());
    return false;
  }
  socket.write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size()));
  // Delivery also counts as successful when nothing is left in the write buffer.
  bool ok = socket.waitForBytesWritten(kMessageTimeoutMs) || socket.bytesToWrite() == 0;
  socket.disconnectFromServer();
  // The receiver handles a message only on disconnect, so the wait for the close is part of
  // success.
  if (socket.state() != QLocalSocket::UnconnectedState) ok = socket.waitForDisconnected(kMessageTimeoutMs) && ok;
  if (!ok && why) *why = QStringLiteral("window %1: %2").arg(window, 0, 16).arg(socket.errorString());
  return ok;
}

LauncherLink::LauncherLink(QObject* parent) : QObject(parent) {
  // Restricts the socket to the user who created it.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &LauncherLink::OnConnection);
}

LauncherLink::~LauncherLink() { server_.close(); }

QString LauncherLink::socketPath() const { return server_.fullServerName(); }

bool LauncherLink::Listen(QString* why) {
  const QString dir = LauncherLinkDirectory(why);
  if (dir.isEmpty()) return false;
  // Handles start at a random place so two windows rarely try the same name.
  std::random_device seed;
  std::mt19937 rng(seed() ^ static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 64; ++attempt) {
    // The mask clears the top bit and the low four bits, then sets bit 4. Random 0x00000005 gives
    // 0x00000010, so a handle is never 0, which window_ holds before Listen succeeds.
    const uint32_t candidate = (rng() & 0x7FFFFFF0u) | 0x10u;
    const QString path = LauncherSocketPath(dir, candidate);
    // A socket file that answers within 200 ms belongs to another window. Otherwise it is removed
    // and the name is taken.
    if (QFile::exists(path)) {
      QLocalSocket probe;
      probe.connectToServer(path);
      if (probe.waitForConnected(200)) continue;  // a running window owns it
      QLocalServer::removeServer(path);           // left behind by a window that died
    }
    if (server_.listen(path)) {
      window_ = candidate;
      return true;
    }
    // Only the last failure's text survives the 64 attempts.
    if (why) *why = server_.errorString();
  }
  return false;
}

void LauncherLink::SetCommandLine(const QStringList& arguments) {
  owner_.reset();
  // Index 0 is the program itself. Resetting first means a command line without an owner clears
  // any earlier one.
  if (arguments.size() > 1) owner_ = app::ParseOwnerArgument(arguments.at(1).toStdString());
}

bool LauncherLink::NotifyOwner(const std::string& moduleDirectory, QString* why) {
  if (!owner_) return false;
  return SendLauncherMessage(*owner_, app::EncodeRegisterMessage({window_, moduleDirectory}), why);
}

void LauncherLink::OnConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // The buffer is shared by both lambdas below and lives as long as either of them.
    auto bytes = std::make_shared<QByteArray>();
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    // The timer is a child of the socket, so it dies with the socket. A sender that keeps the
    // connection open past the timeout is cut off.
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timeout->start(kMessageTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, bytes] {
      bytes->append(socket->readAll());
      if (bytes->size() > kMaxMessageBytes) {
        emit messageRefused(QStringLiteral("a message of more than %1 bytes").arg(kMaxMessageBytes));
        // Clearing the buffer means the oversized message is not decoded when the connection ends.
        bytes->clear();
        socket->abort();
      }
    });
    // One connection is one message: it is decoded only once the sender closes.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, bytes] {
      bytes->append(socket->readAll());
      if (!bytes->isEmpty()) Handle(*bytes);
      socket->deleteLater();
    });
    // Bytes that arrived before readyRead was connected would otherwise wait for the next
    // readyRead.
    if (socket->bytesAvailable() > 0) bytes->append(socket->readAll());
  }
}

void LauncherLink::Handle(const QByteArray& bytes) {
  std::string why;
  auto message = app::DecodeLauncherMessage(
      std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())), &why);
  if (!message) {
    emit messageRefused(QString::fromStdString(why));
    return;
  }
  switch (message->code) {
    case app::kLinkRegister:
    // Codes not listed below are ignored but still reported through messageHandled, while refused
    // messages and bad file lists return before it.
    case app::kLinkUnregister: list_.Apply(*message); break;
    case app::kLinkDropFiles: {
      auto paths = control::DecodeDropFiles(message->payload, &why);
      if (!paths) {
        emit messageRefused(QString::fromStdString(why));
        return;
      }
      emit filesDropped(*paths);
      break;
    }
    // Afterwards NotifyOwner returns false until SetCommandLine names an owner again.
    case app::kLinkOwnerClosed: owner_.reset(); break;
    default: break;
  }
  emit messageHandled(message->code);
}

}  // namespace vigilorix::ui

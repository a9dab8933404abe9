/*
 * Starts a Python SMTP server as a child process on a free loopback port and reads back the mails
 * it stored. Each Start variant builds a python3 argument list whose last element is the port, and
 * Launch removes that port, forks, runs python with its output redirected, and polls until the
 * port accepts connections or the child exits. The object owns the child's pid: the destructor
 * sends SIGTERM and reaps the child. Messages lists the Maildir's "new" files by write time, and
 * ParseReceivedMail has a Python script split one file into headers, body and attachments, which
 * it then reads back.
 */
#include "support/mail_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

namespace vigilorix::test {

namespace fs = std::filesystem;

namespace {

// The servers and the mail parser all run under this interpreter; execv does not search PATH, so
// the path must be absolute.
constexpr char kPython[] = "/usr/bin/python3";

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reports; returns
// 0 when the socket, bind or getsockname fails.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// The helper scripts are found under the source tree named by the VIGILORIX_SOURCE_DIR macro, not
// under the build or working directory.
std::string SupportFile(const std::string& name) {
  return std::string(VIGILORIX_SOURCE_DIR) + "/tests/support/" + name;
}

}  // namespace

// The last element of argv is the port as a decimal string, meant for this function rather than
// for python; std::stoi throws if it is not a number. The char* pointers in args point into argv's
// strings, so argv must not change before execv.
std::unique_ptr<MailTestServer> MailTestServer::Launch(const std::string& maildir, std::vector<std::string> argv) {
  std::unique_ptr<MailTestServer> server(new MailTestServer());
  server->maildir_ = maildir;
  server->port_ = std::stoi(argv.back());
  argv.pop_back();
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // The server's banner and its tracebacks for refused handshakes (which
    // some tests cause on purpose) go to a log beside the Maildir.
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    // The log is "server.log" in the Maildir's parent, that is the workDir, and is emptied on each
    // launch.
    const int log = open((fs::path(maildir).parent_path() / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) dup2(log, STDERR_FILENO);
    execv(kPython, args.data());
    // Reached only when execv fails; _exit skips the atexit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  server->pid_ = pid;
  // Wait until the server listens (python needs a moment to start); give up
  // when it has exited.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (Accepts(server->port_)) return server;
    int status = 0;
    // WNOHANG reaps the child only if it has already exited; pid_ is then cleared so the
    // destructor neither signals nor waits for a pid that is gone.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      return nullptr;
    }
    // 600 waits of 50 ms give the server at least 30 s to start listening.
    usleep(50000);
  }
  // The child is still running here; dropping the returned server runs the destructor, which kills
  // and reaps it because pid_ is set.
  return nullptr;
}

std::unique_ptr<MailTestServer> MailTestServer::Start(const std::string& workDir,
                                                      const std::vector<std::string>& extraArgs) {
  // The Mailbox handler makes the Maildir's folders only when it makes the Maildir itself.
  const std::string maildir = (fs::path(workDir) / "Maildir").string();
  const int port = FreePort();
  std::vector<std::string> argv = {kPython,
                                   "-u",
                                   "-m",
                                   "aiosmtpd",
                                   "-n",
                                   "-l",
                                   "127.0.0.1:" + std::to_string(port),
                                   "-c",
                                   "aiosmtpd.handlers.Mailbox"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(maildir);
  argv.push_back(std::to_string(port));
  return Launch(maildir, argv);
}

std::unique_ptr<MailTestServer> MailTestServer::StartWithLogin(const std::string& workDir, const std::string& user,
                                                               const std::string& password, const std::string& host) {
  const std::string maildir = (fs::path(workDir) / "Maildir").string();
  const int port = FreePort();
  // Positional order for mail_login_server.py: port, Maildir, user, password, host; the trailing
  // port is Launch's own copy.
  return Launch(maildir, {kPython, "-u", SupportFile("mail_login_server.py"), std::to_string(port), maildir, user,
                          password, host, std::to_string(port)});
}

std::unique_ptr<MailTestServer> MailTestServer::StartWithRule(const std::string& workDir, Rule rule,
                                                              const std::string& user, const std::string& password) {
  const std::string maildir = (fs::path(workDir) / "Maildir").string();
  const int port = FreePort();
  // Any rule other than kTlsBeforeLogin is passed as "refuse-recipient".
  const char* name = rule == Rule::kTlsBeforeLogin ? "tls-before-login" : "refuse-recipient";
  return Launch(maildir, {kPython, "-u", SupportFile("mail_login_server.py"), std::to_string(port), maildir, user,
                          password, "127.0.0.1", name, std::to_string(port)});
}

MailTestServer::~MailTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Retries while a signal interrupts the wait, so the child is reaped rather than left behind
    // as a zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string MailTestServer::Url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> MailTestServer::Messages() const {
  std::vector<std::pair<fs::file_time_type, std::string>> files;
  std::error_code ec;
  // With the error_code overload a missing "new" folder yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(fs::path(maildir_) / "new", ec))
    files.emplace_back(entry.last_write_time(), entry.path().string());
  // Pairs sort by write time first, so mails with equal times fall back to path order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> paths;
  for (auto& file : files) paths.push_back(file.second);
  return paths;
}

ReceivedMail ParseReceivedMail(const std::string& path) {
  ReceivedMail mail;
  TempDir out;
  const CommandResult result =
      RunCommand(std::string(kPython) + " " + ShellQuote(SupportFile("mail_parse_message.py")) + " " +
                 ShellQuote(path) + " " + ShellQuote(out.path().string()));
  // When the script fails, the result comes back with parsed false and every field empty.
  if (result.exitCode != 0) return mail;
  mail.parsed = true;
  mail.subject = ReadText(out / "subject");
  mail.from = ReadText(out / "from");
  mail.to = ReadText(out / "to");
  mail.date = ReadText(out / "date");
  mail.messageId = ReadText(out / "message-id");
  mail.body = ReadText(out / "body");
  // Attachments are read as attachment0, attachment1, ... and the loop stops at the first index
  // without a ".name" file. The TempDir removes all of these files on return.
  for (int i = 0; fs::exists(out / ("attachment" + std::to_string(i) + ".name")); ++i) {
    const std::string stem = "attachment" + std::to_string(i);
    mail.attachments.push_back(
        {ReadText(out / (stem + ".name")), ReadText(out / (stem + ".type")), ReadBytes(out / (stem + ".data"))});
  }
  return mail;
}

bool MakeTestCertificate(const std::string& certPath, const std::string& keyPath) {
  if (!HaveProgram("openssl")) return false;
  const CommandResult result = RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      ShellQuote(keyPath) + " -out " + ShellQuote(certPath));
  return result.exitCode == 0;
}

}  // namespace vigilorix::test

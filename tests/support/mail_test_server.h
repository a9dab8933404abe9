// A real SMTP server for mail tests: Debian's aiosmtpd on 127.0.0.1 on a free
// port, writing every mail it accepts into a Maildir; and a reader that takes a
// received mail apart with Python's own e-mail parser.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vigilorix::test {

class MailTestServer {
 public:
  // workDir: an existing directory for the server's Maildir and its log.
  // Plain SMTP: python3 -m aiosmtpd with the Mailbox handler. extraArgs go to
  // aiosmtpd (for example {"--tlscert", CERT, "--tlskey", KEY}).
  static std::unique_ptr<MailTestServer> Start(const std::string& workDir,
                                               const std::vector<std::string>& extraArgs = {});
  // A server that requires a login with this user and password (no TLS),
  // listening on host (it must accept connections on 127.0.0.1 too, as
  // "0.0.0.0" does). Each login attempt adds a line to workDir/auth.log.
  static std::unique_ptr<MailTestServer> StartWithLogin(const std::string& workDir, const std::string& user,
                                                        const std::string& password,
                                                        const std::string& host = "127.0.0.1");
  // A server with a rule of its own, on 127.0.0.1 (see mail_login_server.py):
  // kTlsBeforeLogin takes the login user/password only over TLS, which it
  // cannot offer; kRefuseRecipient refuses RCPT to "nobody@...".
  enum class Rule { kTlsBeforeLogin, kRefuseRecipient };
  static std::unique_ptr<MailTestServer> StartWithRule(const std::string& workDir, Rule rule,
                                                       const std::string& user = "camera",
                                                       const std::string& password = "s3cret");
  ~MailTestServer();
  MailTestServer(const MailTestServer&) = delete;
  MailTestServer& operator=(const MailTestServer&) = delete;

  int port() const { return port_; }
  // "smtp://127.0.0.1:PORT" (or with another scheme).
  std::string Url(const std::string& scheme = "smtp") const;
  // The files of the mails received so far, oldest first.
  std::vector<std::string> Messages() const;

 private:
  MailTestServer() = default;
  static std::unique_ptr<MailTestServer> Launch(const std::string& maildir, std::vector<std::string> argv);
  int pid_ = -1;
  int port_ = 0;
  std::string maildir_;
};

struct ReceivedAttachment {
  std::string fileName;
  std::string contentType;
  std::vector<uint8_t> data;
};

struct ReceivedMail {
  bool parsed = false;
  std::string subject;  // decoded
  std::string from;
  std::string to;
  std::string date;
  std::string messageId;
  std::string body;  // the text part, decoded, line ends as "\n"
  std::vector<ReceivedAttachment> attachments;
};

// Parses one received mail file.
ReceivedMail ParseReceivedMail(const std::string& path);

// Writes a self-signed certificate for 127.0.0.1 and its key with openssl;
// false when openssl is missing or fails.
bool MakeTestCertificate(const std::string& certPath, const std::string& keyPath);

}  // namespace vigilorix::test

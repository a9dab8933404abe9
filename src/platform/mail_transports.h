// The mail systems of a Linux desktop behind mail::MailTransport:
//
// - SmtpTransport sends directly through an SMTP server with libcurl: plain
//   SMTP that switches to TLS when the server offers STARTTLS, or SMTP over TLS
//   ("smtps://"); logs in when a user is set, and then insists on TLS unless
//   the server is on this machine; refuses addresses that could break the SMTP
//   commands; the attachment travels as a MIME part with its file name and
//   content type.
// - ComposeTransport opens the user's mail program with the message filled in,
//   through xdg-email.
//
// LoadMailTransport gives the direct transport for notices sent unattended
// ("SmtpServer"), LoadComposeTransport the compose window for a mail the user
// sends by hand (xdg-email). Neither stands in for the other: a compose window
// on an unwatched desktop delivers nothing, and a hand-sent mail must not go
// out without the user seeing it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "mail/mail_transport.h"

namespace vigilorix::platform {

struct SmtpConfig {
  std::string url;   // smtp://host[:port] or smtps://host[:port]
  std::string user;  // empty: no login
  std::string password;
  std::string caFile;  // empty: the system's certificate store
};

// Refuses a request for the compose window (kMailDialog) with kNotSupported:
// it would send without the user seeing the mail.
class SmtpTransport : public mail::MailTransport {
 public:
  explicit SmtpTransport(SmtpConfig config);
  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t flags) override;

 private:
  SmtpConfig config_;
};

// Refuses a direct send (no kMailDialog) with kNotSupported: nobody may be
// at the desktop to send what it opens.
class ComposeTransport : public mail::MailTransport {
 public:
  // program: the xdg-email to run (a path, or a name looked up on PATH).
  explicit ComposeTransport(std::string program);
  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t flags) override;

 private:
  std::string program_;
};

// The settings' "SmtpServer" as a URL libcurl takes: a bare host becomes
// smtp://host. Empty when it names another protocol or no host.
std::string NormalizeSmtpUrl(const std::string& server);

// True when the URL's host is this machine (localhost, 127.0.0.0/8, ::1): a
// login may go there without encryption.
bool IsLoopbackSmtpUrl(const std::string& url);

// What the SMTP conversation showed, beyond libcurl's result: enough to tell
// a refused recipient from a refused sender, and a server that wants
// encryption from one that refuses a password.
struct SmtpDialogue {
  std::string lastCommand;   // verb of the last command sent ("MAIL", "RCPT", "AUTH", ...)
  std::string lastReply;     // the server's last reply line
  bool authOffered = false;  // the server listed AUTH in its last EHLO answer
  bool encrypted = false;    // smtps://, or STARTTLS was accepted
  bool loginGiven = false;   // a user was set for this send
  bool quitting = false;     // QUIT was sent: later lines are the goodbye
};

// Feeds one line of the conversation (as libcurl's debug callback sees it)
// into the record: fromServer for replies, otherwise a command we sent.
void NoteSmtpLine(SmtpDialogue& dialogue, bool fromServer, const std::string& line);

// What a finished libcurl transfer means for the notice, from libcurl's result
// code, the server's last reply code and the conversation.
mail::MailResult MapSmtpResult(int curlCode, long replyCode, const SmtpDialogue& dialogue = {});

// The MIME type of an attachment, by its extension.
std::string ContentTypeForFile(const std::string& path);

// The addresses in a "From"/"To" text: a list separated by "," or ";", each an
// address or "Name <address>".
std::vector<std::string> MailAddresses(const std::string& text);

// The full path of an executable found on PATH; empty when there is none.
std::string FindProgramOnPath(const std::string& name);

// The direct transport for an automatic notice, as the settings are now.
// Error kNoMailSystem when "SmtpServer" is empty, kInvalidMailSystem when it
// is not an smtp:// or smtps:// server.
mail::MailTransportLoad LoadMailTransport(const app::AppSettings& settings);

// The compose window for the Mail button's notice; kNoMailSystem without xdg-email.
mail::MailTransportLoad LoadComposeTransport();

}  // namespace vigilorix::platform

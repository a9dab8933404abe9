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
// LoadMailTransport chooses from the settings: "SmtpServer" for direct sends,
// xdg-email for the compose window, each standing in for the other when it is
// the only one there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "mail/mail_transport.h"

namespace vigilorix::platform {

struct SmtpConfig {
  std::string url;       // smtp://host[:port] or smtps://host[:port]
  std::string user;      // empty: no login
  std::string password;
  std::string caFile;    // empty: the system's certificate store
};

class SmtpTransport : public mail::MailTransport {
 public:
  explicit SmtpTransport(SmtpConfig config);
  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t flags) override;

 private:
  SmtpConfig config_;
};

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

// What a finished libcurl transfer means for the notice, from libcurl's result
// code and the server's last reply code.
mail::MailResult MapSmtpResult(int curlCode, long replyCode);

// The MIME type of an attachment, by its extension.
std::string ContentTypeForFile(const std::string& path);

// The addresses in a "From"/"To" text: a list separated by "," or ";", each an
// address or "Name <address>".
std::vector<std::string> MailAddresses(const std::string& text);

// The full path of an executable found on PATH; empty when there is none.
std::string FindProgramOnPath(const std::string& name);

// Finds the mail system for one mail, as the settings are now. Error
// kInvalidMailSystem when "SmtpServer" is set but unusable, kNoMailSystem when
// neither "SmtpServer" nor xdg-email is there.
mail::MailTransportLoad LoadMailTransport(const app::AppSettings& settings);

}  // namespace vigilorix::platform

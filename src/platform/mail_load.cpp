// Choosing the mail system for one mail.
#include "platform/mail_transports.h"

namespace vigilorix::platform {

mail::MailTransportLoad LoadMailTransport(const app::AppSettings& settings) {
  mail::MailTransportLoad load;
  // Only a direct transport delivers a notice unattended; the compose window
  // would wait on a desktop nobody watches, so it never stands in for SMTP.
  if (settings.smtpServer.empty()) {
    load.error = mail::MailError::kNoMailSystem;
    return load;
  }
  const std::string url = NormalizeSmtpUrl(settings.smtpServer);
  if (url.empty()) {
    load.error = mail::MailError::kInvalidMailSystem;
    return load;
  }
  load.transport = std::make_shared<SmtpTransport>(SmtpConfig{url, settings.smtpUser, settings.smtpPassword, {}});
  return load;
}

mail::MailTransportLoad LoadComposeTransport() {
  mail::MailTransportLoad load;
  // The user reviews a hand-sent mail, so SMTP never stands in for the
  // compose window either: without a mail program nothing is sent.
  const std::string xdgEmail = FindProgramOnPath("xdg-email");
  if (xdgEmail.empty()) {
    load.error = mail::MailError::kNoMailSystem;
    return load;
  }
  load.transport = std::make_shared<ComposeTransport>(xdgEmail);
  return load;
}

}  // namespace vigilorix::platform

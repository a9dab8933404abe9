// Choosing the mail system for one mail.
#include "platform/mail_transports.h"

namespace vigilorix::platform {

namespace {

// Direct sends go through SMTP and the compose window through the mail
// program; when only one of them is set up it serves both, as a mail client
// would prompt for what it cannot do silently.
class DesktopMailSystem : public mail::MailTransport {
 public:
  DesktopMailSystem(std::shared_ptr<SmtpTransport> smtp, std::shared_ptr<ComposeTransport> compose)
      : smtp_(std::move(smtp)), compose_(std::move(compose)) {}

  mail::MailResult SendMail(const mail::MailMessage& message, uint32_t flags) override {
    const bool dialog = (flags & mail::kMailDialog) != 0;
    mail::MailTransport* first = dialog ? static_cast<mail::MailTransport*>(compose_.get()) : smtp_.get();
    mail::MailTransport* other = dialog ? static_cast<mail::MailTransport*>(smtp_.get()) : compose_.get();
    return (first != nullptr ? first : other)->SendMail(message, flags);
  }

 private:
  std::shared_ptr<SmtpTransport> smtp_;
  std::shared_ptr<ComposeTransport> compose_;
};

}  // namespace

mail::MailTransportLoad LoadMailTransport(const app::AppSettings& settings) {
  mail::MailTransportLoad load;
  std::shared_ptr<SmtpTransport> smtp;
  if (!settings.smtpServer.empty()) {
    const std::string url = NormalizeSmtpUrl(settings.smtpServer);
    if (url.empty()) {
      load.error = mail::MailError::kInvalidMailSystem;
      return load;
    }
    smtp = std::make_shared<SmtpTransport>(
        SmtpConfig{url, settings.smtpUser, settings.smtpPassword, {}});
  }
  std::shared_ptr<ComposeTransport> compose;
  const std::string xdgEmail = FindProgramOnPath("xdg-email");
  if (!xdgEmail.empty()) compose = std::make_shared<ComposeTransport>(xdgEmail);
  if (smtp == nullptr && compose == nullptr) {
    load.error = mail::MailError::kNoMailSystem;
    return load;
  }
  load.transport = std::make_shared<DesktopMailSystem>(std::move(smtp), std::move(compose));
  return load;
}

}  // namespace vigilorix::platform

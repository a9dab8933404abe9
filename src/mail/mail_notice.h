// Mail notices: one MailNotice per mail, made, filled, sent once and dropped.
//
//   MailNotice notice(platform::LoadMailTransport(settings));
//   if (notice.lastError() != MailError::kNone) show MailErrorText(notice.lastError());
//   notice.AddRecipient(settings.to);
//   notice.SetOriginator(settings.from);
//   notice.SetSubject(settings.subject);
//   notice.SetBodyText(MakeBodyText(settings.message, std::time(nullptr)));
//   notice.AddAttachment(path);
//   MailResult result = notice.Send(0);      // or kMailDialog for the compose window
//
// The two ready-made notices (the automatic one after a recording and the
// hand-sent one for a chosen file) are in notices.h; CutDownRecording in
// cut_down.h.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "mail/mail_transport.h"

namespace vigilorix::mail {

// Message boxes shown when no mail system can be used (string-table numbers
// and texts). The texts say what is true on this system: which setting to
// look at, not which library failed to load.
inline constexpr int kIdsMailLoadFailed = 61840;
inline constexpr char kMailLoadFailedText[] =
    "No mail transport configured: set \"SmtpServer\" to send notices "
    "(mail sent by hand needs a mail program, xdg-email).";
inline constexpr int kIdsMailInvalid = 61841;
inline constexpr char kMailInvalidText[] =
    "\"SmtpServer\" is unusable: accepted forms are smtp://host:port and smtps://host:port.";

// The message box text for a load error (kNoMailSystem, kInvalidMailSystem); empty for others.
const char* MailErrorText(MailError error);

// What a send's result means, in words for a log or a message box.
const char* MailResultText(MailResult result);

// The "Message" text, a blank line and the time line " TIME : Jul-26-2001 14:05:09"
// in local time.
std::string MakeBodyText(const std::string& message, std::time_t when);

class MailNotice {
 public:
  explicit MailNotice(MailTransportLoad load);
  MailNotice(const MailNotice&) = delete;
  MailNotice& operator=(const MailNotice&) = delete;

  // kNone, or the load error, or the last add that failed.
  MailError lastError() const { return error_; }
  // False when no mail system was found: nothing can be sent.
  bool usable() const { return transport_ != nullptr; }

  bool AddRecipient(const std::string& name);
  // fileName empty: the file's own name.
  bool AddAttachment(const std::string& path, const std::string& fileName = {});
  void SetOriginator(const std::string& name) { message_.originator.name = name; }
  void SetSubject(const std::string& subject) { message_.subject = subject; }
  void SetBodyText(const std::string& text) { bodyText_ = text; }

  // Completes the message (one blank at the end of the body per attachment,
  // each attachment placed on its blank) and hands it to the transport with
  // the log-in bit added to flags. A notice is sent once; a second call fails.
  MailResult Send(uint32_t flags);

  // The message as last handed over (or as filled so far).
  const MailMessage& message() const { return message_; }

 private:
  std::shared_ptr<MailTransport> transport_;
  MailError error_ = MailError::kNone;
  MailMessage message_;
  std::string bodyText_;
  bool sent_ = false;
};

}  // namespace vigilorix::mail

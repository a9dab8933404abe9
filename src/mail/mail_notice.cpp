/*
 * Builds and sends one mail through a MailTransport. A MailNotice collects recipients, attachments
 * and texts into its MailMessage, then Send lays out the body with one blank per attachment and
 * hands the message over once. Free helpers turn load errors and send results into words for a
 * message box or log, and stamp the body with a local time line whose month names do not depend on
 * the locale.
 */
#include "mail/mail_notice.h"

#include <cstdio>
#include <new>
#include <utility>

namespace vigilorix::mail {

namespace {

// Month abbreviations of the time line, independent of the process locale so
// that the line reads the same on every machine.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Only the two load errors have texts; kNone and the add errors give an empty string.
const char* MailErrorText(MailError error) {
  switch (error) {
    case MailError::kNoMailSystem: return kMailLoadFailedText;
    case MailError::kInvalidMailSystem: return kMailInvalidText;
    default: return "";
  }
}

// A value with no case here falls out of the switch to the general text at the end.
const char* MailResultText(MailResult result) {
  switch (result) {
    case MailResult::kSuccess: return "mail handed over";
    case MailResult::kUserAbort: return "the mail was cancelled in the mail program";
    case MailResult::kFailure: return "the mail server refused the mail or the connection to it failed";
    case MailResult::kLoginFailure:
      return "the mail server refused the login (check \"SmtpUser\" and \"SmtpPassword\")";
    case MailResult::kAttachmentNotFound: return "the file to attach is missing or unreadable";
    case MailResult::kUnknownRecipient: return "no usable recipient in \"To\"";
    case MailResult::kNotSupported:
      return "this mail system cannot send that way: notices sent unattended need \"SmtpServer\", "
             "mail sent by hand needs a mail program (xdg-email)";
    case MailResult::kNoEncryption:
      return "the mail server does not offer encryption, so the login was not sent "
             "(use an smtps:// server or one that offers STARTTLS)";
    case MailResult::kBadAddress:
      return "an address in \"From\", \"To\" or \"SmtpUser\" holds a blank, a line break, "
             "a control character, \"<\" or \">\"; nothing was sent";
    case MailResult::kUnreachable:
      return "the mail server could not be reached (connection refused, unknown host name or no answer)";
    case MailResult::kEncryptionRequired:
      return "the mail server takes a login only over an encrypted connection (use an smtps:// server or one "
             "that offers STARTTLS)";
    case MailResult::kRecipientRefused: return "the mail server refused the recipient in \"To\"";
  }
  return "the mail could not be sent";
}

std::string MakeBodyText(const std::string& message, std::time_t when) {
  std::tm local{};
  // localtime_r fills local rather than a shared static buffer, so worker threads can stamp
  // notices at the same time.
  localtime_r(&when, &local);
  char stamp[64];
  // The % 12 keeps the index inside kMonths. For example, 26 July 2001 at 14:05:09 gives
  // "Jul-26-2001 14:05:09".
  std::snprintf(stamp, sizeof stamp, "%s-%02d-%04d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return message + "\n\n TIME : " + stamp;
}

// A load with no transport and no recorded error is reported as kNoMailSystem, so lastError is not
// kNone whenever usable is false.
MailNotice::MailNotice(MailTransportLoad load) : transport_(std::move(load.transport)), error_(load.error) {
  if (transport_ == nullptr && error_ == MailError::kNone) error_ = MailError::kNoMailSystem;
}

bool MailNotice::AddRecipient(const std::string& name) {
  try {
    message_.recipients.push_back(MailRecipient{kRecipClassTo, name, {}});
  } catch (const std::bad_alloc&) {
    error_ = MailError::kRecipientsFull;
    return false;
  }
  return true;
}

bool MailNotice::AddAttachment(const std::string& path, const std::string& fileName) {
  try {
    message_.files.push_back(MailAttachment{0, path, fileName});
  } catch (const std::bad_alloc&) {
    error_ = MailError::kAttachmentsFull;
    return false;
  }
  return true;
}

MailResult MailNotice::Send(uint32_t flags) {
  // sent_ is set before the transport is called, so a notice whose send failed cannot be sent
  // again either.
  if (transport_ == nullptr || sent_) return MailResult::kFailure;
  sent_ = true;
  // Each attachment sits on a blank of its own after the text, as mail
  // clients expect when they render attachments inline.
  message_.noteText = bodyText_;
  const auto length = static_cast<uint32_t>(bodyText_.size());
  // With a 40-character body and two attachments, the positions are 40 and 41 and noteText ends in
  // two blanks, 42 characters in all.
  for (size_t i = 0; i < message_.files.size(); ++i) {
    message_.files[i].position = length + static_cast<uint32_t>(i);
    message_.noteText += ' ';
  }
  // kMailLogonUi is added whatever the caller passed.
  return transport_->SendMail(message_, flags | kMailLogonUi);
}

}  // namespace vigilorix::mail

// The mail system behind a notice. A notice is handed over as one finished
// message; the transport delivers it (SMTP) or shows it in the user's mail
// program (compose window) and answers with one of the MailResult codes.
//
// The core only sees this interface; platform/ implements it with libcurl
// (direct sends, for notices nobody watches) and xdg-email (the compose window,
// for mail the user sends by hand).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vigilorix::mail {

// What the transport made of a message. The numbers are those a mail client
// reports for a hand-over, so that the notice code reads the same whatever
// transport ran.
enum class MailResult : uint32_t {
  kSuccess = 0,              // delivered, or handed to the compose window
  kUserAbort = 1,            // the user cancelled in the mail program
  kFailure = 2,              // anything else went wrong (no connection, refused, ...)
  kLoginFailure = 3,         // the server refused the login
  kAttachmentNotFound = 11,  // an attachment's file is missing or unreadable
  kUnknownRecipient = 14,    // no usable recipient
  kNotSupported = 26,        // this transport cannot send that way (directly, or in a compose window)
  // Our own, past the mail-client codes:
  kNoEncryption = 0x100,  // a login is set but the server would not encrypt it; nothing was sent
  kBadAddress = 0x101,    // an address holds a blank, a line break, a control character, "<" or ">"
  // Finer causes of a failed direct send, which a user can act on:
  kUnreachable = 0x102,         // no connection: refused, host name not found, or no answer in time
  kEncryptionRequired = 0x103,  // the server takes a login or mail only over an encrypted connection
  kRecipientRefused = 0x104,    // the server refused a recipient's address
};

// Only a delivered message counts; a cancelled send or a refused login is not a notice sent.
inline bool Delivered(MailResult result) { return result == MailResult::kSuccess; }

// Send flags.
inline constexpr uint32_t kMailLogonUi = 0x1;  // the mail system may ask the user to log in
inline constexpr uint32_t kMailDialog = 0x8;   // show the compose window instead of sending directly

inline constexpr uint32_t kRecipClassOriginator = 0;
inline constexpr uint32_t kRecipClassTo = 1;

struct MailRecipient {
  uint32_t recipClass = kRecipClassTo;
  std::string name;     // what the user typed: an address, or "Name <address>", or a name
  std::string address;  // empty: the transport works it out from the name
};

struct MailAttachment {
  uint32_t position = 0;  // index in the body text of the blank that stands for it
  std::string pathName;   // full path of the file to attach
  std::string fileName;   // empty: the file's own name
};

struct MailMessage {
  std::string subject;
  std::string noteText;
  MailRecipient originator{kRecipClassOriginator, {}, {}};
  std::vector<MailRecipient> recipients;
  std::vector<MailAttachment> files;
};

class MailTransport {
 public:
  virtual ~MailTransport() = default;
  // Hands the message over; blocks until the transport is done with it.
  // Must be callable from several threads at once.
  virtual MailResult SendMail(const MailMessage& message, uint32_t flags) = 0;
};

// Why no mail could be prepared, or why part of it was left out.
enum class MailError : uint32_t {
  kNone = 0,
  kNoMailSystem = 1,       // no transport is usable (nothing configured, nothing installed)
  kInvalidMailSystem = 2,  // a transport is configured but cannot be used as given
  kRecipientsFull = 3,     // the recipient could not be added
  kAttachmentsFull = 5,    // the attachment could not be added
};

// The outcome of looking for a mail system: a transport, or the reason there is none.
// The transport is shared so that a notice in progress keeps it alive even when
// another notice finishes with its own handle.
struct MailTransportLoad {
  std::shared_ptr<MailTransport> transport;
  MailError error = MailError::kNone;
};

}  // namespace vigilorix::mail

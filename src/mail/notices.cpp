/*
 * Fills and sends the program's two notices. MakeAutomaticNotice copies the settings' texts and
 * picks the attachment by mail type, and SendAutomaticNotice sends that copy directly.
 * SendFileNotice sends a chosen file through the compose window. Each sender builds a MailNotice
 * from the load it is given and sends it once.
 */
#include "mail/notices.h"

#include <ctime>
#include <utility>

namespace vigilorix::mail {

AutomaticNotice MakeAutomaticNotice(const app::AppSettings& settings, const std::string& latestSnapshot,
                                    const std::string& latestRecording) {
  AutomaticNotice notice;
  notice.to = settings.to;
  notice.from = settings.from;
  notice.subject = settings.subject;
  notice.message = settings.message;
  notice.mailType = settings.mailType;
  // Any other mail type leaves attachment empty, so the notice goes out as text only.
  if (settings.mailType == kMailTypeSnapshot)
    notice.attachment = latestSnapshot;
  else if (settings.mailType == kMailTypeRecording)
    notice.attachment = latestRecording;
  return notice;
}

MailResult SendAutomaticNotice(const AutomaticNotice& notice, MailTransportLoad load) {
  MailNotice mail(std::move(load));
  // The load's own error is not passed on; a missing transport always gives kFailure.
  if (!mail.usable()) return MailResult::kFailure;
  // The add results are not checked; a failed add just leaves that recipient or file out of the
  // mail.
  mail.AddRecipient(notice.to);
  mail.SetOriginator(notice.from);
  mail.SetSubject(notice.subject);
  mail.SetBodyText(MakeBodyText(notice.message, std::time(nullptr)));
  // A snapshot or recording notice whose file has no name yet still goes out
  // through the transport, which reports the missing file as a failure.
  if (notice.mailType == kMailTypeSnapshot || notice.mailType == kMailTypeRecording)
    mail.AddAttachment(notice.attachment);
  return mail.Send(0);
}

MailResult SendFileNotice(const app::AppSettings& settings, const std::string& path, MailTransportLoad load) {
  MailNotice mail(std::move(load));
  if (!mail.usable()) return MailResult::kFailure;
  mail.AddRecipient(settings.to);
  mail.AddAttachment(path);
  mail.SetOriginator(settings.from);
  mail.SetSubject(settings.subject);
  mail.SetBodyText(MakeBodyText(settings.message, std::time(nullptr)));
  // kMailDialog asks for the compose window, and Send adds kMailLogonUi to it.
  return mail.Send(kMailDialog);
}

}  // namespace vigilorix::mail

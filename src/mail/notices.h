// The two notices the program sends: the automatic one after a recording and
// the one the user mails by hand for a chosen file.
//
// The automatic notice runs on a worker thread of its own. Everything it needs
// is copied into AutomaticNotice before the thread starts, so the worker reads
// no shared state:
//
//   if (mailType == 2) latestRecording = CutDownRecording(latestRecording, cutSize);
//   AutomaticNotice notice = MakeAutomaticNotice(settings, latestSnapshot, latestRecording);
//   MailTransportLoad load = platform::LoadMailTransport(settings);
//   std::thread([notice, load] { SendAutomaticNotice(notice, load); ... });
#pragma once

#include <cstdint>
#include <string>

#include "app/app_settings.h"
#include "mail/mail_notice.h"

namespace vigilorix::mail {

inline constexpr uint32_t kMailTypeMessage = 0;
inline constexpr uint32_t kMailTypeSnapshot = 1;
inline constexpr uint32_t kMailTypeRecording = 2;

struct AutomaticNotice {
  std::string to;
  std::string from;
  std::string subject;
  std::string message;
  uint32_t mailType = kMailTypeMessage;
  std::string attachment;  // the file that goes with it; empty for "MailType" 0
};

// Picks the settings' texts and, by "MailType", the latest snapshot (1) or the
// latest recording (2) — already cut down — as the attachment.
AutomaticNotice MakeAutomaticNotice(const app::AppSettings& settings, const std::string& latestSnapshot,
                                    const std::string& latestRecording);

// The worker thread's work: composes the notice (the body's time line is the
// time of composing) and sends it directly (load from
// platform::LoadMailTransport), without a compose window. Returns
// the transport's answer; kFailure when load holds no transport.
MailResult SendAutomaticNotice(const AutomaticNotice& notice, MailTransportLoad load);

// The Mail button's notice for one recorded file: the same texts with the file
// attached, shown in the compose window (load from
// platform::LoadComposeTransport) for the user to edit and send.
MailResult SendFileNotice(const app::AppSettings& settings, const std::string& path, MailTransportLoad load);

}  // namespace vigilorix::mail

// Notices through a real SMTP server (aiosmtpd on 127.0.0.1), read back with
// Python's e-mail parser.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "mail/cut_down.h"
#include "mail/notices.h"
#include "platform/mail_transports.h"
#include "support/mail_test_server.h"
#include "support/test_support.h"

namespace vigilorix {
namespace {

using mail::MailResult;
using test::MailTestServer;
using test::ReadBytes;
using test::ReceivedMail;
using test::TempDir;
using test::WriteBytes;

// Deterministic filler: each byte takes one linear congruential step and keeps the top 8 bits of
// the state, so a seed gives the same bytes on every run.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525 + 1013904223;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// True when body is the notice body for message composed at some second in [from, to],
// followed by the attachments' blanks.
bool IsNoticeBody(const std::string& body, const std::string& message, std::time_t from, std::time_t to,
                  size_t attachments) {
  // The body embeds the second the notice was composed, known only to lie between the before and
  // after clock readings, so each second in that range is tried; each attachment adds one trailing
  // space.
  for (std::time_t t = from; t <= to; ++t)
    if (body == mail::MakeBodyText(message, t) + std::string(attachments, ' ')) return true;
  return false;
}

class SmtpNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own server and empty mail directory, so Messages() counts only this
    // test's mail.
    server_ = MailTestServer::Start(maildir_.path().string());
    ASSERT_NE(server_, nullptr) << "aiosmtpd did not start";
    settings_.smtpServer = server_->Url();
    settings_.from = "camera@example.org";
    settings_.to = "owner@example.org";
    settings_.subject = "Motion at the door";
    settings_.message = "Someone is there.\nSecond line.";
    settings_.directory = captures_.path().string() + "/";
  }

  // Parses each stored message with the test parser so tests compare headers, body and attachments
  // rather than raw text.
  std::vector<ReceivedMail> Received() {
    std::vector<ReceivedMail> mails;
    for (const auto& file : server_->Messages()) mails.push_back(test::ParseReceivedMail(file));
    return mails;
  }

  TempDir maildir_;
  TempDir captures_;
  std::unique_ptr<MailTestServer> server_;
  app::AppSettings settings_;
};

TEST_F(SmtpNoticeTest, AutomaticNoticeCarriesMessageTimeLineAndTheRightFile) {
  const std::string snapshot = captures_ / "Jul26_140509.jpg";
  const std::string recording = captures_ / "Jul26_140509.mpg";
  // Odd sizes and distinct seeds make a cut short or swapped attachment show up in the byte
  // comparison.
  const std::vector<uint8_t> snapshotBytes = Pattern(23456, 1);
  const std::vector<uint8_t> recordingBytes = Pattern(400001, 2);
  ASSERT_TRUE(WriteBytes(snapshot, snapshotBytes));
  ASSERT_TRUE(WriteBytes(recording, recordingBytes));

  struct Case {
    uint32_t mailType;
    std::string name;  // empty: no attachment
    std::string type;
    const std::vector<uint8_t>* bytes;
  };
  // mailType 0 sends no file, 1 sends the snapshot and 2 the recording; both files exist, so only
  // the type chooses which is attached.
  const Case cases[] = {
      {0, "", "", nullptr},
      {1, "Jul26_140509.jpg", "image/jpeg", &snapshotBytes},
      {2, "Jul26_140509.mpg", "video/mpeg", &recordingBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("MailType " + std::to_string(c.mailType));
    settings_.mailType = c.mailType;
    // The clock is read on both sides of the send to bound the second shown in the TIME line.
    const std::time_t before = std::time(nullptr);
    const MailResult result = mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, snapshot, recording),
                                                        platform::LoadMailTransport(settings_));
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result, MailResult::kSuccess);

    // Mail piles up across the cases, so the last one parsed is checked.
    const std::vector<ReceivedMail> mails = Received();
    ASSERT_FALSE(mails.empty());
    const ReceivedMail& mail = mails.back();
    ASSERT_TRUE(mail.parsed);
    EXPECT_EQ(mail.subject, "Motion at the door");
    EXPECT_EQ(mail.from, "camera@example.org");
    EXPECT_EQ(mail.to, "owner@example.org");
    EXPECT_FALSE(mail.date.empty());
    EXPECT_NE(mail.messageId.find("@example.org>"), std::string::npos) << mail.messageId;
    EXPECT_TRUE(IsNoticeBody(mail.body, settings_.message, before, after, c.name.empty() ? 0 : 1)) << mail.body;
    // The message's '\n' stays a plain line break after parsing and is followed by a blank line
    // and the time line.
    EXPECT_NE(mail.body.find("Second line.\n\n TIME : "), std::string::npos) << mail.body;
    if (c.name.empty()) {
      EXPECT_TRUE(mail.attachments.empty());
    } else {
      ASSERT_EQ(mail.attachments.size(), 1u);
      EXPECT_EQ(mail.attachments[0].fileName, c.name);
      EXPECT_EQ(mail.attachments[0].contentType, c.type);
      EXPECT_EQ(mail.attachments[0].data, *c.bytes);
    }
  }
  // One mail arrived per case.
  EXPECT_EQ(server_->Messages().size(), 3u);
}

TEST_F(SmtpNoticeTest, LongRecordingIsMailedAsItsCutCopy) {
  const std::string recording = captures_ / "Dec12_101500.mpg";
  // 2 × 1024000 + 777 bytes, just over a cut size of 2, so cutting has something to drop.
  const std::vector<uint8_t> bytes = Pattern(2 * 1024000 + 777, 3);
  ASSERT_TRUE(WriteBytes(recording, bytes));
  settings_.mailType = mail::kMailTypeRecording;
  settings_.cutSize = 2;

  // The cut copy is written beside the recording under the _cut name.
  const std::string mailed = mail::CutDownRecording(recording, settings_.cutSize);
  ASSERT_EQ(mailed, captures_ / "Dec12_101500_cut.mpg");
  ASSERT_EQ(mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", mailed),
                                      platform::LoadMailTransport(settings_)),
            MailResult::kSuccess);

  const std::vector<ReceivedMail> mails = Received();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0].attachments.size(), 1u);
  EXPECT_EQ(mails[0].attachments[0].fileName, "Dec12_101500_cut.mpg");
  // The cut copy is the first 2 × 1024000 bytes of the recording; the 777 past that are dropped.
  ASSERT_EQ(mails[0].attachments[0].data.size(), 2u * 1024000u);
  EXPECT_TRUE(std::equal(mails[0].attachments[0].data.begin(), mails[0].attachments[0].data.end(), bytes.begin()));
  // The recording on disk is left unchanged by the cut.
  EXPECT_EQ(ReadBytes(recording), bytes);
}

TEST_F(SmtpNoticeTest, MissingAttachmentFailsAndSendsNothing) {
  for (uint32_t mailType : {1u, 2u}) {
    settings_.mailType = mailType;
    // An empty path and the path of a missing file are both tried for each type.
    for (const std::string& path : {std::string(), captures_ / "gone.mpg"}) {
      EXPECT_EQ(mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, path, path),
                                          platform::LoadMailTransport(settings_)),
                MailResult::kAttachmentNotFound)
          << mailType << " '" << path << "'";
    }
  }
  // Both failures come before any mail is delivered, so the server holds none.
  EXPECT_TRUE(server_->Messages().empty());
}

TEST_F(SmtpNoticeTest, SenderNameWithoutAddressTextsOutsideAsciiAndDotLines) {
  // The login server is not needed for this: a user without AUTH offered by
  // the server is simply not used to log in.
  settings_.from = "Garage camera";
  settings_.smtpUser = "camera@example.net";
  // Non-ASCII and long enough to need several encoded words; the received subject must decode back
  // to exactly this text.
  settings_.subject = "움직임 감지 — Bewegung erkannt, a long subject that needs more than one encoded word";
  // A line of a lone dot would end the mail early if it were not escaped.
  settings_.message = "Ünïcode body ✓\n.\n.hidden\nend";
  settings_.mailType = mail::kMailTypeMessage;
  ASSERT_EQ(
      mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", ""), platform::LoadMailTransport(settings_)),
      MailResult::kSuccess);
  const std::vector<ReceivedMail> mails = Received();
  ASSERT_EQ(mails.size(), 1u);
  // The display name and the login's address are combined into one From.
  EXPECT_EQ(mails[0].from, "Garage camera <camera@example.net>");
  EXPECT_EQ(mails[0].subject, settings_.subject);
  // The lone dot and the dot-led line arrive exactly as written.
  EXPECT_EQ(mails[0].body.rfind("Ünïcode body ✓\n.\n.hidden\nend\n\n TIME : ", 0), 0u) << mails[0].body;
}

TEST_F(SmtpNoticeTest, SeveralRecipientsInTo) {
  // An entry with a display name and a bare address, split by ';', both become envelope
  // recipients.
  settings_.to = "Owner <owner@example.org>; neighbour@example.org";
  settings_.mailType = mail::kMailTypeMessage;
  ASSERT_EQ(
      mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", ""), platform::LoadMailTransport(settings_)),
      MailResult::kSuccess);
  const std::string raw = test::ReadText(server_->Messages().at(0));
  // The Mailbox handler records the envelope recipients.
  EXPECT_NE(raw.find("X-RcptTo: owner@example.org, neighbour@example.org"), std::string::npos) << raw;
}

TEST_F(SmtpNoticeTest, NoticesOnSeveralWorkersAtOnceAllArrive) {
  // Each worker holds its own share of the mail system; none pulls it away
  // from another that is still sending.
  const std::string recording = captures_ / "Dec12_101500.mpg";
  ASSERT_TRUE(WriteBytes(recording, Pattern(300000, 4)));
  settings_.mailType = mail::kMailTypeRecording;
  // Even-numbered workers share this one load and odd ones load their own, so shared and separate
  // loads send at the same time.
  const mail::MailTransportLoad shared = platform::LoadMailTransport(settings_);
  std::vector<std::thread> workers;
  std::vector<MailResult> results(4, MailResult::kFailure);
  for (size_t i = 0; i < results.size(); ++i) {
    const mail::MailTransportLoad load = i % 2 == 0 ? shared : platform::LoadMailTransport(settings_);
    // load is captured by value, so each thread holds its own copy for as long as it sends, and
    // results[i] is written only by worker i.
    workers.emplace_back([&, i, load] {
      results[i] = mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", recording), load);
    });
  }
  for (auto& worker : workers) worker.join();
  for (MailResult result : results) EXPECT_EQ(result, MailResult::kSuccess);
  const std::vector<ReceivedMail> mails = Received();
  // One mail per worker, and each must carry the whole recording.
  ASSERT_EQ(mails.size(), results.size());
  for (const auto& mail : mails) {
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].data, ReadBytes(recording));
  }
}

TEST_F(SmtpNoticeTest, AddressesThatWouldBreakTheSmtpCommandsAreRefused) {
  // Each would end an SMTP command early and add commands of the writer's
  // choosing (here a second recipient).
  struct Case {
    std::string from;
    std::string user;
    std::string to;
  };
  // Each value carries a CR or LF, a '>' that closes the address early, a second bracketed address
  // or a control byte.
  const Case cases[] = {
      {"Garage camera", "camera@example.net>\r\nRCPT TO:<intruder@example.com", "owner@example.org"},
      {"Garage camera", "camera@example.net\nRCPT TO:<intruder@example.com>", "owner@example.org"},
      {"camera@example.org\r\nRCPT TO:<intruder@example.com>", "", "owner@example.org"},
      {"camera@example.org", "", "owner@example.org>\r\nRCPT TO:<intruder@example.com"},
      {"camera@example.org", "", "owner@example.org>, <intruder@example.com"},
      {"camera@example.org", "", "owner@example.org\x01"},
  };
  settings_.mailType = mail::kMailTypeMessage;
  // All three fields are set each round, so one case's value cannot carry into the next.
  for (const auto& c : cases) {
    settings_.from = c.from;
    settings_.smtpUser = c.user;
    settings_.to = c.to;
    EXPECT_EQ(
        mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings_, "", ""), platform::LoadMailTransport(settings_)),
        MailResult::kBadAddress)
        << c.from << " | " << c.user << " | " << c.to;
  }
  // Every case was refused before sending, so the server holds no mail.
  EXPECT_TRUE(server_->Messages().empty());
}

// The server offers a login without encryption. Reached at an address of this
// machine the login may go in clear; reached at any other address (one that
// exists only inside a network namespace made for the test) the password must
// never be sent, and the result says why.
TEST(SmtpLoginTest, PasswordIsNeverSentInClearBeyondThisMachine) {
  TempDir dir;
  const std::string results = dir / "results";
  // The namespace is made in a forked child so the test process keeps its own network; the child
  // reports through the results file and its exit code rather than through assertions.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up && ip addr add 10.200.0.1/32 dev lo") != 0)
      _exit(77);
    auto server = MailTestServer::StartWithLogin(dir.path().string(), "camera", "s3cret", "0.0.0.0");
    if (server == nullptr) _exit(1);
    std::string out;
    for (const char* host : {"10.200.0.1", "127.0.0.1"}) {
      app::AppSettings settings;
      settings.smtpServer = "smtp://" + std::string(host) + ":" + std::to_string(server->port());
      settings.smtpUser = "camera";
      settings.smtpPassword = "s3cret";
      settings.from = "camera@example.org";
      settings.to = "owner@example.org";
      settings.mailType = mail::kMailTypeMessage;
      const MailResult result =
          mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings, "", ""), platform::LoadMailTransport(settings));
      const std::string logins = test::ReadText(dir / "auth.log");
      // Each line records the host, the numeric result and how many lines auth.log holds so far,
      // so the second count includes the first send's logins.
      out += std::string(host) + " " + std::to_string(static_cast<uint32_t>(result)) + " logins " +
             std::to_string(std::count(logins.begin(), logins.end(), '\n')) + "\n";
    }
    out += "mails " + std::to_string(server->Messages().size());
    test::WriteText(results, out);
    // The server is stopped here because _exit runs no destructors.
    server.reset();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a network namespace here (needs root and ip)";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string expected = "10.200.0.1 " + std::to_string(static_cast<uint32_t>(MailResult::kNoEncryption)) +
                               " logins 0\n127.0.0.1 0 logins 1\nmails 1";
  EXPECT_EQ(test::ReadText(results), expected);
}

// On this machine a login without encryption is allowed; the server's answers map onto results.
TEST(SmtpLoginTest, RefusedLoginIsReportedAsLoginFailure) {
  TempDir maildir;
  auto server = MailTestServer::StartWithLogin(maildir.path().string(), "camera", "s3cret");
  ASSERT_NE(server, nullptr);
  struct Case {
    std::string user;
    std::string password;
    MailResult expected;
  };
  const Case cases[] = {
      {"camera", "wrong", MailResult::kLoginFailure},
      {"", "", MailResult::kLoginFailure},  // the server insists on a login
      {"camera", "s3cret", MailResult::kSuccess},
  };
  for (const auto& c : cases) {
    app::AppSettings settings;
    settings.smtpServer = server->Url();
    settings.smtpUser = c.user;
    settings.smtpPassword = c.password;
    settings.from = "camera@example.org";
    settings.to = "owner@example.org";
    settings.mailType = mail::kMailTypeMessage;
    EXPECT_EQ(
        mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings, "", ""), platform::LoadMailTransport(settings)),
        c.expected)
        << "'" << c.user << "' '" << c.password << "'";
  }
  // Only the correct user and password got a mail through.
  EXPECT_EQ(server->Messages().size(), 1u);
}

TEST(SmtpServerTest, NoServerListeningIsUnreachable) {
  app::AppSettings settings;
  {
    TempDir maildir;
    auto server = MailTestServer::Start(maildir.path().string());
    ASSERT_NE(server, nullptr);
    settings.smtpServer = server->Url();
  }  // stopped: the port is closed now
  settings.mailType = mail::kMailTypeMessage;
  EXPECT_EQ(
      mail::SendAutomaticNotice(mail::MakeAutomaticNotice(settings, "", ""), platform::LoadMailTransport(settings)),
      MailResult::kUnreachable);
}

class SmtpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate and key are made into dir_ for each test; without openssl the TLS tests
    // skip.
    if (!test::MakeTestCertificate(cert_, key_)) GTEST_SKIP() << "openssl cannot make a certificate";
  }
  MailResult SendThrough(const std::string& url, const std::string& caFile) {
    // Built on the stack and handed to the notice through a shared_ptr with a do-nothing deleter,
    // so the notice never deletes it; declared first, it outlives the notice. caFile goes in the
    // last field.
    platform::SmtpTransport transport({url, "", "", caFile});
    mail::MailNotice notice({std::shared_ptr<mail::MailTransport>(&transport, [](auto*) {}), mail::MailError::kNone});
    notice.AddRecipient("owner@example.org");
    notice.SetOriginator("camera@example.org");
    notice.SetSubject("over TLS");
    notice.SetBodyText("secret");
    return notice.Send(0);
  }
  TempDir dir_;
  std::string cert_ = dir_ / "cert.pem";
  std::string key_ = dir_ / "key.pem";
};

TEST_F(SmtpTlsTest, StartTlsWhenTheServerRequiresIt) {
  TempDir maildir;
  // The server refuses mail before STARTTLS, so a delivery proves the switch.
  auto server = MailTestServer::Start(maildir.path().string(), {"--tlscert", cert_, "--tlskey", key_});
  ASSERT_NE(server, nullptr);
  // Trusting the server's own certificate lets the STARTTLS handshake succeed.
  EXPECT_EQ(SendThrough(server->Url(), cert_), MailResult::kSuccess);
  ASSERT_EQ(server->Messages().size(), 1u);
  EXPECT_EQ(test::ParseReceivedMail(server->Messages()[0]).subject, "over TLS");
  // An untrusted certificate is not accepted silently.
  EXPECT_EQ(SendThrough(server->Url(), ""), MailResult::kFailure);
  // The send with no CA file was refused and added no mail.
  EXPECT_EQ(server->Messages().size(), 1u);
}

TEST_F(SmtpTlsTest, SmtpsConnectsWithTlsFromTheStart) {
  TempDir maildir;
  auto server = MailTestServer::Start(maildir.path().string(), {"--smtpscert", cert_, "--smtpskey", key_});
  ASSERT_NE(server, nullptr);
  // Url("smtps") gives the smtps scheme, so TLS starts before the first SMTP line.
  EXPECT_EQ(SendThrough(server->Url("smtps"), cert_), MailResult::kSuccess);
  EXPECT_EQ(server->Messages().size(), 1u);
}

}  // namespace
}  // namespace vigilorix

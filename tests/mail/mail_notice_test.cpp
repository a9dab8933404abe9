/*
 * Checks how a mail notice is put together and handed to a `MailTransport`. `CapturingTransport`
 * keeps each message so the tests can read back the text, attachment positions, recipients and
 * flags. The body-text test runs under a fixture that forces local time to UTC, so its expected
 * time lines hold on any machine. The last tests go through the automatic and file notices built
 * from `AppSettings`, and through the case where there is no transport at all.
 */
#include "mail/mail_notice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "mail/notices.h"

namespace vigilorix::mail {
namespace {

// Sets TZ to UTC for one test and puts the previous value back afterwards, so local-time
// formatting matches the fixed strings.
class TimeZoneUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz != nullptr ? tz : "";
    // `hadTz_` tells an unset TZ apart from an empty one, so TearDown can unset it again instead
    // of leaving TZ set to "".
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Without `tzset` the C library can keep using the zone it read before the change.
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

using BodyTextTest = TimeZoneUtc;

TEST_F(BodyTextTest, MessageThenTimeLineInLocalTime) {
  struct Case {
    std::string message;
    std::time_t when;
    std::string expected;
  };
  const Case cases[] = {
      {"Vigilorix Video Security", 996156309, "Vigilorix Video Security\n\n TIME : Jul-26-2001 14:05:09"},
      // An empty message still starts with the two line breaks.
      {"", 996156309, "\n\n TIME : Jul-26-2001 14:05:09"},
      {"line one\nline two", 1009843199, "line one\nline two\n\n TIME : Dec-31-2001 23:59:59"},
      {"x", 1000000000 + 86400 * 100 + 3, "x\n\n TIME : Dec-18-2001 01:46:43"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeBodyText(c.message, c.when), c.expected) << c.message;
}

// Keeps what it was given, standing in for a mail system.
class CapturingTransport : public MailTransport {
 public:
  // Always returns `answer`, so one transport can stand in for every outcome the tests need.
  MailResult SendMail(const MailMessage& message, uint32_t flags) override {
    last = message;
    lastFlags = flags;
    // `calls` shows whether a Send reached the transport at all.
    ++calls;
    return answer;
  }
  MailMessage last;
  uint32_t lastFlags = 0;
  int calls = 0;
  MailResult answer = MailResult::kSuccess;
};

TEST(MailNoticeTest, SendPutsEachAttachmentOnABlankAfterTheText) {
  auto transport = std::make_shared<CapturingTransport>();
  // For each attachment one space is added to the text, and the attachment sits on that space.
  // With "body" (4 characters) and 3 files the text is "body   " and the positions are 4, 5 and 6.
  for (size_t count : {0u, 1u, 3u}) {
    MailNotice notice({transport, MailError::kNone});
    ASSERT_TRUE(notice.AddRecipient("someone@example.org"));
    notice.SetOriginator("me@example.org");
    notice.SetSubject("Motion");
    notice.SetBodyText("body");
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(notice.AddAttachment("/cap/f" + std::to_string(i)));
    EXPECT_EQ(notice.Send(0), MailResult::kSuccess);

    const MailMessage& sent = transport->last;
    EXPECT_EQ(sent.noteText, "body" + std::string(count, ' '));
    ASSERT_EQ(sent.files.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(sent.files[i].position, 4 + i);
      EXPECT_EQ(sent.files[i].pathName, "/cap/f" + std::to_string(i));
    }
    ASSERT_EQ(sent.recipients.size(), 1u);
    EXPECT_EQ(sent.recipients[0].recipClass, kRecipClassTo);
    EXPECT_EQ(sent.recipients[0].name, "someone@example.org");
    EXPECT_EQ(sent.originator.recipClass, kRecipClassOriginator);
    EXPECT_EQ(sent.originator.name, "me@example.org");
    EXPECT_EQ(sent.subject, "Motion");
  }
}

TEST(MailNoticeTest, SendAddsTheLogonBitAndPassesTheTransportsAnswerThrough) {
  auto transport = std::make_shared<CapturingTransport>();
  for (MailResult answer : {MailResult::kSuccess, MailResult::kUserAbort, MailResult::kLoginFailure,
                            MailResult::kFailure, MailResult::kAttachmentNotFound}) {
    transport->answer = answer;
    // Whatever flags the caller passes, `kMailLogonUi` is always added, and the transport's result
    // comes back unchanged.
    for (uint32_t flags : {0u, kMailDialog}) {
      MailNotice notice({transport, MailError::kNone});
      notice.AddRecipient("a@b");
      EXPECT_EQ(notice.Send(flags), answer);
      EXPECT_EQ(transport->lastFlags, flags | kMailLogonUi);
    }
  }
  // Only a delivered mail counts as sent: a refused login or a cancel does not.
  EXPECT_TRUE(Delivered(MailResult::kSuccess));
  EXPECT_FALSE(Delivered(MailResult::kUserAbort));
  EXPECT_FALSE(Delivered(MailResult::kLoginFailure));
}

TEST(MailNoticeTest, ANoticeIsSentOnce) {
  auto transport = std::make_shared<CapturingTransport>();
  MailNotice notice({transport, MailError::kNone});
  notice.AddRecipient("a@b");
  notice.AddAttachment("/cap/x.mpg");
  // The second Send fails without reaching the transport: `calls` stays 1.
  EXPECT_EQ(notice.Send(0), MailResult::kSuccess);
  EXPECT_EQ(notice.Send(0), MailResult::kFailure);
  EXPECT_EQ(transport->calls, 1);
  // With an empty body and one attachment, the text is just the one space that carries the
  // attachment.
  EXPECT_EQ(transport->last.noteText, " ");
}

TEST(MailNoticeTest, WithoutAMailSystemNothingIsSentAndTheErrorSaysWhy) {
  struct Case {
    MailError loadError;
    MailError expected;
    const char* text;
  };
  const Case cases[] = {
      {MailError::kNoMailSystem, MailError::kNoMailSystem, kMailLoadFailedText},
      {MailError::kInvalidMailSystem, MailError::kInvalidMailSystem, kMailInvalidText},
      // No transport and no reason given still means nothing could be loaded.
      {MailError::kNone, MailError::kNoMailSystem, kMailLoadFailedText},
  };
  for (const auto& c : cases) {
    // A null transport makes the notice unusable. A load error of `kNone` is still reported as
    // `kNoMailSystem`, so the error text is never empty.
    MailNotice notice({nullptr, c.loadError});
    EXPECT_FALSE(notice.usable());
    EXPECT_EQ(notice.lastError(), c.expected);
    EXPECT_STREQ(MailErrorText(notice.lastError()), c.text);
    notice.AddRecipient("a@b");
    EXPECT_EQ(notice.Send(0), MailResult::kFailure);
  }
  EXPECT_STREQ(kMailLoadFailedText,
               "No mail transport configured: set \"SmtpServer\" to send notices (mail sent by hand needs a mail "
               "program, xdg-email).");
  EXPECT_STREQ(MailErrorText(MailError::kNone), "");
}

TEST(MailNoticeTest, AutomaticNoticeAttachesByMailType) {
  app::AppSettings settings;
  settings.to = "to@example.org";
  settings.from = "from@example.org";
  settings.subject = "Subject";
  settings.message = "Message";
  struct Case {
    uint32_t mailType;
    std::string attachment;
  };
  // mailType 1 attaches the snapshot and 2 attaches the cut recording. 0 and any other value, such
  // as 7, attach nothing.
  const Case cases[] = {{0, ""}, {1, "/cap/Jul26_140509.jpg"}, {2, "/cap/Jul26_140509_cut.mpg"}, {7, ""}};
  auto transport = std::make_shared<CapturingTransport>();
  for (const auto& c : cases) {
    settings.mailType = c.mailType;
    const AutomaticNotice notice = MakeAutomaticNotice(settings, "/cap/Jul26_140509.jpg", "/cap/Jul26_140509_cut.mpg");
    EXPECT_EQ(notice.attachment, c.attachment) << c.mailType;
    EXPECT_EQ(SendAutomaticNotice(notice, {transport, MailError::kNone}), MailResult::kSuccess);
    const MailMessage& sent = transport->last;
    // Automatic notices pass only `kMailLogonUi`, with no `kMailDialog`.
    EXPECT_EQ(transport->lastFlags, kMailLogonUi) << "sent directly, no compose window";
    ASSERT_EQ(sent.files.size(), c.attachment.empty() ? 0u : 1u) << c.mailType;
    if (!c.attachment.empty()) {
      EXPECT_EQ(sent.files[0].pathName, c.attachment);
    }
    EXPECT_EQ(sent.noteText.rfind("Message\n\n TIME : ", 0), 0u) << sent.noteText;
    EXPECT_EQ(sent.subject, "Subject");
    EXPECT_EQ(sent.originator.name, "from@example.org");
    ASSERT_EQ(sent.recipients.size(), 1u);
    EXPECT_EQ(sent.recipients[0].name, "to@example.org");
  }
  // Without a transport the automatic notice fails and does not throw.
  EXPECT_EQ(SendAutomaticNotice(MakeAutomaticNotice(settings, "", ""), {nullptr, MailError::kNoMailSystem}),
            MailResult::kFailure);
}

TEST(MailNoticeTest, FileNoticeOpensTheComposeWindowWithTheFile) {
  app::AppSettings settings;
  auto transport = std::make_shared<CapturingTransport>();
  EXPECT_EQ(SendFileNotice(settings, "/cap/Jul26_140509.mpg", {transport, MailError::kNone}), MailResult::kSuccess);
  // A file notice adds `kMailDialog`, so the user sees the compose window with the file already
  // attached.
  EXPECT_EQ(transport->lastFlags, kMailDialog | kMailLogonUi);
  ASSERT_EQ(transport->last.files.size(), 1u);
  EXPECT_EQ(transport->last.files[0].pathName, "/cap/Jul26_140509.mpg");
  EXPECT_EQ(transport->last.subject, settings.subject);
}

}  // namespace
}  // namespace vigilorix::mail
